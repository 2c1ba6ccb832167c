// The workflow engine: a run's nodes one after another, each given the last
// one's output and the run's shared state; a node that cancels or fails ends
// the run there; a caller's abort and a cancelled prompt end it cancelled; a
// workflow with an admission key runs once at a time; and every step and the
// run's end reach the recorder.
import { describe, expect, it } from "vitest";
import type { ManagedImageHandle } from "../../../src/core/managedImages";
import type { RecordedRun } from "../../../src/history/workflowRunRecorder";
import {
  admissionNotHeldText,
  imageArtifactScopeOf,
  unknownExecutableText,
  unknownWorkflowText,
  WorkflowEngine,
  type WorkflowDefinition,
  type WorkflowExecutable,
  type WorkflowNodeContext,
  type WorkflowNodeOutcome,
} from "../../../src/app/workflows/workflowEngine";
import { promptAnswerRefusedText } from "../../../src/app/workflows/workflowPrompts";

type Body = (context: WorkflowNodeContext) => Promise<WorkflowNodeOutcome>;

function executable(id: string, body: Body, safeParamKeys: string[] = []): WorkflowExecutable {
  return {
    id,
    label: `label of ${id}`,
    safeParamKeys,
    effectiveParams: (params) => ({ size: 1, ...params }),
    execute: body,
    errorText: (error) => `${id} failed: ${error instanceof Error ? error.message : String(error)}`,
  };
}

const workflow = (id: string, executables: string[], admissionKey?: string): WorkflowDefinition => ({
  workflowId: id,
  workflowLabel: `label of ${id}`,
  ...(admissionKey ? { admissionKey } : {}),
  definition: {
    label: `label of ${id}`,
    nodes: executables.map((executableId, index) => ({
      nodeType: "step" as const,
      nodeId: `n${index}`,
      executableId,
      params: { at: index },
    })),
  },
});

const text = (value: string): WorkflowNodeOutcome => ({ outcome: "output", output: { type: "text", value } });

function harness() {
  const released: string[] = [];
  const recorded: string[] = [];
  let ids = 0;
  const lines: string[] = [];
  const engine = new WorkflowEngine({
    newId: () => `id-${++ids}`,
    now: () => 1000,
    record: (definition, start) => {
      const runId = `run-${++ids}`;
      recorded.push(`start ${definition.workflowId} trigger=${start.trigger} input=${JSON.stringify(start.input)}`);
      const run: RecordedRun = {
        runId,
        step: (step) => {
          recorded.push(
            `step ${step.stepPath} ${step.executableId} params=${JSON.stringify(step.effectiveParams)} input=${JSON.stringify(step.input)}`,
          );
          return {
            end: (ending) =>
              void recorded.push(
                `step ${step.stepPath} ${ending.status}${ending.error ? ` ${ending.error}` : ""}${ending.output ? ` ${JSON.stringify(ending.output.value)}` : ""}`,
              ),
          };
        },
        status: (status) => void recorded.push(`status ${status}`),
        end: async (ending) =>
          void recorded.push(
            `end ${ending.status}${ending.reason ? ` reason=${ending.reason}` : ""}${ending.error ? ` ${ending.error}` : ""}${ending.output ? ` ${JSON.stringify(ending.output.value)}` : ""}`,
          ),
      };
      return run;
    },
    releaseImage: async (handle) => {
      released.push(handle.assetId);
      if (handle.assetId === "unreleasable") throw new Error("lease gone");
    },
    log: { step: (line) => void lines.push(line), degraded: (line) => void lines.push(line) },
  });
  return { engine, recorded, lines, released };
}

const picture = (assetId: string): ManagedImageHandle => ({
  kind: "managed-image",
  assetId,
  leaseId: `${assetId}-lease`,
  width: 4,
  height: 2,
  mimeType: "image/bmp",
  byteSize: 56,
});

