import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { runPipeline, type PipelineRunOptions } from "../../src/translation/pipelineRun";
import { cleanFailureDetails, fallbackLabel, normalizeThrownFailure } from "../../src/translation/stageOutput";
import { processStageRun } from "../../src/translation/stageRuns";
import { UsageRecorder } from "../../src/translation/usageLimits";
import type { CapabilityRunner, CapabilityStreamItem, SuccessTerminal } from "../../src/extensions/runtime/types";
import { answering, context, failing, recorder, sleep, stage } from "./pipelineHelpers";

const options = (extra: Partial<PipelineRunOptions> = {}): PipelineRunOptions => ({
  strategy: "all",
  now: () => Date.now(),
  ...extra,
});
const text = (value: string) => ({ type: "text", text: value });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 4, 13, 9, 0));
});
afterEach(() => vi.useRealTimers());

async function finish<T>(promise: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return promise;
}

describe("strategies", () => {
  it("race: the first usable source wins, slower ones are stopped and dropped, an empty one stays", async () => {
    const { callbacks, seen } = recorder();
    const stages = [
      stage("empty", answering(10, [text("   ")])),
      stage("usable", answering(20, [text("你好世界")])),
      stage("slowest", answering(500, [text("late")])),
    ];
    const result = await finish(runPipeline(context(), stages, callbacks, options({ strategy: "race" })));
    expect(result.primarySourceId).toBe("usable");
    expect(seen.firstUsable).toEqual([["usable", ["slowest"]]]);
    expect(result.states.has("slowest")).toBe(false);
    expect(result.states.get("empty")?.status).toBe("done");
    expect(seen.results.map(([id]) => id)).not.toContain("slowest");
    expect(seen.statuses.filter(([id]) => id === "slowest")).toEqual([["slowest", "loading"]]);
  });

  it("fallback: runs in order and stops at the first usable source", async () => {
    const runs: string[] = [];
    const track = (id: string, run: ReturnType<typeof answering>) =>
      stage(id, (ctx, signal, reporter) => {
        runs.push(id);
        return run(ctx, signal, reporter);
      });
    const { callbacks, seen } = recorder();
    const result = await finish(
      runPipeline(
        context(),
        [
          track("first", failing(5, "quota exceeded")),
          track("second", answering(5, [text("ok")])),
          track("third", answering(5, [text("never")])),
        ],
        callbacks,
        options({ strategy: "fallback" }),
      ),
    );
    expect(runs).toEqual(["first", "second"]);
    expect(result.primarySourceId).toBe("second");
    expect(result.states.get("first")).toMatchObject({ status: "error", failure: { message: "quota exceeded" } });
    expect(seen.errors.map(([id]) => id)).toEqual(["first"]);
  });

  it("fallback: a cached usable result ends the sequence without running", async () => {
    const { callbacks, seen } = recorder();
    const result = await finish(
      runPipeline(
        context(),
        [stage("cached", failing(1, "should not run")), stage("next", answering(1, [text("never")]))],
        callbacks,
        options({
          strategy: "fallback",
          lookupCachedResult: (s) =>
            s.id === "cached" ? { status: "done", results: [text("from history")], failure: null } : null,
        }),
      ),
    );
    expect(result.states.get("cached")).toMatchObject({ fromHistory: true, status: "done" });
    expect(seen.results).toEqual([["cached", text("from history")]]);
    expect(result.states.has("next")).toBe(false);
  });

  it("fallbackFor runs only when every named source is in its trigger set", async () => {
    const cases = [
      { name: "both fail", a: failing(5, "a down"), b: failing(5, "b down"), on: ["error" as const], runs: true },
      {
        name: "only A fails",
        a: failing(5, "a down"),
        b: answering(5, [text("fine")]),
        on: ["error" as const],
        runs: false,
      },
      {
        name: "empty counts when asked",
        a: answering(5, [{ title: "A", summary: "B" }]),
        b: failing(5, "b down"),
        on: ["error" as const, "empty" as const],
        runs: true,
      },
      {
        name: "empty does not count by default",
        a: answering(5, [{ title: "A", summary: "B" }]),
        b: failing(5, "b down"),
        on: ["error" as const],
        runs: false,
      },
    ];
    for (const c of cases) {
      const { callbacks, seen } = recorder();
      let ran = false;
      const fallback = stage(
        "F",
        (ctx, signal, reporter) => {
          ran = true;
          return answering(1, [text("rescued")])(ctx, signal, reporter);
        },
        { routing: { fallbackFor: { refs: ["A", "B"], on: c.on } } },
      );
      const result = await finish(
        runPipeline(context(), [stage("A", c.a), fallback, stage("B", c.b)], callbacks, options()),
      );
      expect(ran, c.name).toBe(c.runs);
      expect(seen.switched, c.name).toEqual(c.runs ? [["F", ["A", "B"]]] : []);
      if (c.runs) expect(result.states.get("F")?.status, c.name).toBe("done");
    }
  });

  it("a capability that ends cancelled cancels the whole request", async () => {
    const cancelled: StageRunLike = async () => {
      await sleep(5);
      throw Object.assign(new Error("User stopped it"), {
        name: "AbortError",
        code: "CAPABILITY_INVOCATION_CANCELLED",
      });
    };
    let otherAborted = false;
    const { callbacks, seen } = recorder();
    const result = await finish(
      runPipeline(
        context(),
        [
          stage("cancelled", cancelled),
          stage("other", async (_ctx, signal) => {
            try {
              await sleep(1000, signal);
            } catch (error) {
              otherAborted = signal.aborted;
              throw error;
            }
            return text("late");
          }),
        ],
        callbacks,
        options(),
      ),
    );
    expect(result.cancelled).toBe(true);
    expect(otherAborted).toBe(true);
    expect(seen.errors).toEqual([]);
  });
});

