import { describe, expect, it } from "vitest";
import { HistoryWriteQueue } from "../../../src/history/historyWriteQueue";
import type { StreamEvent } from "../../../src/translation/run/resultStream";
import {
  TranslationEngine,
  translationOriginOf,
  type EngineDeps,
  type RunCallbacks,
  type RunOutcome,
} from "../../../src/translation/run/translationEngine";
import type { SourceDescription } from "../../../src/translation/run/translationHistoryWriter";
import type { TranslationWindowPort } from "../../../src/translation/run/windowChecks";

function manualTimers() {
  const pending: Array<{ run: () => void; live: boolean }> = [];
  return {
    schedule(run: () => void) {
      const timer = { run, live: true };
      pending.push(timer);
      return () => (timer.live = false);
    },
    fire() {
      for (const timer of pending.splice(0)) if (timer.live) timer.run();
    },
  };
}

const source = (id: string): SourceDescription => ({
  id,
  capabilityInstanceRefKey: id,
  serviceInstanceId: `svc-${id}`,
  extensionId: "ext",
  capabilityId: "translate",
  name: id,
  capabilityDisplayName: "Translate",
  capabilityInstance: {},
});

// A pipeline the test drives by hand: each run waits until released; its
// sources are told at once unless the test tells them itself.
function fakePipeline(readyAtOnce = true) {
  const runs: Array<{
    callbacks: RunCallbacks;
    signal: AbortSignal;
    finish: (outcome?: Partial<RunOutcome>) => void;
    ids: string[];
  }> = [];
  const run: EngineDeps["run"] = (request, signal, callbacks) =>
    new Promise<RunOutcome>((resolve, reject) => {
      signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      if (readyAtOnce) callbacks.onReady?.(request.capabilityInstanceRefKeys);
      runs.push({
        callbacks,
        signal,
        ids: request.capabilityInstanceRefKeys,
        finish: (outcome = {}) =>
          resolve({
            states: new Map(),
            completionOrder: request.capabilityInstanceRefKeys,
            primarySourceId: request.capabilityInstanceRefKeys[0] ?? null,
            cancelled: false,
            ...outcome,
          }),
      });
    });
  return { runs, run };
}

function setup(extra: Partial<EngineDeps> = {}, readyAtOnce = true) {
  const timers = manualTimers();
  const events: StreamEvent[] = [];
  const tracked: Array<[string, Record<string, unknown>]> = [];
  const pipeline = fakePipeline(readyAtOnce);
  const engine = new TranslationEngine({
    run: pipeline.run,
    describe: source,
    configHash: async () => "hash",
    history: null,
    sink: (event) => events.push(event),
    schedule: timers.schedule,
    now: () => 0,
    track: (event, props) => tracked.push([event, props]),
    log: () => {},
    ...extra,
  });
  return { engine, events, tracked, pipeline, timers };
}

const flush = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};
const request = (id: string, text = "hello") => ({
  correlationId: id,
  text,
  sourceLang: null,
  targetLang: "fr",
  capabilityInstanceRefKeys: ["a"],
  trigger: "keyboard",
});

