// The workflow bus commands over a real engine: the lookup interaction runs
// the lookup shortcut's workflow as the person's own (direct) run and a
// newer press stops the running one; arguments are checked; only the
// windows named may send each command.
import { describe, expect, it, vi } from "vitest";
import { CursorLookupInteractions } from "../../../src/app/cursorLookup/cursorLookupInteractions";
import { cursorLookupWorkflow } from "../../../src/app/cursorLookup/cursorLookupWorkflow";
import { workflowBusCommands } from "../../../src/app/workflows/workflowBusCommands";
import { WorkflowEngine, type WorkflowNodeContext } from "../../../src/app/workflows/workflowEngine";
import { settles } from "../../support/settles";

function harness() {
  const seen: Array<Pick<WorkflowNodeContext, "origin" | "cursorPosition" | "diagnosticId" | "nodeId">> = [];
  const degraded: Array<{ line: string; fields: Record<string, unknown> }> = [];
  let release: (() => void) | undefined;
  let ids = 0;
  const engine = new WorkflowEngine({
    newId: () => `id-${++ids}`,
    now: () => 5,
    record: () => null,
    log: { step: () => {}, degraded: () => {} },
  });
  for (const node of cursorLookupWorkflow.definition.nodes) {
    engine.registerExecutable({
      id: node.executableId,
      label: node.executableId,
      safeParamKeys: [],
      effectiveParams: () => ({}),
      execute: async (context) => {
        seen.push({
          origin: context.origin,
          cursorPosition: context.cursorPosition,
          diagnosticId: context.diagnosticId,
          nodeId: context.nodeId,
        });
        if (context.nodeId === "cursor-capture") await new Promise<void>((done) => (release = done));
        return { outcome: "output", output: { type: "text", value: "brown" } };
      },
    });
  }
  engine.registerWorkflow(cursorLookupWorkflow);
  const commands = workflowBusCommands({
    engine: () => engine,
    degraded: (line, fields) => void degraded.push({ line, fields }),
  });
  const command = (id: string) => commands.find((candidate) => candidate.id === id)!;
  // As the bus calls it: the answer is always awaited.
  const call = async (id: string, args: unknown, sender = "main") => command(id).run(args, { sender });
  return { engine, command, call, commands, seen, degraded, release: () => release!() };
}