describe("request lifecycle", () => {
  it("ends every running stage silently when the request is aborted", async () => {
    for (const strategy of ["all", "race", "fallback"] as const) {
      const controller = new AbortController();
      const { callbacks, seen } = recorder();
      const running = runPipeline(
        context("x", controller.signal),
        [stage("a", answering(100, [text("a")])), stage("b", answering(200, [text("b")]))],
        callbacks,
        options({ strategy }),
      );
      await vi.advanceTimersByTimeAsync(50);
      controller.abort();
      const result = await finish(running);
      expect(seen.errors, strategy).toEqual([]);
      expect(seen.results, strategy).toEqual([]);
      expect(result.primarySourceId, strategy).toBeNull();
    }
  });

  it("marks a stage whose predicate answers false as done, and runs one whose predicate throws", async () => {
    const { callbacks } = recorder();
    const result = await finish(
      runPipeline(
        context(),
        [
          stage("skipped", failing(1, "must not run"), { when: () => false }),
          stage("thrower", answering(1, [text("ran")]), {
            when: () => {
              throw new Error("bad predicate");
            },
          }),
        ],
        callbacks,
        options(),
      ),
    );
    expect(result.states.get("skipped")).toEqual({ status: "done", results: [], failure: null });
    expect(result.states.get("thrower")?.results).toEqual([text("ran")]);
  });

  it("logs the sources still loading every 5000 ms", async () => {
    const lines: Array<[string, Record<string, unknown>]> = [];
    const running = runPipeline(
      context(),
      [stage("slow", answering(12_000, [text("x")])), stage("quick", answering(1, [text("y")]))],
      recorder().callbacks,
      options({ log: (event, fields) => lines.push([event, fields]) }),
    );
    await finish(running);
    expect(lines).toEqual([
      ["translation.engine.progress.step", { stage: "provider-wait", loading: 1 }],
      ["translation.engine.progress.step", { stage: "provider-wait", loading: 1 }],
    ]);
  });
});

type StageRunLike = Parameters<typeof stage>[1];

