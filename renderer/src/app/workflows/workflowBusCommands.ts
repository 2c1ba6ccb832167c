// The workflow engine's bus commands, owned by the main window: admission,
// runs (the lookup shortcut's interaction among them), the prompts a run
// waits on, and the projection of running runs as tasks.
import type { BusCommandDefinition } from "../../core/bus/commandBus";
import type { CursorLookupInteractions } from "../cursorLookup/cursorLookupInteractions";
import { pressState } from "../cursorLookup/cursorLookupPress";
import { cursorLookupWorkflowId } from "../cursorLookup/cursorLookupWorkflow";
import { LatestInteraction } from "./latestInteraction";
import type { WorkflowEngine, WorkflowOrigin, WorkflowValue } from "./workflowEngine";
import type { WorkflowPrompt } from "./workflowPrompts";

// Where the person answers a prompt: shown in the main window, brought forward.
export interface PromptSurfaceHost {
  show(prompt: WorkflowPrompt): Promise<void>;
  close(promptId?: string): boolean;
}

export interface WorkflowBusDeps {
  readonly engine: () => WorkflowEngine;
  // The lookup shortcut's presses; without it a press runs without a token.
  readonly interactions?: () => CursorLookupInteractions;
  readonly surface?: PromptSurfaceHost;
  degraded(line: string, fields: Record<string, unknown>): void;
}

type Args = Readonly<Record<string, unknown>>;
const argsOf = (args: unknown): Args => (typeof args === "object" && args !== null ? (args as Args) : {});

function text(args: Args, key: string, command: string): string {
  const value = args[key];
  if (typeof value !== "string" || value.trim() === "") throw new Error(`${command} requires ${key}`);
  return value;
}

function optionalText(args: Args, key: string, command: string): string | undefined {
  if (args[key] === undefined) return undefined;
  return text(args, key, command);
}

function pointOf(args: Args, command: string): { x: number; y: number } | undefined {
  const value = args.cursorPosition;
  if (value === undefined) return undefined;
  const point = argsOf(value);
  if (!Number.isFinite(point.x) || !Number.isFinite(point.y))
    throw new Error(`${command} received a cursorPosition that is no point`);
  return { x: point.x as number, y: point.y as number };
}

function inputValueOf(args: Args, command: string): WorkflowValue | undefined {
  if (args.input === undefined) return undefined;
  const input = argsOf(args.input);
  if (typeof input.type !== "string" || input.type === "" || !("value" in input))
    throw new Error(`${command} received an input that is no {type, value}`);
  return { type: input.type, value: input.value };
}

function originOf(args: Args, command: string): WorkflowOrigin {
  const origin = args.origin ?? "workflow";
  if (origin !== "direct" && origin !== "workflow") throw new Error(`${command} received an unknown origin`);
  return origin;
}

// The capsule hosts the prompt surface and starts its actions' workflows;
// the program's own shortcut runs in the main window.
const fromCapsule = ["capsule"] as const;
const presenters = ["capsule", "translation"] as const;
const reads = new Set(["workflow.getActivePrompt", "workflowTask.project"]);