describe("the workflow bus commands", () => {
  it("lists every workflow and workflow task command once", () => {
    const { commands } = harness();
    expect(commands.map((c) => c.id).sort()).toEqual([
      "workflow.beginAdmission",
      "workflow.cancelPrompt",
      "workflow.closePromptSurface",
      "workflow.finishAdmission",
      "workflow.getActivePrompt",
      "workflow.openPromptSurface",
      "workflow.run",
      "workflow.runCursorLookupInteraction",
      "workflow.submitPrompt",
      "workflowTask.acknowledgePresented",
      "workflowTask.presentationFailed",
      "workflowTask.project",
    ]);
  });

  it("runs the lookup interaction as a direct run through both nodes, the newest press winning", async () => {
    const { call, seen, release } = harness();
    const first = call("workflow.runCursorLookupInteraction", {
      cursorPosition: { x: 215, y: 110 },
      diagnosticId: "op-1",
    });
    await vi.waitFor(() => expect(seen).toHaveLength(1), settles);
    // The workflow's own admission is held by the running lookup.
    await expect(call("workflow.beginAdmission", { workflowId: "app:cursor-lookup" }, "main")).resolves.toMatchObject({
      status: "busy",
    });
    // Two more presses while the first looks up: the last one is the one that runs.
    const second = call("workflow.runCursorLookupInteraction", { diagnosticId: "op-2" });
    const third = call("workflow.runCursorLookupInteraction", { diagnosticId: "op-3" });
    await expect(second).resolves.toEqual({ kind: "lookup-executed", result: { status: "superseded" } });
    release();
    await expect(first).resolves.toEqual({
      kind: "lookup-executed",
      result: { status: "cancelled", runId: expect.any(String), reason: "aborted" },
    });
    await vi.waitFor(() => expect(seen).toHaveLength(2), settles);
    release();
    await expect(third).resolves.toEqual({
      kind: "lookup-executed",
      result: { status: "success", runId: expect.any(String), output: { type: "text", value: "brown" } },
    });
    expect(seen).toEqual([
      { origin: "direct", cursorPosition: { x: 215, y: 110 }, diagnosticId: "op-1", nodeId: "cursor-capture" },
      { origin: "direct", cursorPosition: undefined, diagnosticId: "op-3", nodeId: "cursor-capture" },
      { origin: "direct", cursorPosition: undefined, diagnosticId: "op-3", nodeId: "translate-in-panel" },
    ]);
  });

  it("runs under an admission the caller took, and frees it when told", async () => {
    const { call, release } = harness();
    const admission = (await call("workflow.beginAdmission", { workflowId: "app:cursor-lookup" })) as {
      admissionId: string;
    };
    const running = call(
      "workflow.run",
      { workflowId: "app:cursor-lookup", admissionId: admission.admissionId, input: { type: "void", value: null } },
      "capsule",
    );
    await Promise.resolve();
    release();
    await expect(running).resolves.toMatchObject({ status: "success" });
    await expect(call("workflow.finishAdmission", { admissionId: admission.admissionId }, "main")).resolves.toEqual({
      finished: true,
    });
    await expect(call("workflow.finishAdmission", { admissionId: admission.admissionId }, "main")).resolves.toEqual({
      finished: false,
    });
  });

  it.each([
    { id: "workflow.run", args: {}, error: "workflow.run requires workflowId" },
    { id: "workflow.run", args: { workflowId: "nope" }, error: "workflow_unknown: nope" },
    {
      id: "workflow.run",
      args: { workflowId: "app:cursor-lookup", input: "brown" },
      error: "workflow.run received an input that is no {type, value}",
    },
    {
      id: "workflow.run",
      args: { workflowId: "app:cursor-lookup", origin: "remote" },
      error: "workflow.run received an unknown origin",
    },
    {
      id: "workflow.runCursorLookupInteraction",
      args: { cursorPosition: { x: "1", y: 2 } },
      error: "workflow.runCursorLookupInteraction received a cursorPosition that is no point",
    },
    { id: "workflow.beginAdmission", args: { workflowId: " " }, error: "workflow.beginAdmission requires workflowId" },
    { id: "workflow.submitPrompt", args: {}, error: "workflow.submitPrompt requires promptId" },
    { id: "workflowTask.acknowledgePresented", args: null, error: "workflowTask.acknowledgePresented requires runId" },
  ])("$id refuses $args", async ({ id, args, error }) => {
    const { call, seen } = harness();
    await expect(call(id, args)).rejects.toThrow(error);
    expect(seen).toEqual([]);
  });

  it("accepts each command only from the windows that need it", () => {
    const { command } = harness();
    const cases: Array<{ id: string; senders: string[] }> = [
      { id: "workflow.beginAdmission", senders: [] },
      { id: "workflow.finishAdmission", senders: [] },
      { id: "workflow.runCursorLookupInteraction", senders: [] },
      { id: "workflow.run", senders: ["capsule"] },
      { id: "workflow.getActivePrompt", senders: ["capsule"] },
      { id: "workflow.submitPrompt", senders: ["capsule"] },
      { id: "workflow.cancelPrompt", senders: ["capsule"] },
      { id: "workflow.openPromptSurface", senders: ["capsule"] },
      { id: "workflow.closePromptSurface", senders: ["capsule"] },
      { id: "workflowTask.project", senders: ["capsule", "translation"] },
      { id: "workflowTask.acknowledgePresented", senders: ["capsule", "translation"] },
      { id: "workflowTask.presentationFailed", senders: ["capsule", "translation"] },
    ];
    for (const c of cases) expect([...command(c.id).senders], c.id).toEqual(c.senders);
  });

  it("projects the running lookup as a task, which a window acknowledges or reports it could not show", async () => {
    const { call, degraded, release } = harness();
    const running = call("workflow.runCursorLookupInteraction", {}, "main") as Promise<unknown>;
    await Promise.resolve();
    const { tasks } = (await call("workflowTask.project", {}, "capsule")) as {
      tasks: Array<{ runId: string; presented: boolean; workflowLabel: string }>;
    };
    expect(tasks).toEqual([
      expect.objectContaining({ workflowLabel: "Translate the word under the pointer", presented: false }),
    ]);
    const runId = tasks[0]!.runId;
    await expect(call("workflowTask.acknowledgePresented", { runId }, "capsule")).resolves.toEqual({
      acknowledged: true,
    });
    await expect(
      call("workflowTask.presentationFailed", { runId, reason: "surface busy" }, "translation"),
    ).resolves.toEqual({ active: true });
    expect(degraded).toEqual([
      {
        line: "[workflow] a window could not show a running task",
        fields: { runId, window: "translation", reason: "surface busy" },
      },
    ]);
    release();
    await running;
    await expect(call("workflowTask.project", {}, "capsule")).resolves.toEqual({ tasks: [] });
    await expect(call("workflowTask.acknowledgePresented", { runId }, "capsule")).resolves.toEqual({
      acknowledged: false,
    });
  });

  it("answers no active prompt while none is open, and nothing to submit or cancel", async () => {
    const { call } = harness();
    await expect(call("workflow.getActivePrompt", {}, "capsule")).resolves.toBeNull();
    await expect(call("workflow.submitPrompt", { promptId: "p", answer: "x" }, "capsule")).resolves.toEqual({
      accepted: false,
    });
    await expect(call("workflow.cancelPrompt", { promptId: "p" }, "capsule")).resolves.toEqual({
      cancelled: false,
    });
    // Nor a prompt to show (this harness has no surface either).
    await expect(call("workflow.openPromptSurface", {}, "capsule")).resolves.toEqual({ opened: false });
    await expect(call("workflow.closePromptSurface", {}, "capsule")).resolves.toEqual({ closed: false });
  });
});