describe("stage output", () => {
  it("publishes 50 plain text blocks within 80 ms twice: on the first and, whole, at the end", async () => {
    const { callbacks, seen } = recorder();
    const words = Array.from({ length: 50 }, (_v, i) => `w${i} `);
    const run: StageRunLike = async function* () {
      for (const word of words) {
        yield text(word);
        await sleep(1.6);
      }
    };
    const result = await finish(runPipeline(context(), [stage("s", run)], callbacks, options()));
    expect(seen.results).toEqual([
      ["s", text("w0 ")],
      ["s", text(words.join(""))],
    ]);
    expect(result.states.get("s")?.results).toEqual([text(words.join(""))]);
  });

  it("applies and publishes each streamed delta of an extension as an append", async () => {
    const deltas = ["Bon", "jour", " le monde"];
    const runner = {
      async *streamCapabilityInstance(): AsyncGenerator<CapabilityStreamItem, SuccessTerminal, void> {
        for (const delta of deltas) {
          await sleep(1);
          yield {
            kind: "delta",
            value: { kind: "result-delta", valueType: "text", item: { type: "text", text: delta } },
          };
        }
        return {
          kind: "success",
          completion: { message: "model finished", level: "info" },
          translationCompleteness: "possibly-incomplete",
        };
      },
    } as unknown as CapabilityRunner;
    const { callbacks, seen } = recorder(true);
    const completeness: string[] = [];
    callbacks.onTranslationCompleteness = (_id, value) => completeness.push(value);
    const run = processStageRun(runner, { refKey: "r", capabilityId: "translate", capabilityInstance: {} });
    await finish(runPipeline(context(), [stage("llm", run)], callbacks, options()));
    expect(seen.updates.map(([, op]) => [op.operation, op.item.text])).toEqual([
      ["append", "Bon"],
      ["append", "Bonjour"],
      ["append", "Bonjour le monde"],
    ]);
    expect(seen.feedback).toEqual([["llm", { message: "model finished", level: "info" }]]);
    expect(completeness).toEqual(["possibly-incomplete"]);
  });

  it("shows unknown output as plain text that is never usable, and keeps only web audio", async () => {
    const { callbacks, seen } = recorder();
    const result = await finish(
      runPipeline(
        context(),
        [
          stage("object", answering(1, [{ title: "A", summary: "B" }])),
          stage("list", answering(1, [[" x ", "x", 3]])),
          stage("bare", answering(1, [42])),
          stage(
            "audio",
            answering(1, [
              {
                type: "phonetics",
                items: [
                  { region: "us", ipa: "a", audio: { kind: "url", url: "https://a.example/a.mp3", secret: 1 } },
                  { region: "uk", ipa: "b", audio: { kind: "url", url: "file:///C:/x.wav" } },
                ],
              },
            ]),
          ),
        ],
        callbacks,
        options(),
      ),
    );
    expect(result.states.get("object")).toMatchObject({
      status: "done",
      results: [{ type: "custom-text", label: fallbackLabel, items: ["A\nB"] }],
    });
    expect(result.states.get("object")?.results[0].labelParams).toBeUndefined();
    expect(result.states.get("list")?.results).toEqual([
      { type: "custom-text", label: fallbackLabel, items: ["x"], labelParams: { type: "array" } },
    ]);
    expect(result.states.get("bare")?.results).toEqual([
      { type: "custom-text", label: "translation.unsupportedExtensionOutputItem", items: [] },
    ]);
    expect(result.primarySourceId).toBe("audio");
    expect(result.states.get("audio")?.results[0].items).toEqual([
      { region: "us", ipa: "a", audio: { kind: "url", url: "https://a.example/a.mp3" } },
      { region: "uk", ipa: "b" },
    ]);
    expect(seen.feedback).toEqual([["audio", { message: "translation.invalidExtensionOutput", level: "warning" }]]);
  });

  it("keeps usable blocks as partial when a failure follows them", async () => {
    const run: StageRunLike = async function* () {
      yield text("half");
      await sleep(1);
      throw new Error("connection reset");
    };
    const { callbacks } = recorder();
    const result = await finish(
      runPipeline(context(), [stage("p", run), stage("e", failing(1, "boom"))], callbacks, options()),
    );
    expect(result.states.get("p")).toMatchObject({
      status: "partial",
      results: [text("half")],
      failure: { message: "connection reset" },
    });
    expect(result.states.get("e")).toMatchObject({ status: "error", results: [] });
  });

  it("normalises thrown errors and cleans their details", () => {
    const cases = [
      {
        error: new Error('Extension x requires "network" permission to call http.request'),
        message: "extensions.error.networkPermissionMissing",
        code: "EXTENSION_NETWORK_PERMISSION_MISSING",
      },
      {
        error: Object.assign(new Error("blocked"), { kind: "NetworkPermissionBlocked" }),
        message: "extensions.error.networkHostBlocked",
        code: "EXTENSION_NETWORK_HOST_BLOCKED",
      },
      {
        error: new Error("Extension is not allowed to request host 10.0.0.1"),
        message: "extensions.error.networkHostBlocked",
        code: "EXTENSION_NETWORK_HOST_BLOCKED",
      },
      { error: new Error("HTTP 500"), message: "HTTP 500", code: "TRANSLATION_SOURCE_EXECUTION_FAILED" },
    ];
    for (const c of cases) {
      expect(normalizeThrownFailure(c.error)).toMatchObject({ message: c.message, diagnostics: { code: c.code } });
    }
    expect(cleanFailureDetails("TypeError: bad thing\n    at run (x.js:1:2)\nTypeError: bad thing\nmore", "msg")).toBe(
      "bad thing\nmore",
    );
    expect(cleanFailureDetails('{"kind":"http","message":"rate limited"}', "msg")).toBe("rate limited");
    expect(cleanFailureDetails("Error: msg", "msg")).toBeUndefined();
  });
});

