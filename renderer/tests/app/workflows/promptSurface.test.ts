// The prompt surface over a real engine and the main window's surface store:
// a run waits on its prompt; the surface shows it, brings the window forward,
// and takes the person's answer to the run; putting the surface away leaves
// the run waiting; the surface goes when the prompt ends in any other way.
import { beforeEach, describe, expect, it } from "vitest";
import { promptSurfaceHost } from "../../../src/app/workflows/promptSurfaceHost";
import { workflowBusCommands } from "../../../src/app/workflows/workflowBusCommands";
import { WorkflowEngine } from "../../../src/app/workflows/workflowEngine";
import { usePromptSurface } from "../../../src/shared/promptSurfaceStore";

function harness() {
  let ids = 0;
  const forward: string[] = [];
  const engine = new WorkflowEngine({
    newId: () => `id-${++ids}`,
    now: () => 5,
    record: () => null,
    log: { step: () => {}, degraded: () => {} },
  });
  engine.registerExecutable({
    id: "app:ask",
    label: "Ask",
    safeParamKeys: [],
    effectiveParams: () => ({}),
    execute: async (context) => {
      const answer = await context.prompt({
        kind: "choice",
        messageKey: "workflows.prompt.title",
        options: [
          { optionId: "keep", labelKey: "workflows.close" },
          { optionId: "send", labelKey: "workflows.prompt.submit" },
        ],
      });
      return { outcome: "output", output: { type: "text", value: answer } };
    },
  });
  engine.registerWorkflow({
    workflowId: "app:asks",
    workflowLabel: "Asks",
    definition: { nodes: [{ nodeType: "step", nodeId: "ask", executableId: "app:ask" }] },
  });
  const commands = workflowBusCommands({
    engine: () => engine,
    surface: promptSurfaceHost({
      engine: () => engine,
      surface: () => usePromptSurface.getState(),
      bringForward: async () => void forward.push("main window"),
    }),
    degraded: () => {},
  });
  const call = async (id: string, args: unknown) => commands.find((c) => c.id === id)!.run(args, { sender: "capsule" });
  const waiting = async (signal?: AbortSignal) => {
    const run = engine.run({ workflowId: "app:asks", ...(signal ? { signal } : {}) });
    await Promise.resolve();
    const prompt = engine.activePrompt();
    if (!prompt) throw new Error("the run did not ask");
    return { run, promptId: prompt.promptId };
  };
  const shown = () => usePromptSurface.getState().prompt?.promptId ?? null;
  const answers = () => usePromptSurface.getState().answers!;
  return { engine, call, waiting, shown, answers, forward };
}

describe("the prompt surface", () => {
  beforeEach(() => void usePromptSurface.getState().close());

  it("shows the prompt a run waits on, brings the main window forward, and takes the person's choice to the run", async () => {
    const { call, waiting, shown, answers, forward } = harness();
    const { run, promptId } = await waiting();
    await expect(call("workflow.openPromptSurface", {})).resolves.toEqual({ opened: true, promptId });
    expect(shown()).toBe(promptId);
    expect(usePromptSurface.getState().prompt?.options?.map((o) => o.optionId)).toEqual(["keep", "send"]);
    expect(forward).toEqual(["main window"]);
    // An answer outside the options is refused and the run waits on.
    expect(() => answers().submit(promptId, "other")).toThrow(/does not take that answer/);
    expect(shown()).toBe(promptId);
    answers().submit(promptId, "send");
    await expect(run).resolves.toMatchObject({ status: "success", output: { type: "text", value: "send" } });
    expect(shown()).toBeNull();
  });

  it("put away, leaves the run waiting; opened again by the prompt's id; stopped from the surface, cancels the run", async () => {
    const { engine, call, waiting, shown, answers } = harness();
    const { run, promptId } = await waiting();
    await call("workflow.openPromptSurface", { promptId });
    await expect(call("workflow.closePromptSurface", { promptId: "another" })).resolves.toEqual({ closed: false });
    await expect(call("workflow.closePromptSurface", { promptId })).resolves.toEqual({ closed: true });
    expect(shown()).toBeNull();
    expect(engine.activePrompt()?.promptId).toBe(promptId);
    await expect(call("workflow.openPromptSurface", { promptId: "gone" })).resolves.toEqual({ opened: false });
    await expect(call("workflow.openPromptSurface", { promptId })).resolves.toEqual({ opened: true, promptId });
    answers().cancel(promptId);
    await expect(run).resolves.toMatchObject({ status: "cancelled", reason: "prompt_cancelled" });
    expect(shown()).toBeNull();
  });

  it("goes when the run that asked is stopped", async () => {
    const { call, waiting, shown } = harness();
    const stop = new AbortController();
    const { run, promptId } = await waiting(stop.signal);
    await call("workflow.openPromptSurface", {});
    expect(shown()).toBe(promptId);
    stop.abort();
    await expect(run).resolves.toMatchObject({ status: "cancelled", reason: "aborted" });
    expect(shown()).toBeNull();
  });
});