export function workflowBusCommands(deps: WorkflowBusDeps): BusCommandDefinition[] {
  const lookups = new LatestInteraction();
  const command = (id: string, senders: readonly string[], run: BusCommandDefinition["run"]): BusCommandDefinition => ({
    id,
    senders,
    descriptionKey: `commands.${id}`,
    run,
    // Everything here but the reads changes the engine's state.
    ...(reads.has(id) ? {} : { sensitive: false }),
  });
  return [
    command("workflow.beginAdmission", [], (args) => {
      const id = "workflow.beginAdmission";
      return deps.engine().beginAdmission(text(argsOf(args), "workflowId", id));
    }),
    command("workflow.finishAdmission", [], (args) => ({
      finished: deps.engine().finishAdmission(text(argsOf(args), "admissionId", "workflow.finishAdmission")),
    })),
    command("workflow.run", fromCapsule, (args, context) => {
      const id = "workflow.run";
      const given = argsOf(args);
      const input = inputValueOf(given, id);
      const cursorPosition = pointOf(given, id);
      const admissionId = optionalText(given, "admissionId", id);
      const diagnosticId = optionalText(given, "diagnosticId", id);
      return deps.engine().run({
        workflowId: text(given, "workflowId", id),
        trigger: optionalText(given, "trigger", id) ?? (context.sender === "main" ? "bus" : context.sender),
        origin: originOf(given, id),
        ...(input ? { input } : {}),
        ...(cursorPosition ? { cursorPosition } : {}),
        ...(admissionId ? { admissionId } : {}),
        ...(diagnosticId ? { diagnosticId } : {}),
        ...(context.signal ? { signal: context.signal } : {}),
      });
    }),
    command("workflow.runCursorLookupInteraction", [], (args, context) => {
      const id = "workflow.runCursorLookupInteraction";
      const given = argsOf(args);
      const cursorPosition = pointOf(given, id);
      const diagnosticId = optionalText(given, "diagnosticId", id);
      // The press begins at once (the older press's work put away, the
      // highlight replacement begun); its run waits for the one running.
      // The retry of a lookup the system kept from the text starts no new recovery.
      const retried = given.permissionContinuationAttempted === true;
      const ready = deps.interactions?.().begin();
      void ready?.catch(() => {});
      // The person's own gesture: a direct run of the lookup shortcut's workflow.
      const executed = lookups.run(async (signal) => {
        const begun = ready ? await ready : null;
        return deps.engine().run({
          workflowId: cursorLookupWorkflowId,
          trigger: "shortcut",
          origin: "direct",
          ...(cursorPosition ? { cursorPosition } : {}),
          ...(diagnosticId ? { diagnosticId } : {}),
          ...(begun ? { initialState: pressState(begun.token, begun.highlight, retried) } : {}),
          signal,
        });
      }, context.signal);
      return executed.then((result) => ({ kind: "lookup-executed", result }));
    }),
    command("workflow.getActivePrompt", fromCapsule, () => deps.engine().activePrompt()),
    command("workflow.submitPrompt", fromCapsule, (args) => {
      const given = argsOf(args);
      return { accepted: deps.engine().prompts.submit(text(given, "promptId", "workflow.submitPrompt"), given.answer) };
    }),
    command("workflow.cancelPrompt", fromCapsule, (args) => ({
      cancelled: deps.engine().prompts.cancel(text(argsOf(args), "promptId", "workflow.cancelPrompt")),
    })),
    command("workflow.openPromptSurface", fromCapsule, async (args) => {
      const promptId = optionalText(argsOf(args), "promptId", "workflow.openPromptSurface");
      const prompts = deps.engine().prompts;
      const prompt = promptId === undefined ? prompts.active() : prompts.byId(promptId);
      if (!prompt || !deps.surface) return { opened: false };
      await deps.surface.show(prompt);
      return { opened: true, promptId: prompt.promptId };
    }),
    command("workflow.closePromptSurface", fromCapsule, (args) => {
      const promptId = optionalText(argsOf(args), "promptId", "workflow.closePromptSurface");
      return { closed: deps.surface?.close(promptId) ?? false };
    }),
    command("workflowTask.project", presenters, () => ({ tasks: deps.engine().tasks() })),
    command("workflowTask.acknowledgePresented", presenters, (args) => ({
      acknowledged: deps.engine().markPresented(text(argsOf(args), "runId", "workflowTask.acknowledgePresented")),
    })),
    command("workflowTask.presentationFailed", presenters, (args, context) => {
      const id = "workflowTask.presentationFailed";
      const given = argsOf(args);
      const runId = text(given, "runId", id);
      const reason = typeof given.reason === "string" ? given.reason.slice(0, 300) : "unknown";
      deps.degraded("[workflow] a window could not show a running task", { runId, window: context.sender, reason });
      return {
        active: deps
          .engine()
          .tasks()
          .some((task) => task.runId === runId),
      };
    }),
  ];
}