describe("usage limits in a run", () => {
  it("counts a source that reached done and filters it once the limit is reached", async () => {
    const values = new Map<string, unknown>();
    const usage = new UsageRecorder({ get: async (k) => values.get(k), set: async (k, v) => void values.set(k, v) });
    const limited = () =>
      stage("limited", answering(1, [text("ok")]), {
        conditions: { usageLimits: [{ id: "daily", max: 1, windowMode: "bucket", windowValue: 1, windowUnit: "day" }] },
      });
    const first = await finish(runPipeline(context(), [limited()], recorder().callbacks, options({ usage })));
    expect(first.primarySourceId).toBe("limited");
    const second = await finish(runPipeline(context(), [limited()], recorder().callbacks, options({ usage })));
    expect(second.filtered).toEqual([
      expect.objectContaining({ id: "limited", reason: "condition", conditionField: "usageLimits" }),
    ]);
  });

  it("filters by declared languages, naming an unsupported source", async () => {
    const result = await finish(
      runPipeline(
        context(),
        [
          stage("ja-only", answering(1, [text("x")]), { languages: { source: ["ja"], target: ["zh"] } }),
          stage("any", answering(1, [text("x")]), { languages: [] }),
          stage("zh-variants", answering(1, [text("x")]), { languages: { target: ["zh"] } }),
        ],
        recorder().callbacks,
        options(),
      ),
    );
    expect(result.filtered).toEqual([
      expect.objectContaining({ id: "ja-only", reason: "language", unsupportedSourceLang: "en" }),
    ]);
    expect([...result.states.keys()].sort()).toEqual(["any", "zh-variants"]);
  });
});

