// The lookup shortcut's workflow run by the engine on a real client database:
// each outcome of the lookup leaves one ended run with its steps (the lookup
// with its parameters, then the panel), and the revision that ran; the word
// and how far it reaches either side of the pointer reach the panel; writes the store refuses wait in the
// history write queue and land in order, and a run whose ending never lands
// is marked interrupted; a run cut off before its end is interrupted at the
// next start, and a run started meanwhile waits for that recovery.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  cursorCaptureExecutable,
  cursorLookupWorkflow,
  panelRefusedText,
  panelTranslationExecutable,
} from "../../../src/app/cursorLookup/cursorLookupWorkflow";
import { CursorCaptureProviderError, type CursorLookupResult } from "../../../src/app/cursorLookup/cursorTextLookup";
import type { SqlDatabase } from "../../../src/core/db";
import { recoverInterruptedWorkflowRuns } from "../../../src/history/workflowRunWrites";
import {
  hasNativeClientDatabase,
  openNativeClientDatabase,
  type NativeClientDatabase,
} from "../../support/nativeClientDatabase";
import { recordedWorkflowEngine } from "../../support/recordedWorkflowEngine";
import { settles } from "../../support/settles";

const box = (x: number) => ({ displayId: "d1", globalLogical: { x, y: 100, width: 40, height: 20 } });
const textResult = (text: string) =>
  ({
    outcome: "text",
    text,
    context: null,
    hit: {
      source: "native_ocr",
      target: { id: "t" },
      anchor: { displayId: "d1", globalLogical: { x: 215, y: 110 } },
      selections: { word: { queryText: text, geometry: { fragments: [box(200)], highlightFragments: [box(200)] } } },
    },
    highlight: { sessionId: 7, generation: 1 },
    showHighlight: true,
    highlightColor: "#00D5FF",
  }) as unknown as CursorLookupResult;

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

  let panel: string[];
  const start = (
    lookup: () => Promise<CursorLookupResult>,
    store: SqlDatabase = db,
    options: { after?: Promise<unknown>; panelTakes?: boolean } = {},
  ) => {
    panel = [];
    const { engine, queue } = recordedWorkflowEngine({
      db: store,
      newId: () => `id-${++ids}`,
      now: () => (clock += 10),
      retry: (run) => void timers.push(run),
      onRunWritten: (runId) => void written.push(runId),
      ...(options.after ? { after: options.after } : {}),
    });
    engine.registerExecutable(
      cursorCaptureExecutable({
        lookup,
        cursorPosition: async () => ({ x: 215, y: 110 }),
        hideHighlight: async () => {},
        now: () => clock,
      }),
    );
    engine.registerExecutable(
      panelTranslationExecutable({
        showPanel: async (at, reach) => void panel.push(`show at ${at.x},${at.y} reach ${reach.left},${reach.right}`),
        handToPanel: async (fragment) => {
          panel.push(`text ${fragment.text} from ${fragment.source}`);
          return options.panelTakes ?? true;
        },
        cursorPosition: async () => ({ x: 0, y: 0 }),
      }),
    );
    engine.registerWorkflow({
      ...cursorLookupWorkflow,
      definition: {
        ...cursorLookupWorkflow.definition,
        nodes: cursorLookupWorkflow.definition.nodes.map((node, index) =>
          index === 0 ? { ...node, params: { highlightColor: "#00d5ff" } } : node,
        ),
      },
    });
    const run = () =>
      engine.run({
        workflowId: cursorLookupWorkflow.workflowId,
        trigger: "shortcut",
        origin: "direct",
        cursorPosition: { x: 215, y: 110 },
      });
    return { run, queue };
  };

  const runs = () =>
    db.select<Record<string, unknown>>(
      "SELECT workflow_id, workflow_label, trigger, status, completeness, output_snapshot_json, error_text, reason_text, ended_at_ms IS NOT NULL AS ended FROM workflow_runs",
    );
  const steps = () =>
    db.select<Record<string, unknown>>(
      "SELECT step_path, executable_id, status, effective_params_json, error_text, ended_at_ms IS NOT NULL AS ended FROM workflow_run_steps ORDER BY sequence",
    );

  const lookupStep = (extra: Record<string, unknown>) =>
    expect.objectContaining({
      step_path: "0",
      executable_id: "app:ocr/cursor-capture",
      ended: 1,
      effective_params_json:
        '{"highlightColor":"#00D5FF","language":null,"scope":"word","service":null,"showHighlight":true}',
      ...extra,
    });
  const panelStep = (extra: Record<string, unknown>) =>
    expect.objectContaining({ step_path: "1", executable_id: "app:translation/panel", ended: 1, ...extra });

  it("records each outcome of the lookup as one ended run with its steps", async () => {
    const failure = new CursorCaptureProviderError(
      "timed_out",
      "ocr_engine",
      "cursor_native_lookup_timed_out",
      "native cursor lookup exceeded 5000ms",
      "op-1",
    );
    const failureText = "cursor_native_lookup_timed_out: native cursor lookup exceeded 5000ms";
    const cases: Array<{
      name: string;
      lookup: () => Promise<CursorLookupResult>;
      panelTakes?: boolean;
      answer: Record<string, unknown>;
      run: Record<string, unknown>;
      steps: unknown[];
      panel: string[];
    }> = [
      {
        name: "a word",
        lookup: async () => textResult("serendipity"),
        answer: { status: "success", output: { type: "text", value: "serendipity" } },
        run: { status: "success", completeness: "complete", error_text: null, reason_text: null },
        steps: [lookupStep({ status: "success", error_text: null }), panelStep({ status: "success" })],
        // The panel opens past the word's right edge (240 - 215).
        panel: ["show at 215,110 reach 15,25", "text serendipity from cursor-lookup"],
      },
      {
        name: "nothing under the pointer",
        lookup: async () => ({ outcome: "cancelled", reason: "no_text" }),
        answer: { status: "cancelled", reason: "no_text" },
        run: { status: "cancelled", reason_text: "no_text", output_snapshot_json: null },
        steps: [lookupStep({ status: "cancelled" })],
        panel: [],
      },
      {
        name: "a blank word",
        lookup: async () => textResult("  "),
        answer: { status: "cancelled", reason: "no_text" },
        run: { status: "cancelled", reason_text: "no_text" },
        steps: [lookupStep({ status: "cancelled" })],
        panel: [],
      },
      {
        name: "a failed lookup",
        lookup: async () => {
          throw failure;
        },
        answer: { status: "failure", error: failureText },
        run: { status: "failure", error_text: failureText },
        steps: [lookupStep({ status: "failure", error_text: failureText })],
        panel: [],
      },
      {
        name: "a panel that never takes the word",
        lookup: async () => textResult("serendipity"),
        panelTakes: false,
        answer: { status: "failure", error: panelRefusedText },
        run: { status: "failure", error_text: panelRefusedText },
        steps: [lookupStep({ status: "success" }), panelStep({ status: "failure", error_text: panelRefusedText })],
        panel: ["show at 215,110 reach 15,25", "text serendipity from cursor-lookup"],
      },
    ];
    for (const c of cases) {
      await db.execute("DELETE FROM workflow_runs");
      written = [];
      const { run } = start(c.lookup, db, { panelTakes: c.panelTakes ?? true });
      const answer = await run();
      expect(answer, c.name).toMatchObject(c.answer);
      await vi.waitFor(() => expect(written, c.name).toEqual([(answer as { runId: string }).runId]), settles);
      expect(await runs(), c.name).toEqual([
        expect.objectContaining({
          workflow_id: "app:cursor-lookup",
          workflow_label: "Translate the word under the pointer",
          trigger: "shortcut",
          ended: 1,
          ...c.run,
        }),
      ]);
      expect(await steps(), c.name).toEqual(c.steps);
      expect(panel, c.name).toEqual(c.panel);
    }
    // One definition ran five times: one revision.
    expect(await db.select("SELECT workflow_id FROM workflow_revisions")).toEqual([
      { workflow_id: "app:cursor-lookup" },
    ]);
  });

  it("keeps the word as the run's output", async () => {
    const { run } = start(async () => textResult("serendipity"));
    await run();
    await vi.waitFor(() => expect(written).toHaveLength(1), settles);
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
    const { run, queue } = start(async () => textResult("ephemeral"), flaky);
    const answer = await run();
    // The run's start, two steps' starts and ends, and its end.
    await vi.waitFor(() => expect(queue.size).toBe(6), settles);
    expect(await runs()).toEqual([]);
    refusing = false;
    timers.shift()!();
    await vi.waitFor(() => expect(written).toEqual([(answer as { runId: string }).runId]), settles);
    expect(queue.size).toBe(0);
    expect(await runs()).toEqual([expect.objectContaining({ status: "success", ended: 1 })]);
    expect(await steps()).toEqual([
      expect.objectContaining({ status: "success", ended: 1 }),
      expect.objectContaining({ status: "success", ended: 1 }),
    ]);
  });

  it("marks the run interrupted when its ending cannot be written after the retries", async () => {
    const refusesEnding: SqlDatabase = {
      ...db,
      execute: (query, values) =>
        query.startsWith("UPDATE workflow_runs SET status = ?, completeness")
          ? Promise.reject(new Error("disk I/O error"))
          : db.execute(query, values),
    };
    const { run, queue } = start(async () => textResult("ephemeral"), refusesEnding);
    await run();
    await vi.waitFor(() => expect(queue.size).toBe(1), settles);
    for (let pass = 0; pass < 2; pass += 1) {
      await vi.waitFor(() => expect(timers).toHaveLength(1), settles);
      timers.shift()!();
    }
    await vi.waitFor(
      async () => expect(await runs()).toEqual([expect.objectContaining({ status: "interrupted", ended: 1 })]),
      settles,
    );
    expect(queue.size).toBe(0);
    expect(written).toEqual([]);
    expect(await steps()).toEqual([
      expect.objectContaining({ status: "success", ended: 1 }),
      expect.objectContaining({ status: "success", ended: 1 }),
    ]);
  });

  it("leaves a run cut off before its end running until the next start interrupts it", async () => {
    // The lookup never answers: the program stopped while it ran.
    const { run } = start(() => new Promise<CursorLookupResult>(() => {}));
    void run();
    await vi.waitFor(async () => expect(await steps()).toHaveLength(1), settles);
    expect(await runs()).toEqual([expect.objectContaining({ status: "running", ended: 0 })]);
    expect(await recoverInterruptedWorkflowRuns(db, clock + 1000)).toBe(1);
    expect(await runs()).toEqual([expect.objectContaining({ status: "interrupted", ended: 1 })]);
    expect(await steps()).toEqual([expect.objectContaining({ status: "interrupted", ended: 1 })]);
  });

  it("writes a run started during the start-up recovery after it, so the recovery never takes it", async () => {
    // The last session's run, left running.
    const cutOff = start(() => new Promise<CursorLookupResult>(() => {}));
    void cutOff.run();
    await vi.waitFor(async () => expect(await steps()).toHaveLength(1), settles);
    let recover: (() => void) | undefined;
    const recovery = new Promise<void>((done) => (recover = done)).then(() =>
      recoverInterruptedWorkflowRuns(db, clock + 1000),
    );
    // The new run is still looking up while the recovery runs.
    let answerLookup: (() => void) | undefined;
    const { run } = start(
      () => new Promise<CursorLookupResult>((done) => (answerLookup = () => done(textResult("serendipity")))),
      db,
      { after: recovery },
    );
    const running = run();
    // Time enough for writes that did not wait to land.
    await new Promise((done) => setTimeout(done, 200));
    recover!();
    expect(await recovery).toBe(1);
    answerLookup!();
    const answer = await running;
    expect(answer).toMatchObject({ status: "success" });
    await vi.waitFor(() => expect(written).toEqual([(answer as { runId: string }).runId]), settles);
    expect(await db.select("SELECT status FROM workflow_runs ORDER BY started_at_ms")).toEqual([
      { status: "interrupted" },
      { status: "success" },
    ]);
  });
});
