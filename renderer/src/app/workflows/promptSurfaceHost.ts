// The main window's prompt surface for the workflow engine: shows a prompt,
// brings the window forward, takes the answer to the engine, and puts the
// surface away when the prompt ends (answered, cancelled, its run stopped).
import type { PromptSurfaceState } from "../../shared/promptSurfaceStore";
import type { PromptSurfaceHost } from "./workflowBusCommands";
import type { WorkflowEngine } from "./workflowEngine";

export function promptSurfaceHost(deps: {
  engine: () => WorkflowEngine;
  surface: () => Pick<PromptSurfaceState, "show" | "close">;
  bringForward(): Promise<void>;
}): PromptSurfaceHost {
  let watched: WorkflowEngine | undefined;
  return {
    async show(prompt) {
      const engine = deps.engine();
      if (watched !== engine) {
        engine.prompts.onEnd((promptId) => void deps.surface().close(promptId));
        watched = engine;
      }
      // Ended meanwhile: nothing is left to answer.
      if (!engine.prompts.byId(prompt.promptId)) return;
      deps.surface().show(
        {
          promptId: prompt.promptId,
          kind: prompt.kind,
          messageKey: prompt.messageKey,
          options: prompt.options,
          ...(prompt.initialText !== undefined ? { initialText: prompt.initialText } : {}),
        },
        {
          submit: (promptId, answer) => {
            if (!engine.prompts.submit(promptId, answer)) deps.surface().close(promptId);
          },
          cancel: (promptId) => {
            if (!engine.prompts.cancel(promptId)) deps.surface().close(promptId);
          },
        },
      );
      await deps.bringForward();
    },
    close: (promptId) => deps.surface().close(promptId),
  };
}
