// The lookup shortcut's run record on a real client database: each outcome of
// the lookup leaves one ended run with its one step, its parameters and the
// revision that ran; writes the store refuses wait in the history write queue
// and land in order, and a run whose ending never lands is marked interrupted;
// a run cut off before its end is interrupted at the next start.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  cursorLookupNodeParams,
  cursorLookupWorkflow,
  runRecordedCursorLookup,
} from "../../../src/app/cursorLookup/cursorLookupWorkflow";
import { CursorCaptureProviderError, type CursorLookupResult } from "../../../src/app/cursorLookup/cursorTextLookup";
import type { SqlDatabase } from "../../../src/core/db";
import { HistoryWriteQueue } from "../../../src/history/historyWriteQueue";
import { startWorkflowRun } from "../../../src/history/workflowRunRecorder";
import { recoverInterruptedWorkflowRuns } from "../../../src/history/workflowRunWrites";
import {
  hasNativeClientDatabase,
  openNativeClientDatabase,
  type NativeClientDatabase,
} from "../../support/nativeClientDatabase";

const textResult = (text: string) => ({ outcome: "text", text }) as unknown as CursorLookupResult;

describe.skipIf(!hasNativeClientDatabase)("the cursor lookup as a recorded workflow run", () => {
  let db: NativeClientDatabase;
  let clock: number;
  let ids: number;
  let timers: Array<() => void>;
  let written: string[];
  beforeEach(async () => {
    db = await openNativeClientDatabase();
    clock = 1_000;
    ids = 0;
    timers = [];
    written = [];
  });
  afterEach(async () => {
    await db.close();
  });

  const start = (store: SqlDatabase = db) => {
    const queue = new HistoryWriteQueue({
      schedule: (run) => {
        timers.push(run);
        return () => {};
      },
      notify: () => {},
      translate: (key) => key,
      log: () => {},
    });
    const run = startWorkflowRun(
      {
        db: store,
        queue,
        newId: () => `id-${++ids}`,
        now: () => (clock += 10),
        onRunWritten: (runId) => written.push(runId),
        log: () => {},
      },
      cursorLookupWorkflow,
      { trigger: "shortcut" },
    );
    return { run, queue };
  };

  const runs = () =>
    db.select<Record<string, unknown>>(
      "SELECT workflow_id, workflow_label, trigger, status, completeness, output_snapshot_json, error_text, reason_text, ended_at_ms IS NOT NULL AS ended FROM workflow_runs",
    );
  const steps = () =>
    db.select<Record<string, unknown>>(
      "SELECT step_path, executable_id, status, effective_params_json, error_text, ended_at_ms IS NOT NULL AS ended FROM workflow_run_steps",
    );

  it("records each outcome of the lookup as one ended run with its step", async () => {
    const params = cursorLookupNodeParams({ scope: "word", highlightColor: "#00d5ff" });
    const failure = new CursorCaptureProviderError(
      "timed_out",
      "ocr_engine",
      "cursor_native_lookup_timed_out",
      "native cursor lookup exceeded 5000ms",
      "op-1",
    );
    const cases: Array<{
      name: string;
      lookup: () => Promise<CursorLookupResult>;
      run: Record<string, unknown>;
      step: Record<string, unknown>;
    }> = [
      {
        name: "a word",
        lookup: async () => textResult("serendipity"),
        run: { status: "success", completeness: "complete", error_text: null, reason_text: null },
        step: { status: "success", error_text: null },
      },
      {
        name: "nothing under the pointer",
        lookup: async () => ({ outcome: "cancelled", reason: "no_text" }),
        run: { status: "cancelled", reason_text: "no_text", output_snapshot_json: null },
        step: { status: "cancelled" },
      },
      {
        name: "a failed lookup",
        lookup: async () => {
          throw failure;
        },
        run: { status: "failure", error_text: "cursor_native_lookup_timed_out: native cursor lookup exceeded 5000ms" },
        step: { status: "failure", error_text: "cursor_native_lookup_timed_out: native cursor lookup exceeded 5000ms" },
      },
    ];
    for (const c of cases) {
      await db.execute("DELETE FROM workflow_runs");
      written = [];
      const { run } = start();
      const answer = await runRecordedCursorLookup(run, params, c.lookup).catch((error: unknown) => error);
      if (c.name === "a failed lookup") expect(answer, c.name).toBe(failure);
      await vi.waitFor(() => expect(written, c.name).toEqual([run.runId]));
      expect(await runs(), c.name).toEqual([
        expect.objectContaining({
          workflow_id: "app:cursor-lookup",
          workflow_label: "Translate the word under the pointer",
          trigger: "shortcut",
          ended: 1,
          ...c.run,
        }),
      ]);
      expect(await steps(), c.name).toEqual([
        expect.objectContaining({
          step_path: "0",
          executable_id: "app:ocr/cursor-capture",
          ended: 1,
          effective_params_json: '{"highlightColor":"#00D5FF","scope":"word","service":null,"showHighlight":true}',
          ...c.step,
        }),
      ]);
    }
    // One definition ran three times: one revision.
    expect(await db.select("SELECT workflow_id FROM workflow_revisions")).toEqual([
      { workflow_id: "app:cursor-lookup" },
    ]);
  });

  it("keeps the word as the run's output", async () => {
    const { run } = start();
    await runRecordedCursorLookup(run, cursorLookupNodeParams({}), async () => textResult("serendipity"));
    await vi.waitFor(() => expect(written).toHaveLength(1));
    const [row] = await db.select<{ output_snapshot_json: string }>("SELECT output_snapshot_json FROM workflow_runs");
    expect(JSON.parse(row!.output_snapshot_json)).toMatchObject({ type: "text", value: "serendipity" });
  });

  it("holds the writes a busy store refuses and lands them in order on the retry", async () => {
    let refusing = true;
    const busy = (): never => {
      throw new Error("database is locked");
    };
    const flaky: SqlDatabase = {
      ...db,
      select: (query, values) => (refusing ? Promise.resolve().then(busy) : db.select(query, values)),
      execute: (query, values) => (refusing ? Promise.resolve().then(busy) : db.execute(query, values)),
      executeTransaction: (statements) => (refusing ? Promise.resolve().then(busy) : db.executeTransaction(statements)),
    };
    const { run, queue } = start(flaky);
    await runRecordedCursorLookup(run, cursorLookupNodeParams({}), async () => textResult("ephemeral"));
    await vi.waitFor(() => expect(queue.size).toBe(4));
    expect(await runs()).toEqual([]);
    refusing = false;
    timers.shift()!();
    await vi.waitFor(() => expect(written).toEqual([run.runId]));
    expect(queue.size).toBe(0);
    expect(await runs()).toEqual([expect.objectContaining({ status: "success", ended: 1 })]);
    expect(await steps()).toEqual([expect.objectContaining({ status: "success", ended: 1 })]);
  });

  it("marks the run interrupted when its ending cannot be written after the retries", async () => {
    const refusesEnding: SqlDatabase = {
      ...db,
      execute: (query, values) =>
        query.startsWith("UPDATE workflow_runs SET status = ?, completeness")
          ? Promise.reject(new Error("disk I/O error"))
          : db.execute(query, values),
    };
    const { run, queue } = start(refusesEnding);
    await runRecordedCursorLookup(run, cursorLookupNodeParams({}), async () => textResult("ephemeral"));
    await vi.waitFor(() => expect(queue.size).toBe(1));
    for (let pass = 0; pass < 2; pass += 1) {
      await vi.waitFor(() => expect(timers).toHaveLength(1));
      timers.shift()!();
    }
    await vi.waitFor(async () =>
      expect(await runs()).toEqual([expect.objectContaining({ status: "interrupted", ended: 1 })]),
    );
    expect(queue.size).toBe(0);
    expect(written).toEqual([]);
    expect(await steps()).toEqual([expect.objectContaining({ status: "success", ended: 1 })]);
  });

  it("leaves a run cut off before its end running until the next start interrupts it", async () => {
    const { run } = start();
    run.step({
      stepPath: "0",
      sequence: 0,
      nodeId: "cursor-capture",
      executableId: "app:ocr/cursor-capture",
      executableLabel: "Read the text under the pointer",
    });
    await vi.waitFor(async () => expect(await steps()).toHaveLength(1));
    expect(await runs()).toEqual([expect.objectContaining({ status: "running", ended: 0 })]);
    expect(await recoverInterruptedWorkflowRuns(db, clock + 1000)).toBe(1);
    expect(await runs()).toEqual([expect.objectContaining({ status: "interrupted", ended: 1 })]);
    expect(await steps()).toEqual([expect.objectContaining({ status: "interrupted", ended: 1 })]);
  });
});
