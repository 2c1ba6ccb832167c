// A run's records and its first step: the step's calls go out in the task
// that started the run, and the run's records are built and handed to the
// history write queue after it, in their order.
import { describe, expect, it } from "vitest";
import type { SqlDatabase } from "../../src/core/db";
import { WorkflowEngine, type WorkflowNodeOutcome } from "../../src/app/workflows/workflowEngine";
import type { HistoryWriteItem, HistoryWriteQueue } from "../../src/history/historyWriteQueue";
import { startWorkflowRun } from "../../src/history/workflowRunRecorder";

describe("a recorded workflow run", () => {
  it("sends its first step's call before it builds and queues its records", async () => {
    const order: string[] = [];
    // The queue takes note of each record; nothing reaches a database.
    const queue = {
      writeHistoryOnce: async (item: HistoryWriteItem) => {
        order.push(`record ${item.failureStage}`);
        return true;
      },
    } as unknown as HistoryWriteQueue;
    let ids = 0;
    const engine = new WorkflowEngine({
      newId: () => `id-${++ids}`,
      now: () => 1000,
      record: (workflow, start) =>
        startWorkflowRun(
          {
            db: {} as SqlDatabase,
            queue,
            newId: () => `id-${++ids}`,
            now: () => 1000,
            after: Promise.resolve(),
            log: () => {},
          },
          workflow,
          start,
        ),
      log: { step: () => {}, degraded: () => {} },
    });
    engine.registerExecutable({
      id: "lookup",
      label: "lookup",
      safeParamKeys: [],
      effectiveParams: (params) => ({ ...params }),
      // As the lookup does: settled work awaited first (its services, its
      // settings), then the call, then the call's answer in a later task.
      execute: async (): Promise<WorkflowNodeOutcome> => {
        for (let hop = 0; hop < 10; hop++) await Promise.resolve();
        order.push("call");
        await new Promise((answered) => setTimeout(answered, 0));
        return { outcome: "output", output: { type: "text", value: "word" } };
      },
    });
    engine.registerWorkflow({
      workflowId: "look-up",
      workflowLabel: "Look up",
      definition: { label: "Look up", nodes: [{ nodeType: "step", nodeId: "n0", executableId: "lookup" }] },
    });

    const answer = await engine.run({ workflowId: "look-up", trigger: "shortcut" });
    expect(answer.status).toBe("success");
    await new Promise((settled) => setTimeout(settled, 0));
    expect(order).toEqual([
      "call",
      "record workflow-run-start",
      "record workflow-run-step-start",
      "record workflow-run-step-end",
      "record workflow-run-end",
    ]);
  });
});