describe("the run's sources", () => {
  it.each([
    {
      strategy: "fallback" as const,
      cached: ["cached"],
      // The filtered stage is passed over; the next one's cache lookup comes before the sources are told.
      timeline: [
        "filtered:ja-only",
        "lookup:cached",
        "hit:cached",
        "ready:cached,b",
        "cached:loading",
        "result:cached",
        "cached:done",
      ],
    },
    {
      strategy: "all" as const,
      cached: ["cached"],
      // Every candidate is looked up before the sources are told; the hit is shown, not run.
      timeline: [
        "lookup:cached",
        "lookup:b",
        "lookup:ja-only",
        "hit:cached",
        "filtered:ja-only",
        "ready:cached,b",
        "cached:loading",
        "result:cached",
        "cached:done",
        "b:loading",
        "result:b",
        "b:done",
      ],
    },
    {
      strategy: "race" as const,
      cached: ["b"],
      // A usable cached result ends the race before anything runs.
      timeline: [
        "lookup:cached",
        "lookup:b",
        "lookup:ja-only",
        "hit:b",
        "filtered:ja-only",
        "ready:cached,b",
        "b:loading",
        "result:b",
        "b:done",
      ],
    },
    {
      strategy: "all" as const,
      cached: ["ja-only"],
      // A filtered stage with a cached result is rescued: listed after the others and shown.
      timeline: [
        "lookup:cached",
        "lookup:b",
        "lookup:ja-only",
        "hit:ja-only",
        "ready:cached,b,ja-only",
        "ja-only:loading",
        "result:ja-only",
        "ja-only:done",
        "cached:loading",
        "b:loading",
        "result:b",
        "b:done",
        "cached:error",
      ],
    },
  ])(
    "$strategy with $cached cached: are told once, without the filtered ones, before any source shows",
    async ({ strategy, cached, timeline }) => {
      const seen: string[] = [];
      const { callbacks } = recorder();
      callbacks.onStatus = (id, status) => seen.push(`${id}:${status}`);
      callbacks.onResult = (id) => seen.push(`result:${id}`);
      callbacks.onFiltered = (entries) => seen.push(...entries.map((entry) => `filtered:${entry.id}`));
      callbacks.onCacheHit = (id) => seen.push(`hit:${id}`);
      const runs: string[] = [];
      const ran =
        (id: string, inner: ReturnType<typeof answering>): ReturnType<typeof answering> =>
        (...args) => {
          runs.push(id);
          return inner(...args);
        };
      const result = await finish(
        runPipeline(
          context(),
          [
            stage("ja-only", ran("ja-only", answering(1, [text("x")])), { languages: { source: ["ja"] } }),
            stage("cached", ran("cached", failing(10, "not cached"))),
            stage("b", ran("b", answering(1, [text("b")]))),
          ],
          callbacks,
          options({
            strategy,
            lookupCachedResult: (s) => {
              seen.push(`lookup:${s.id}`);
              return cached.includes(s.id) ? { status: "done", results: [text("from history")], failure: null } : null;
            },
            onReady: (ids) => seen.push(`ready:${ids.join(",")}`),
          }),
        ),
      );
      expect(seen).toEqual(timeline);
      for (const id of cached) {
        expect(runs, id).not.toContain(id);
        expect(result.states.get(id), id).toMatchObject({ status: "done", fromHistory: true });
      }
      expect(result.filtered.map((entry) => entry.id)).toEqual(cached.includes("ja-only") ? [] : ["ja-only"]);
    },
  );

  it("goes on without hits when the cache lookup fails, and says so", async () => {
    for (const strategy of ["all", "race", "fallback"] as const) {
      const { callbacks, seen } = recorder();
      const lines: Array<[string, Record<string, unknown>]> = [];
      const result = await finish(
        runPipeline(context(), [stage("a", answering(1, [text("ran")]))], callbacks, {
          ...options({ strategy }),
          lookupCachedResult: () => Promise.reject(new Error("database is locked")),
          log: (line, fields) => lines.push([line, fields]),
        }),
      );
      expect(lines, strategy).toContainEqual([
        "translation.engine.cache.recovered",
        { stage: "pre-pipeline", cause: "Error: database is locked" },
      ]);
      expect(seen.results, strategy).toEqual([["a", text("ran")]]);
      expect(result.primarySourceId, strategy).toBe("a");
    }
  });
});

describe("the last check before the services", () => {
  it.each(["all", "race", "fallback"] as const)(
    "%s: a window gone before the first service is asked ends the run with no service called",
    async (strategy) => {
      const runs: string[] = [];
      const counted = (id: string) =>
        stage(id, (ctx, signal, reporter) => {
          runs.push(id);
          return answering(5, [text(id)])(ctx, signal, reporter);
        });
      const { callbacks } = recorder();
      let asked = 0;
      const ready: string[][] = [];
      const result = await finish(
        runPipeline(
          context(),
          [counted("a"), counted("b")],
          callbacks,
          options({
            strategy,
            beforeServices: async () => {
              asked += 1;
              return false;
            },
            onReady: (ids) => ready.push(ids),
          }),
        ),
      );
      expect(runs).toEqual([]);
      expect(ready).toEqual([]);
      expect(asked).toBe(1);
      expect(result.cancelled).toBe(true);
      expect(result.primarySourceId).toBeNull();
    },
  );

  it("asks once and then runs every source when the window is still there", async () => {
    const { callbacks } = recorder();
    let asked = 0;
    const result = await finish(
      runPipeline(
        context(),
        [stage("a", answering(5, [text("a")])), stage("b", answering(5, [text("b")]))],
        callbacks,
        options({ beforeServices: async () => ((asked += 1), true) }),
      ),
    );
    expect(asked).toBe(1);
    expect(result.cancelled).toBe(false);
    expect([...result.states.keys()].sort()).toEqual(["a", "b"]);
  });
});