describe("a press of the lookup shortcut over the bus", () => {
  it("begins each press at once and hands its run the press's token and highlight, the retry marked", async () => {
    const states: Array<Record<string, unknown>> = [];
    const engine = new WorkflowEngine({
      newId: () => crypto.randomUUID(),
      now: () => 5,
      record: () => null,
      log: { step: () => {}, degraded: () => {} },
    });
    for (const node of cursorLookupWorkflow.definition.nodes)
      engine.registerExecutable({
        id: node.executableId,
        label: node.executableId,
        safeParamKeys: [],
        effectiveParams: () => ({}),
        execute: async (context) => {
          // What the trigger put in the state; the run's own image scope aside.
          if (context.nodeId === "cursor-capture")
            states.push(Object.fromEntries([...context.workflowState].filter(([key]) => key !== "imageArtifactScope")));
          return { outcome: "output", output: { type: "text", value: "brown" } };
        },
      });
    engine.registerWorkflow(cursorLookupWorkflow);
    let sessions = 0;
    const interactions = new CursorLookupInteractions({
      bus: () => ({ execute: async () => ({}) }),
      invoke: async () => ++sessions,
      newId: () => "interaction-1",
      degraded: () => {},
    });
    const command = workflowBusCommands({
      engine: () => engine,
      interactions: () => interactions,
      degraded: () => {},
    }).find((candidate) => candidate.id === "workflow.runCursorLookupInteraction")!;
    await command.run({}, { sender: "main" });
    await command.run({ permissionContinuationAttempted: true }, { sender: "main" });
    expect(states).toEqual([
      {
        cursorLookupInteractionToken: { interactionId: "interaction-1", revision: 1 },
        cursorLookupReplacementHighlight: { sessionId: 1, generation: 1 },
        cursorLookupDirectIntent: true,
      },
      {
        cursorLookupInteractionToken: { interactionId: "interaction-1", revision: 2 },
        cursorLookupReplacementHighlight: { sessionId: 2, generation: 1 },
        cursorLookupDirectIntent: true,
        __cursorPermissionContinuationAttempted: true,
      },
    ]);
  });
});