describe("translation engine", () => {
  it("sends the first result of a quiet spell at once, batches what follows for 100 ms and ends with one done", async () => {
    const { engine, events, pipeline, timers } = setup();
    const answer = engine.translate(request("r1"));
    await flush();
    const { callbacks, finish } = pipeline.runs[0]!;
    callbacks.onResult("a", { type: "text", text: "B" }, true);
    expect(events.map((e) => e.name)).toEqual(["translate:init", "translate:result-batch"]);
    callbacks.onStatus("a", "loading");
    callbacks.onResult("a", { type: "text", text: "Bon" }, true);
    callbacks.onResult("a", { type: "text", text: "Bonjour" }, true);
    expect(events).toHaveLength(2);
    timers.fire();
    expect(events.map((e) => e.name)).toEqual([
      "translate:init",
      "translate:result-batch",
      "translate:result-batch",
      "translate:status-batch",
    ]);
    expect((events[2]!.payload.results as unknown[]).length).toBe(2);
    // A window with nothing in it ends the spell: the next result goes at once again.
    timers.fire();
    callbacks.onResult("a", { type: "text", text: "Bonjour !" }, true);
    expect(events.map((e) => e.name).at(-1)).toBe("translate:result-batch");
    expect(events).toHaveLength(5);
    callbacks.onStatus("a", "done");
    finish();
    const done = await answer;
    expect(done.kind).toBe("completed");
    expect(events.map((e) => e.name).slice(-2)).toEqual(["translate:status-batch", "translate:done"]);
    const revisions = events.map((e) => e.payload.streamRevision as number);
    expect(revisions).toEqual([...revisions].sort((x, y) => x - y));
    expect(events[0]!.targets).toEqual(["translation"]);
  });

  it("sends each source's first result at once though its loading status opened a batch window", async () => {
    const { engine, events, pipeline, timers } = setup();
    const answer = engine.translate({ ...request("r1"), capabilityInstanceRefKeys: ["a", "b"] });
    await flush();
    const { callbacks, finish } = pipeline.runs[0]!;
    const sent = () => events.map((e) => e.name).slice(1);
    const sentResults = () =>
      events
        .filter((e) => e.name === "translate:result-batch")
        .map((e) =>
          (e.payload.results as Array<{ sourceId: string; result: { text: string } }>).map(
            (r) => `${r.sourceId}:${r.result.text}`,
          ),
        );
    callbacks.onStatus("a", "loading");
    callbacks.onStatus("b", "loading");
    expect(sent()).toEqual(["translate:status-batch"]);
    // a's first result goes with b's status that waited for the window.
    callbacks.onResult("a", { type: "text", text: "B" }, true);
    expect(sent()).toEqual(["translate:status-batch", "translate:result-batch", "translate:status-batch"]);
    callbacks.onResult("a", { type: "text", text: "Bon" }, true);
    callbacks.onResult("b", { type: "text", text: "S" }, true);
    callbacks.onResult("b", { type: "text", text: "Sa" }, true);
    expect(sentResults()).toEqual([["a:B"], ["a:Bon", "b:S"]]);
    timers.fire();
    expect(sentResults()).toEqual([["a:B"], ["a:Bon", "b:S"], ["b:Sa"]]);
    finish();
    expect((await answer).kind).toBe("completed");
    const revisions = events.map((e) => e.payload.streamRevision as number);
    expect(revisions).toEqual([...revisions].sort((x, y) => x - y));
  });

  it("lets a second request supersede the first: only the second ends with done", async () => {
    const { engine, events, pipeline, tracked } = setup();
    const first = engine.translate(request("r1"));
    await flush();
    const second = engine.translate(request("r2", "again"));
    await flush();
    expect(await first).toEqual({ kind: "cancelled" });
    pipeline.runs[1]!.finish();
    expect((await second).kind).toBe("completed");
    expect(events.filter((e) => e.name === "translate:done").map((e) => e.payload.correlationId)).toEqual(["r2"]);
    expect(
      tracked.filter(([name]) => name === "translation_completed").map(([, props]) => props.terminal_reason),
    ).toEqual(["superseded", "completed"]);
  });

  it("says at the unavailable level when every source was left out for the source language, and only then", async () => {
    const cases: Array<{ name: string; outcome: Partial<RunOutcome>; logged: boolean }> = [
      { name: "every stage left out for its language", outcome: { languageFiltered: true }, logged: true },
      {
        name: "one source still ran",
        outcome: {
          languageFiltered: true,
          states: new Map([["a", { status: "done", results: [], failure: null }]]),
        },
        logged: false,
      },
      { name: "nothing left out", outcome: {}, logged: false },
    ];
    for (const testCase of cases) {
      const lines: string[] = [];
      const pipeline = fakePipeline();
      const engine = new TranslationEngine({
        run: pipeline.run,
        describe: source,
        configHash: async () => "hash",
        history: null,
        sink: () => {},
        schedule: manualTimers().schedule,
        now: () => 0,
        log: () => {},
        logUnavailable: (line) => lines.push(line),
      });
      const answer = engine.translate(request("r1"));
      await flush();
      pipeline.runs[0]!.finish(testCase.outcome);
      expect((await answer).kind, testCase.name).toBe("completed");
      expect(lines, testCase.name).toEqual(
        testCase.logged ? ["[engine.translate] no translation source supports the detected language"] : [],
      );
    }
  });

  it("answers cancelled at once for an id cancelled before its run began", async () => {
    const { engine, events, pipeline } = setup();
    engine.cancel("later");
    expect(events.map((e) => [e.name, e.payload.correlationId])).toEqual([["translate:done", "later"]]);
    expect(await engine.translate(request("later"))).toEqual({ kind: "cancelled" });
    expect(pipeline.runs).toHaveLength(0);
  });

  it("cancels the current run: its controller aborts and the run answers cancelled", async () => {
    const { engine, pipeline, tracked } = setup();
    const answer = engine.translate(request("r1"));
    await flush();
    engine.cancel();
    expect(pipeline.runs[0]!.signal.aborted).toBe(true);
    expect(await answer).toEqual({ kind: "cancelled" });
    expect(tracked.find(([name]) => name === "translation_completed")![1]).toMatchObject({
      terminal_reason: "canceled",
      result_bucket: "no_result",
    });
  });

  it("looks words up as a run of its own: it supersedes the current run, joins the words and says it is a lookup", async () => {
    const { engine, events, pipeline } = setup();
    const first = engine.translate(request("r1"));
    await flush();
    const lookup = engine.lookupWords({
      words: ["break", "even"],
      context: "We will break even this year.",
      sourceLang: "en",
      targetLang: "de",
      correlationId: "w1",
      capabilityInstanceRefKeys: ["a"],
    });
    await flush();
    expect(await first).toEqual({ kind: "cancelled" });
    const init = events.find((e) => e.name === "translate:init" && e.payload.correlationId === "w1")!;
    expect(init.payload).toMatchObject({ text: "break even", isWordLookup: true, targetLang: "de" });
    pipeline.runs[1]!.finish();
    expect((await lookup).kind).toBe("completed");
    expect(events.filter((e) => e.name === "translate:done").map((e) => e.payload.correlationId)).toEqual(["w1"]);
  });

  it("looks a word up with the default set's strategy: one that takes turns names only its first service", async () => {
    const { engine, events, pipeline } = setup();
    const lookup = engine.lookupWords({
      words: ["brown"],
      sourceLang: null,
      targetLang: "de",
      correlationId: "w2",
      capabilityInstanceRefKeys: ["llm", "web"],
      defaultRouting: true,
      strategy: "fallback",
    });
    await flush();
    const init = events.find((e) => e.name === "translate:init" && e.payload.correlationId === "w2")!;
    expect(init.payload).toMatchObject({ sourceIds: ["llm"], sourceSelectionMode: "default-set", isWordLookup: true });
    pipeline.runs[0]!.finish();
    expect((await lookup).kind).toBe("completed");
  });

  it("sends events to the capsule too when the translation window is not shown", async () => {
    const { engine, events, pipeline } = setup();
    const answer = engine.translate({ ...request("r1"), skipShowTranslationWindow: true });
    await flush();
    pipeline.runs[0]!.finish();
    await answer;
    expect(events[0]!.targets).toEqual(["translation", "capsule"]);
  });

  it("names the translation origin of a trigger", () => {
    const cases: Array<[string, string | null]> = [
      ["keyboard", "manual"],
      [" Clipboard ", "clipboard"],
      ["ocr", "ocr_capture"],
      ["cursor-lookup", "cursor_lookup"],
      ["triple-click", "selection"],
      ["elsewhere", null],
    ];
    for (const [trigger, origin] of cases) expect(translationOriginOf({ trigger }), trigger).toBe(origin);
  });

  it("runs one source of a shown run again, continuing the run's stream revisions", async () => {
    const { engine, events, pipeline, timers } = setup();
    const first = engine.translate({ ...request("r1"), capabilityInstanceRefKeys: ["a", "b"] });
    await flush();
    pipeline.runs[0]!.finish();
    await first;
    const lastRevision = events.at(-1)!.payload.streamRevision as number;
    const retry = engine.translateProviderRef({
      text: "hello",
      sourceLang: null,
      targetLang: "fr",
      providerRef: "b",
      correlationId: "r1",
    });
    await flush();
    const rerun = pipeline.runs[1]!;
    expect(rerun.ids).toEqual(["b"]);
    rerun.callbacks.onResult("b", { type: "text", text: "Salut" }, true);
    rerun.callbacks.onResult("a", { type: "text", text: "not this source" }, true);
    rerun.callbacks.onStatus("b", "done");
    timers.fire();
    rerun.finish();
    expect(await retry).toEqual({
      kind: "completed",
      sourceId: "b",
      source: { status: "done", results: [{ type: "text", text: "Salut" }], failure: null },
    });
    const after = events.filter((e) => (e.payload.streamRevision as number) > lastRevision);
    expect(after.map((e) => e.name)).toEqual(["translate:status", "translate:result-batch", "translate:status-batch"]);
    expect(after.map((e) => e.payload.correlationId)).toEqual(["r1", "r1", "r1"]);
    expect(after[0]!.payload).toMatchObject({ sourceId: "b", status: "loading", streamRevision: lastRevision + 1 });
  });

  interface SupersedeCase {
    name: string;
    // What happens while the retry of source "a" of run "r1" is running.
    meanwhile: (engine: TranslationEngine) => unknown;
  }
  const supersedeCases: SupersedeCase[] = [
    {
      name: "a second retry of the same source",
      meanwhile: (engine) =>
        engine.translateProviderRef({
          text: "hello",
          sourceLang: null,
          targetLang: "fr",
          providerRef: "a",
          correlationId: "r1",
        }),
    },
    {
      name: "a retry of a source of another run",
      meanwhile: (engine) =>
        engine.translateProviderRef({
          text: "other",
          sourceLang: null,
          targetLang: "fr",
          providerRef: "b",
          correlationId: "r2",
        }),
    },
    { name: "a new run", meanwhile: (engine) => engine.translate(request("r3")) },
    { name: "cancelling the run", meanwhile: (engine) => engine.cancel("r1") },
    { name: "closing the run's presentation", meanwhile: (engine) => engine.closePresentation("r1") },
  ];
  for (const c of supersedeCases) {
    it(`ends a retry as cancelled on ${c.name}`, async () => {
      const { engine, pipeline } = setup();
      const retry = engine.translateProviderRef({
        text: "hello",
        sourceLang: null,
        targetLang: "fr",
        providerRef: "a",
        correlationId: "r1",
      });
      await flush();
      void c.meanwhile(engine);
      await flush();
      expect(pipeline.runs[0]!.signal.aborted).toBe(true);
      expect(await retry).toEqual({ kind: "cancelled" });
    });
  }

  it("does nothing for a source it does not know", async () => {
    const { pipeline, events } = setup();
    const engine = new TranslationEngine({
      run: pipeline.run,
      describe: () => undefined,
      configHash: async () => "hash",
      history: null,
      sink: (event) => events.push(event),
      schedule: () => () => {},
      now: () => 0,
      log: () => {},
    });
    expect(
      await engine.translateProviderRef({
        text: "hello",
        sourceLang: null,
        targetLang: "fr",
        providerRef: "gone",
        correlationId: "r1",
      }),
    ).toEqual({ kind: "unknown-source" });
    expect(pipeline.runs).toHaveLength(0);
    expect(events).toHaveLength(0);
  });

  it("closes a presentation: the running run ends with done, a closed run is closed only once", async () => {
    const { engine, events, pipeline } = setup();
    const answer = engine.translate(request("r1"));
    await flush();
    expect(engine.closePresentation("r1")).toBe(true);
    expect(pipeline.runs[0]!.signal.aborted).toBe(true);
    expect(await answer).toEqual({ kind: "cancelled" });
    expect(events.at(-1)!.name).toBe("translate:done");
    expect(engine.closePresentation("r1")).toBe(false);
  });

  describe("the translation window the run shows in", () => {
    // A panel the test hides; a pipeline that asks the engine before the
    // services the way the real one does.
    function withWindow(visible: { now: boolean }) {
      const gaveUp: string[] = [];
      const window: TranslationWindowPort = {
        state: async () => ({ visible: visible.now, focused: false, pinned: false }),
        lifecycle: async () => ({ version: 2, intent: visible.now ? "show" : "hide" }),
        show: async () => ({ version: 2, intent: "show" }),
        hide: async () => void (visible.now = false),
        hideIfLifecycleCurrent: async () => {},
      };
      const context = setup({ window, logGiveUp: (reason) => gaveUp.push(reason) });
      return { ...context, gaveUp };
    }
    const settle = () => new Promise((done) => setTimeout(done, 0));
    const panelRun = (id: string) => ({
      ...request(id),
      existingShowState: { version: 2, intent: "show" as const },
      allowUnfocusedVisible: true,
    });

    it.each([
      // Hiding it moved its lifecycle on: the show the panel made is stale.
      ["hidden before the run began", "before", "window-show-stale"],
      ["hidden while the languages were prepared", "languages", "language-prepare-cancelled"],
      ["hidden before the services were asked", "services", "pre-pipeline-cancelled"],
    ] as const)("gives up on a panel %s: cancelled, with its reason and one done", async (_name, when, reason) => {
      const visible = { now: when !== "before" };
      const { engine, events, pipeline, gaveUp } = withWindow(visible);
      const answer = engine.translate(panelRun("r1"));
      await settle();
      if (when !== "before") {
        const { callbacks } = pipeline.runs[0]!;
        if (when === "services") expect(await callbacks.checkpoint!("languages")).toBe(true);
        visible.now = false;
        expect(await callbacks.checkpoint!(when)).toBe(false);
        pipeline.runs[0]!.finish({ cancelled: true });
      } else {
        expect(pipeline.runs).toHaveLength(0);
      }
      expect(await answer).toEqual({ kind: "cancelled" });
      expect(gaveUp).toEqual([reason]);
      expect(events.filter((e) => e.name === "translate:done")).toHaveLength(1);
    });

    it("lets a run whose panel still shows go on, and a run that shows no window pass every check", async () => {
      const visible = { now: true };
      const { engine, pipeline, gaveUp } = withWindow(visible);
      const shown = engine.translate(panelRun("r1"));
      await settle();
      expect(await pipeline.runs[0]!.callbacks.checkpoint!("services")).toBe(true);
      pipeline.runs[0]!.finish();
      expect((await shown).kind).toBe("completed");
      visible.now = false;
      const unshown = engine.translate({ ...request("r2"), skipShowTranslationWindow: true });
      await flush();
      expect(pipeline.runs[1]!.callbacks.checkpoint).toBeUndefined();
      pipeline.runs[1]!.finish();
      expect((await unshown).kind).toBe("completed");
      expect(gaveUp).toEqual([]);
    });
  });

  it.each([
    { name: "all at once", routing: {}, sourceIds: ["b", "c"] },
    {
      name: "a default set that takes turns",
      routing: { defaultRouting: true, strategy: "fallback" as const },
      sourceIds: ["b"],
    },
  ])("$name: opens the stream once the pipeline tells its sources, with what it found out by then", async (c) => {
    const { engine, events, pipeline } = setup({}, false);
    const answer = engine.translate({
      ...request("r1"),
      capabilityInstanceRefKeys: ["a", "b", "c", "d"],
      ...c.routing,
    });
    await flush();
    const { callbacks, finish } = pipeline.runs[0]!;
    callbacks.onLanguages!({
      sourceLang: "de",
      targetLang: "en",
      detectedLang: "de",
      detectedBy: "Detector",
      smartSwitchTarget: "en",
    });
    callbacks.onSkipped!([{ id: "d", reason: "missing-provider" } as never]);
    callbacks.onFiltered!([
      { id: "a", name: "a", extensionId: "ext", reason: "language", unsupportedSourceLang: "de" },
    ]);
    callbacks.onCacheHit!("b");
    expect(events.map((e) => e.name)).toEqual(["translate:meta"]);
    callbacks.onReady!(["b", "c"]);
    callbacks.onStatus("d", "error");
    expect(events.map((e) => e.name)).toEqual(["translate:meta", "translate:init", "translate:status-batch"]);
    expect(events[1]!.payload).toMatchObject({
      sourceLang: "de",
      targetLang: "en",
      sourceIds: c.sourceIds,
      skipped: [{ id: "d", reason: "missing-provider" }],
      filtered: [{ id: "a", reason: "language", unsupportedSourceLang: "de" }],
      cacheHitIds: ["b"],
    });
    finish();
    await answer;
    expect(events.at(-1)!.payload.snapshot).toMatchObject({ sourceIds: c.sourceIds });
  });

  it("sends a reused result one block at a time, ends it done with its completeness, and writes it as a cache hit", async () => {
    const lines: Array<[string, Record<string, unknown> | undefined]> = [];
    const refuse = () => Promise.reject(new Error("database is locked"));
    const db = { select: refuse, execute: refuse, executeTransaction: refuse };
    const { engine, events, pipeline } = setup({
      history: {
        db,
        queue: new HistoryWriteQueue({
          schedule: () => () => {},
          notify: () => {},
          translate: (k) => k,
          log: () => {},
        }),
        library: { db, setting: () => undefined },
        notifyAdded: () => {},
        log: (line, fields) => void lines.push([line, fields]),
      },
    });
    const answer = engine.translate({ ...request("r1"), capabilityInstanceRefKeys: ["a", "b"], reuseHistory: true });
    await flush();
    const { callbacks, finish } = pipeline.runs[0]!;
    callbacks.onCacheHit!("a");
    callbacks.onStatus("b", "loading");
    callbacks.onStatus("a", "loading");
    callbacks.onResult("a", { type: "text", text: "Salut" }, true);
    callbacks.onResult("a", { type: "custom-text", label: "note", items: ["x"] }, true);
    callbacks.onTranslationCompleteness("a", "possibly-incomplete");
    callbacks.onStatus("a", "done");
    const ofA = events.filter(
      (e) =>
        e.name !== "translate:response-timing" &&
        (e.payload.sourceId === "a" || JSON.stringify(e.payload.results ?? e.payload.statuses ?? []).includes('"a"')),
    );
    expect(ofA.map((e) => [e.name, e.payload.fromHistory ?? null, e.payload.status ?? null])).toEqual([
      ["translate:status-batch", null, null],
      ["translate:result", true, null],
      ["translate:result", true, null],
      ["translate:status", null, "done"],
    ]);
    expect(ofA.at(-1)!.payload).toMatchObject({ translationCompleteness: "possibly-incomplete" });
    finish({ states: new Map([["a", { status: "done", results: [], failure: null, fromHistory: true }]]) });
    await answer;
    // Never written as a fresh answer: only its cache-hit record is tried.
    const degraded = lines.filter(([line]) => line === "translation.engine.persistence.degraded");
    expect(degraded.map(([, fields]) => fields?.stage)).toEqual(["cache-hit"]);
  });

  // A database that says which sources the history asked about or wrote: it
  // knows the text, has no stored result and refuses every write.
  function recordingHistory() {
    const touched: string[] = [];
    const note = (params: unknown[] = []) => {
      for (const value of params) {
        const named = typeof value === "string" ? /(?:^|[^\w-]|svc-)([ab])$/.exec(value) : null;
        if (named) touched.push(named[1]!);
      }
    };
    const db = {
      select: async (sql: string, params?: unknown[]) => {
        note(params);
        if (sql.includes("FROM text_sources"))
          return [{ id: "src-1", text: "hello", normalized_text: "hello", first_seen_at: 0 }];
        // No clean-up has cut the sources off.
        return sql.includes("app_meta") ? [{ ok: 1 }] : [];
      },
      execute: async (_sql: string, params?: unknown[]) => {
        note(params);
        throw new Error("database is locked");
      },
      executeTransaction: async (statements: Array<{ values?: unknown[] }>) => {
        for (const statement of statements) note(statement.values);
        throw new Error("database is locked");
      },
    };
    const history: NonNullable<EngineDeps["history"]> = {
      db: db as unknown as NonNullable<EngineDeps["history"]>["db"],
      queue: new HistoryWriteQueue({ schedule: () => () => {}, notify: () => {}, translate: (k) => k, log: () => {} }),
      library: { db: db as unknown as NonNullable<EngineDeps["history"]>["db"], setting: () => undefined },
      notifyAdded: () => {},
      log: () => {},
    };
    return { history, touched: () => [...new Set(touched)].sort() };
  }
  const keepsNoneOfA: EngineDeps["historyRetention"] = (stage) => (stage.id === "a" ? "none" : "unlimited");

  it("neither looks up nor writes a source whose history keeps nothing; another source of the run is", async () => {
    const { history, touched } = recordingHistory();
    const { engine, pipeline } = setup({ history, historyRetention: keepsNoneOfA });
    const answer = engine.translate({ ...request("r1"), capabilityInstanceRefKeys: ["a", "b"], reuseHistory: true });
    await flush();
    const { callbacks, finish } = pipeline.runs[0]!;
    callbacks.onResult("a", { type: "text", text: "Salut" }, true);
    callbacks.onStatus("a", "done");
    callbacks.onResult("b", { type: "text", text: "Bonjour" }, true);
    callbacks.onStatus("b", "error");
    callbacks.onError("b", { message: "quota" });
    finish();
    await answer;
    await flush();
    expect(touched()).toEqual(["b"]);
  });

  it("asks the stored results of a run only for the sources whose history keeps something", async () => {
    const { history, touched } = recordingHistory();
    let lookup: ((id: string) => Promise<unknown>) | null = null;
    const { engine } = setup({
      history,
      historyRetention: keepsNoneOfA,
      run: async (request, _signal, callbacks, lookupCached) => {
        lookup = lookupCached;
        callbacks.onReady?.(request.capabilityInstanceRefKeys);
        return { states: new Map(), completionOrder: [], primarySourceId: null, cancelled: false };
      },
    });
    await engine.translate({ ...request("r1"), capabilityInstanceRefKeys: ["a", "b"], reuseHistory: true });
    expect(await lookup!("a")).toBeNull();
    expect(touched()).toEqual([]);
    expect(await lookup!("b")).toBeNull();
    expect(touched()).toEqual(["b"]);
  });

  it("runs again a source whose history keeps nothing without looking it up or writing it", async () => {
    const { history, touched } = recordingHistory();
    const { engine, pipeline, timers } = setup({ history, historyRetention: keepsNoneOfA });
    const retry = engine.translateProviderRef({
      text: "hello",
      sourceLang: null,
      targetLang: "fr",
      providerRef: "a",
      correlationId: "r1",
      reuseHistory: true,
    });
    await flush();
    const rerun = pipeline.runs[0]!;
    rerun.callbacks.onResult("a", { type: "text", text: "Salut" }, true);
    rerun.callbacks.onStatus("a", "done");
    timers.fire();
    rerun.finish();
    expect(await retry).toMatchObject({ kind: "completed", sourceId: "a" });
    await flush();
    expect(touched()).toEqual([]);
  });

  it("sends no init for a run whose pipeline never told its sources", async () => {
    const { engine, events, pipeline } = setup({}, false);
    const answer = engine.translate(request("r1"));
    await flush();
    pipeline.runs[0]!.finish({ cancelled: true });
    expect(await answer).toEqual({ kind: "cancelled" });
    expect(events.map((e) => e.name)).toEqual(["translate:done"]);
  });

  it("announces a smart switch of the target language and keeps it in the snapshot", async () => {
    const { engine, events, pipeline } = setup();
    const answer = engine.translate(request("r1"));
    await flush();
    const { callbacks, finish } = pipeline.runs[0]!;
    callbacks.onLanguages!({
      sourceLang: "fr",
      targetLang: "en",
      detectedLang: "fr",
      detectedBy: "Detector",
      smartSwitchTarget: "en",
    });
    const meta = events.find((e) => e.name === "translate:meta");
    expect(meta?.payload).toMatchObject({ correlationId: "r1", smartSwitchTarget: "en" });
    expect(engine.snapshotOf("r1")).toMatchObject({ targetLang: "en", detectedLang: "fr", detectedBy: "Detector" });
    finish();
    await answer;
  });

  it("keeps in its snapshots what the run found out, and tells attempts and response times", async () => {
    let now = 1000;
    const { engine, events, pipeline } = setup({ now: () => now });
    const answer = engine.translate({
      ...request("r1"),
      capabilityInstanceRefKeys: ["a", "b", "c"],
      panelSessionId: "panel-1",
      skipUpdatePanel: true,
    });
    await flush();
    const { callbacks, finish } = pipeline.runs[0]!;
    callbacks.onSkipped!([{ id: "c", reason: "no instance" } as never]);
    callbacks.onFiltered!([{ id: "b", name: "b", extensionId: "ext", reason: "language" }]);
    callbacks.onLanguageDetectionActivity!({ engineId: "windows-els" });
    callbacks.onCacheHit!("a");
    callbacks.onStatus("a", "loading");
    now = 1250;
    callbacks.onResult("a", { type: "text", text: "Salut" }, true);
    now = 1400;
    callbacks.onStatus("a", "done");
    callbacks.onSwitchedAttempt!("b", ["a"]);
    const live = engine.snapshotOf("r1")!;
    expect(live).toMatchObject({
      terminal: false,
      panelSessionId: "panel-1",
      skipUpdatePanel: true,
      cacheHitIds: ["a"],
      filtered: [{ id: "b", reason: "language" }],
      skipped: [{ id: "c" }],
      languageDetectionActivity: { engineId: "windows-els" },
      attempts: [{ sourceId: "b", kind: "switched", triggeredBy: ["a"] }],
    });
    expect(events.find((e) => e.name === "translate:response-timing")?.payload).toMatchObject({
      sourceId: "a",
      timing: { startedAtMs: 1000, firstResultAtMs: 1250, endedAtMs: 1400, durationMs: 400 },
    });
    expect(events.find((e) => e.name === "translate:attempt")?.payload).toMatchObject({
      attempt: { sourceId: "b", triggeredBy: ["a"] },
    });
    finish({ primarySourceId: "a" });
    await answer;
    const done = events.at(-1)!;
    expect(done.name).toBe("translate:done");
    const snapshot = done.payload.snapshot as Record<string, unknown>;
    expect(snapshot).toMatchObject({ terminal: true, revision: done.payload.streamRevision, cacheHitIds: ["a"] });
    expect(snapshot.attempts).toHaveLength(1);
    expect(Object.keys(snapshot.sources as object)).not.toContain("c");
  });
});