describe("the workflow engine", () => {
  it("gives every image a run registered back when the run ends, however it ends", async () => {
    const cases: Array<{ name: string; after: Body; status: string }> = [
      { name: "success", after: async () => text("done"), status: "success" },
      {
        name: "cancelled",
        after: async () => ({ outcome: "cancelled", reason: "user_cancelled" }),
        status: "cancelled",
      },
      {
        name: "failed",
        after: async () => {
          throw new Error("broken");
        },
        status: "failure",
      },
    ];
    for (const entry of cases) {
      const { engine, released, lines } = harness();
      engine.registerExecutable(
        executable("take", async (context) => {
          const scope = imageArtifactScopeOf(context.workflowState);
          scope.register(picture("a"));
          scope.register(picture("unreleasable"));
          expect(released, entry.name).toEqual([]);
          return { outcome: "output", output: { type: "image", value: picture("a"), sourceKind: "screenshot" } };
        }),
      );
      engine.registerExecutable(executable("then", entry.after));
      engine.registerWorkflow(workflow("w", ["take", "then"]));
      expect(await engine.run({ workflowId: "w" }), entry.name).toMatchObject({ status: entry.status });
      expect(released, entry.name).toEqual(["a", "unreleasable"]);
      // A release that fails is logged; the run's answer stands.
      await expect.poll(() => lines.some((line) => line.includes("image was not given back"))).toBe(true);
    }
  });

  it("runs the nodes in order, each on the last one's output and the shared state, and records each step", async () => {
    const { engine, recorded } = harness();
    engine.registerExecutable(
      executable("read", async (context) => {
        context.workflowState.set("found", "brown");
        return text(`read at ${String(context.params.at)}`);
      }),
    );
    engine.registerExecutable(
      executable("show", async (context) =>
        text(`${String(context.input?.value)} + ${String(context.workflowState.get("found"))} (${context.origin})`),
      ),
    );
    engine.registerWorkflow(workflow("w", ["read", "show"]));
    const answer = await engine.run({ workflowId: "w", trigger: "shortcut", origin: "direct" });
    expect(answer).toEqual({
      status: "success",
      runId: "run-1",
      output: { type: "text", value: "read at 0 + brown (direct)" },
    });
    expect(recorded).toEqual([
      "start w trigger=shortcut input=undefined",
      'step 0 read params={"size":1,"at":0} input=undefined',
      'step 0 success "read at 0"',
      'step 1 show params={"size":1,"at":1} input={"type":"text","value":"read at 0"}',
      'step 1 success "read at 0 + brown (direct)"',
      'end success "read at 0 + brown (direct)"',
    ]);
    expect(engine.tasks()).toEqual([]);
  });

  it("ends the run at a node that cancels or fails, and leaves the nodes after it unrun", async () => {
    const cases: Array<{ name: string; body: Body; answer: Record<string, unknown>; recorded: string[] }> = [
      {
        name: "nothing to read",
        body: async () => ({ outcome: "cancelled", reason: "no_text" }),
        answer: { status: "cancelled", reason: "no_text" },
        recorded: ["step 0 cancelled", "end cancelled reason=no_text"],
      },
      {
        name: "a failure",
        body: async () => {
          throw new Error("native cursor lookup exceeded 5000ms");
        },
        answer: { status: "failure", error: "read failed: native cursor lookup exceeded 5000ms" },
        recorded: [
          "step 0 failure read failed: native cursor lookup exceeded 5000ms",
          "end failure read failed: native cursor lookup exceeded 5000ms",
        ],
      },
    ];
    for (const c of cases) {
      const { engine, recorded } = harness();
      let laterRan = false;
      engine.registerExecutable(executable("read", c.body));
      engine.registerExecutable(
        executable("show", async () => {
          laterRan = true;
          return text("x");
        }),
      );
      engine.registerWorkflow(workflow("w", ["read", "show"]));
      expect(await engine.run({ workflowId: "w" }), c.name).toEqual({ runId: "run-1", ...c.answer });
      expect(recorded.slice(2), c.name).toEqual(c.recorded);
      expect(laterRan, c.name).toBe(false);
    }
  });

  it("ends the run cancelled when the caller aborts, before or during a node", async () => {
    const { engine, recorded } = harness();
    const caller = new AbortController();
    let release: (() => void) | undefined;
    engine.registerExecutable(
      executable(
        "wait",
        (context) =>
          new Promise((_, reject) => {
            release = () => reject(new Error("stopped"));
            context.signal.addEventListener("abort", () => release!());
          }),
      ),
    );
    engine.registerWorkflow(workflow("w", ["wait"]));
    const running = engine.run({ workflowId: "w", signal: caller.signal });
    expect(engine.tasks()).toEqual([expect.objectContaining({ runId: "run-1", status: "running", presented: false })]);
    caller.abort();
    expect(await running).toEqual({ status: "cancelled", runId: "run-1", reason: "aborted" });
    expect(recorded.slice(2)).toEqual(["step 0 cancelled", "end cancelled reason=aborted"]);
    // Already aborted: no node runs at all.
    recorded.length = 0;
    expect(await engine.run({ workflowId: "w", signal: caller.signal })).toEqual({
      status: "cancelled",
      runId: "run-2",
      reason: "aborted",
    });
    expect(recorded.slice(1)).toEqual(["end cancelled reason=aborted"]);
    expect(engine.tasks()).toEqual([]);
  });

  it("admits one run of a key at a time and answers a second plainly busy", async () => {
    const { engine, recorded, lines } = harness();
    let finish: (() => void) | undefined;
    engine.registerExecutable(executable("wait", () => new Promise((done) => (finish = () => done(text("done"))))));
    engine.registerWorkflow(workflow("w", ["wait"], "cursor-lookup"));
    const first = engine.run({ workflowId: "w" });
    expect(await engine.run({ workflowId: "w" })).toEqual({
      status: "busy",
      workflowId: "w",
      admissionKey: "cursor-lookup",
    });
    expect(engine.beginAdmission("w")).toEqual({ status: "busy", key: "cursor-lookup", heldSinceMs: 1000 });
    expect(lines).toEqual(["[workflow] admission refused: another run holds it"]);
    // The refused run left no record.
    expect(recorded.filter((line) => line.startsWith("start"))).toHaveLength(1);
    finish!();
    expect(await first).toMatchObject({ status: "success" });
    // Free again once the first run ended.
    const admitted = engine.beginAdmission("w");
    expect(admitted).toEqual({ status: "admitted", admissionId: expect.any(String), key: "cursor-lookup" });
    if (admitted.status !== "admitted") return;
    // A run under the caller's admission; another id is refused.
    await expect(engine.run({ workflowId: "w", admissionId: "not-held" })).rejects.toThrow(
      admissionNotHeldText("not-held"),
    );
    const held = engine.run({ workflowId: "w", admissionId: admitted.admissionId });
    finish!();
    expect(await held).toMatchObject({ status: "success" });
    // Still held until the caller finishes it, once.
    expect(engine.beginAdmission("w").status).toBe("busy");
    expect(engine.finishAdmission(admitted.admissionId)).toBe(true);
    expect(engine.finishAdmission(admitted.admissionId)).toBe(false);
    expect(engine.beginAdmission("w").status).toBe("admitted");
  });

  it("holds the run on a prompt until it is answered or cancelled", async () => {
    const cases: Array<{
      name: string;
      settle(engine: WorkflowEngine, promptId: string): void;
      answer: Record<string, unknown>;
    }> = [
      {
        name: "answered",
        settle: (engine, promptId) => expect(engine.prompts.submit(promptId, "de")).toBe(true),
        answer: { status: "success", output: { type: "text", value: "chose de" } },
      },
      {
        name: "cancelled",
        settle: (engine, promptId) => expect(engine.prompts.cancel(promptId)).toBe(true),
        answer: { status: "cancelled", reason: "prompt_cancelled" },
      },
    ];
    for (const c of cases) {
      const { engine, recorded } = harness();
      engine.registerExecutable(
        executable("ask", async (context) => {
          const choice = await context.prompt({
            kind: "choice",
            messageKey: "workflows.prompt.language",
            options: [
              { optionId: "de", labelKey: "languages.de" },
              { optionId: "fr", labelKey: "languages.fr" },
            ],
          });
          return text(`chose ${choice}`);
        }),
      );
      engine.registerWorkflow(workflow("w", ["ask"]));
      expect(engine.activePrompt(), c.name).toBeNull();
      const running = engine.run({ workflowId: "w" });
      await Promise.resolve();
      const prompt = engine.activePrompt();
      expect(prompt, c.name).toMatchObject({ runId: "run-1", workflowId: "w", nodeId: "n0", kind: "choice" });
      expect(engine.tasks(), c.name).toEqual([expect.objectContaining({ status: "waiting_input" })]);
      // An answer outside the choices is refused and the prompt stays open.
      expect(() => engine.prompts.submit(prompt!.promptId, "xx")).toThrow(promptAnswerRefusedText(prompt!.promptId));
      expect(engine.prompts.submit("no-such-prompt", "de"), c.name).toBe(false);
      c.settle(engine, prompt!.promptId);
      expect(await running, c.name).toMatchObject(c.answer);
      expect(engine.activePrompt(), c.name).toBeNull();
      expect(
        recorded.filter((line) => line.startsWith("status")),
        c.name,
      ).toEqual(["status waiting_input", "status running"]);
    }
  });

  it("refuses an unknown workflow, an unknown executable and a second registration", () => {
    const { engine } = harness();
    expect(() => engine.registerWorkflow(workflow("w", ["missing"]))).toThrow(unknownExecutableText("missing"));
    engine.registerExecutable(executable("read", async () => text("x")));
    expect(() => engine.registerExecutable(executable("read", async () => text("x")))).toThrow(
      "workflow executable registered twice: read",
    );
    expect(() => engine.beginAdmission("nope")).toThrow(unknownWorkflowText("nope"));
    return expect(engine.run({ workflowId: "nope" })).rejects.toThrow(unknownWorkflowText("nope"));
  });

  it("marks a running task presented, and knows nothing of an ended run", async () => {
    const { engine } = harness();
    let finish: (() => void) | undefined;
    engine.registerExecutable(executable("wait", () => new Promise((done) => (finish = () => done(text("x"))))));
    engine.registerWorkflow(workflow("w", ["wait"]));
    const running = engine.run({ workflowId: "w" });
    expect(engine.markPresented("run-1")).toBe(true);
    expect(engine.tasks()).toEqual([expect.objectContaining({ runId: "run-1", presented: true })]);
    finish!();
    await running;
    expect(engine.markPresented("run-1")).toBe(false);
  });
});
