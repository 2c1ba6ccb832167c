// The program's own workflow runs kept to the workflow history's limit, on a
// real client database: runs recorded by the engine through the history
// write queue, then the clean-up once their records have landed.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { workflowRetentionDelayMs, workflowRunRetention } from "../../../src/app/workflows/workflowRunRetention";
import { KeyedSerialQueue } from "../../../src/history/keyedSerialQueue";
import { runWorkflowRetentionCleanup } from "../../../src/history/ocrWorkflowRetention";
import {
  hasNativeClientDatabase,
  openNativeClientDatabase,
  type NativeClientDatabase,
} from "../../support/nativeClientDatabase";
import { recordedWorkflowEngine } from "../../support/recordedWorkflowEngine";

describe.skipIf(!hasNativeClientDatabase)("the program's workflow runs kept to the history's limit", () => {
  let db: NativeClientDatabase;
  beforeEach(async () => {
    db = await openNativeClientDatabase();
  });
  afterEach(async () => {
    await db.close();
  });

  function program(setting: { policy: string; maxEntries: number }, cleanupFails = false) {
    let clock = 1_000;
    let ids = 0;
    const timers: Array<{ run: () => void; ms: number }> = [];
    const events: string[] = [];
    const landed: Array<Promise<void>> = [];
    const jobs = new KeyedSerialQueue();
    const retention = workflowRunRetention({
      setting: () => setting,
      cleanup: (workflowId, maxEntries) =>
        cleanupFails
          ? Promise.reject(new Error("disk full"))
          : runWorkflowRetentionCleanup(
              { db, jobs, deleteFile: async () => true, deleteCaptureImage: async () => {} },
              workflowId,
              maxEntries,
            ),
      schedule: (run, ms) => void timers.push({ run, ms }),
      onDeleted: () => void events.push("views told"),
      failed: (error) => void events.push(`failed: ${String(error)}`),
    });
    const { engine } = recordedWorkflowEngine({
      db,
      newId: () => `id-${++ids}`,
      now: () => (clock += 10),
      onRunWritten: (_runId, workflowId) => retention.runEnded(workflowId),
      landed,
    });
    engine.registerExecutable({
      id: "app:echo",
      label: "Echo",
      safeParamKeys: [],
      effectiveParams: () => ({}),
      execute: async (context) => ({ outcome: "output", output: context.input ?? { type: "text", value: "" } }),
    });
    const definition = (workflowId: string) => ({
      workflowId,
      workflowLabel: workflowId,
      definition: { nodes: [{ nodeType: "step" as const, nodeId: "echo", executableId: "app:echo" }] },
    });
    engine.registerWorkflow(definition("app:cursor-lookup"));
    engine.registerWorkflow(definition("app:other"));
    const run = async (workflowId: string, word: string) => {
      await engine.run({ workflowId, input: { type: "text", value: word } });
      await Promise.all(landed);
    };
    const fire = async () => {
      for (const timer of timers.splice(0)) timer.run();
      await jobs.run("workflow:retention", async () => {});
      await new Promise((done) => setTimeout(done, 0));
    };
    const kept = async (workflowId: string) =>
      (
        await db.select<{ summary: string }>(
          "SELECT json_extract(input_snapshot_json, '$.value') AS summary FROM workflow_runs WHERE workflow_id = ? ORDER BY started_at_ms",
          [workflowId],
        )
      ).map((row) => row.summary);
    return { run, fire, kept, timers, events };
  }

  it("keeps the newest runs of the workflow that ran, once for a burst of runs, and leaves the other workflows", async () => {
    const { run, fire, kept, timers, events } = program({ policy: "limited", maxEntries: 2 });
    await run("app:other", "alone");
    await fire();
    for (const word of ["one", "two", "three", "four"]) await run("app:cursor-lookup", word);
    // One clean-up a moment after the burst, not one a run.
    expect(timers.map((timer) => timer.ms)).toEqual([workflowRetentionDelayMs]);
    await fire();
    expect(await kept("app:cursor-lookup")).toEqual(["three", "four"]);
    expect(await kept("app:other")).toEqual(["alone"]);
    expect(events).toEqual(["views told"]);
    // The next run is kept to the limit again.
    await run("app:cursor-lookup", "five");
    await fire();
    expect(await kept("app:cursor-lookup")).toEqual(["four", "five"]);
  });

  it.each([
    { setting: { policy: "unlimited", maxEntries: 1 }, cleanupFails: false, events: [] },
    { setting: { policy: "limited", maxEntries: 1 }, cleanupFails: true, events: ["failed: Error: disk full"] },
  ])("with $setting.policy history (a failing clean-up: $cleanupFails) every run stays", async (c) => {
    const { run, fire, kept, events } = program(c.setting, c.cleanupFails);
    for (const word of ["one", "two", "three"]) await run("app:cursor-lookup", word);
    await fire();
    expect(await kept("app:cursor-lookup")).toEqual(["one", "two", "three"]);
    expect(events).toEqual(c.events);
  });
});
