import { describe, expect, it, vi } from "vitest";
import { formatCapabilityRefKey } from "../../src/extensions/runtime/capabilityRef";
import { ExtensionRuntime } from "../../src/extensions/runtime/extensionRuntime";
import { DefaultSetStore, resolveDefaultSet, type DefaultSet, type Provider } from "../../src/translation/defaultSets";
import type { DerivedCache } from "../../src/core/derived_cache/derivedCache";
import { DetectionCache } from "../../src/translation/detectionCache";
import { runTranslationRequest, type TranslationPipelineDeps } from "../../src/translation/translationPipeline";
import { HistoryWriteQueue } from "../../src/history/historyWriteQueue";
import type { HistorySink } from "../../src/history/historySink";
import type { StreamEvent } from "../../src/translation/run/resultStream";
import { TranslationEngine, type EngineDeps } from "../../src/translation/run/translationEngine";
import type { TranslationWindowPort } from "../../src/translation/run/windowChecks";
import type { SourceState, Stage } from "../../src/translation/types";
import type { StreamScript } from "../extensions/runtime/fakeInstanceHost";
import { FakeInstanceHost } from "../extensions/runtime/fakeInstanceHost";
import { recorder } from "./pipelineHelpers";

const extensionId = "extension:official/velquist.sample";
const ref = (instance: string) =>
  formatCapabilityRefKey({
    ownerType: "service",
    ownerId: `${extensionId}#${instance}`,
    capabilityInstanceId: "translate",
  });
const provider = (instance: string, status = "ready"): Provider => ({
  capabilityInstanceRefKey: ref(instance),
  capability: "translation",
  input: "text",
  status,
  ref: { source: "service-capability", providerId: ref(instance) },
});
const elsProvider: Provider = {
  capabilityInstanceRefKey: "host:language-detection:windows-els",
  capability: "language-detection",
  input: "text",
  status: "ready",
  ref: { source: "host", providerId: "host:language-detection:windows-els" },
  name: "Windows",
};

async function setup(scripts: Record<string, StreamScript>, settings: Record<string, unknown>) {
  const hosts = new Map<string, FakeInstanceHost>();
  const runtime = new ExtensionRuntime({
    createInstanceHost: (init) => {
      const host = new FakeInstanceHost(init);
      const name = init.instanceId.split("#")[1];
      if (scripts[name]) host.script = scripts[name];
      hosts.set(name, host);
      return host;
    },
    hostInfo: { locale: "en", platform: "windows", version: "1.0.0" },
  });
  runtime.registerStaticExtension(
    extensionId,
    { capabilities: [{ id: "translate", kind: "translation", input: "text", output: "text" }] },
    "",
  );
  for (const name of Object.keys(scripts))
    await runtime.loadAndActivateInstance(extensionId, `${extensionId}#${name}`, { apiKey: name });
  const providers = [
    ...Object.keys(scripts).map((name) => provider(name)),
    provider("unconfigured", "missing-config"),
    elsProvider,
  ];
  const detectLanguage = vi.fn(async () => "de");
  const translationDefault: DefaultSet = { capability: "translation", strategy: "parallel", members: [] };
  const deps: TranslationPipelineDeps = {
    runner: runtime,
    now: () => Date.now(),
    readSetting: (key) => settings[key],
    settingsDefaults: {
      translation: translationDefault,
      languageDetection: {
        capability: "language-detection",
        strategy: "builtin",
        members: [{ capabilityInstanceRefKey: elsProvider.capabilityInstanceRefKey, enabled: true }],
      },
    },
    providers: () => providers,
    serviceInstance: (id) => ({ id, extensionId, enabled: true, name: id.split("#")[1] }),
    isOnline: () => true,
    platform: "windows",
    detectionCache: new DetectionCache({ cache: null, now: () => 0 }),
    detectLanguage,
    detectionCapability: () => null,
    hostOf: (id) => runtime.getInstanceHost(id),
    entriesOf: (id) => [
      {
        refKey: formatCapabilityRefKey({ ownerType: "service", ownerId: id, capabilityInstanceId: "translate" }),
        capabilityId: "translate",
        kind: "translation",
        displayName: "Translate",
        capabilityInstance: {},
        configReady: true,
        // A service that only takes French.
        ...(id.endsWith("#fr") ? { languages: { source: ["fr"] } } : {}),
      },
    ],
    runtimeConfigOf: () => ({ region: "eu" }),
    pushConfig: (id, config) => runtime.updateInstanceConfig(id, config),
  };
  return { runtime, hosts, deps, detectLanguage };
}

const deltas = (...parts: string[]): StreamScript =>
  async function* () {
    for (const part of parts) yield { kind: "delta", value: part };
    return undefined;
  };

describe("a translation request through the runtime manager", () => {
  it("selects the default set, detects the source, and streams every source", async () => {
    const { hosts, deps, detectLanguage } = await setup(
      { a: deltas("Hal", "lo"), b: deltas("Hi") },
      {
        "translation.defaultSet": {
          capability: "translation",
          strategy: "parallel",
          members: [
            { capabilityInstanceRefKey: ref("a"), enabled: true },
            { capabilityInstanceRefKey: ref("gone"), enabled: true },
            { capabilityInstanceRefKey: ref("b"), enabled: true },
            { capabilityInstanceRefKey: ref("off"), enabled: false },
            { capabilityInstanceRefKey: ref("unconfigured"), enabled: true },
          ],
        },
      },
    );
    const { callbacks } = recorder();
    const result = await runTranslationRequest(
      { text: "Guten Morgen", sourceLang: null, targetLang: "en", correlationId: "1" },
      new AbortController().signal,
      deps,
      callbacks,
    );
    expect(detectLanguage).toHaveBeenCalledWith("Guten Morgen");
    expect(result.languages).toMatchObject({ sourceLang: "de", detectedBy: "Windows" });
    expect(result.states.get(ref("a"))?.results).toEqual([{ type: "text", text: "Hallo" }]);
    expect(result.states.get(ref("b"))?.results).toEqual([{ type: "text", text: "Hi" }]);
    expect(result.primarySourceId).toBe(ref("a"));
    expect(result.skipped.map((entry) => entry.reason)).toEqual(["missing-provider", "disabled", "missing-config"]);
    const input = hosts.get("a")!.calls[0].params.input as Record<string, unknown>;
    expect(input.translation).toMatchObject({
      text: "Guten Morgen",
      sourceLang: "de",
      targetLang: "en",
      wordCount: 2,
      isSingleWord: false,
    });
    expect(hosts.get("a")!.configs).toEqual([{ region: "eu" }]);
  });

  it("runs explicit refKeys in their order with the fallback strategy", async () => {
    const { hosts, deps } = await setup({ a: deltas("from a"), b: deltas("from b") }, {});
    const { callbacks } = recorder();
    const result = await runTranslationRequest(
      {
        text: "x",
        sourceLang: "en",
        targetLang: "de",
        correlationId: "2",
        capabilityInstanceRefKeys: [ref("b"), ref("a")],
        strategy: "fallback",
      },
      new AbortController().signal,
      deps,
      callbacks,
    );
    expect(result.primarySourceId).toBe(ref("b"));
    expect(hosts.get("a")!.calls.filter((call) => call.method === "capability.run")).toHaveLength(0);
  });

  it("hands the extension its languages in BCP 47 case", async () => {
    const { hosts, deps } = await setup({ a: deltas("x") }, {});
    const cases = [
      { sourceLang: "zh-hans", targetLang: "en-us", expected: { sourceLang: "zh-Hans", targetLang: "en-US" } },
      { sourceLang: "en", targetLang: "zh-Hant", expected: { sourceLang: "en", targetLang: "zh-Hant" } },
    ];
    for (const [index, c] of cases.entries()) {
      await runTranslationRequest(
        {
          text: "x",
          sourceLang: c.sourceLang,
          targetLang: c.targetLang,
          correlationId: `case-${index}`,
          capabilityInstanceRefKeys: [ref("a")],
        },
        new AbortController().signal,
        deps,
        recorder().callbacks,
      );
      const runs = hosts.get("a")!.calls.filter((call) => call.method === "capability.run");
      const input = runs[runs.length - 1]!.params.input as { translation: Record<string, unknown> };
      expect(input.translation).toMatchObject(c.expected);
    }
  });

  it("selects nothing with skipDefaultRouting and refuses an unknown stored strategy", async () => {
    const { deps } = await setup(
      { a: deltas("x") },
      {
        "translation.defaultSet": {
          capability: "translation",
          strategy: "sometimes",
          members: [{ capabilityInstanceRefKey: ref("a"), enabled: true }],
        },
      },
    );
    await expect(
      runTranslationRequest(
        { text: "x", sourceLang: "en", targetLang: "de", correlationId: "3" },
        new AbortController().signal,
        deps,
        recorder().callbacks,
      ),
    ).rejects.toThrow("translation.invalidDefaultSetStrategy");
    const none = await runTranslationRequest(
      { text: "x", sourceLang: "en", targetLang: "de", correlationId: "4", skipDefaultRouting: true, strategy: "all" },
      new AbortController().signal,
      deps,
      recorder().callbacks,
    );
    expect(none.states.size).toBe(0);
  });
});

describe("default sets", () => {
  it("rebuilds a set whose members all went away from the default and the ready providers", () => {
    const settingsDefault: DefaultSet = {
      capability: "translation",
      strategy: "parallel",
      members: [{ capabilityInstanceRefKey: ref("builtin"), enabled: true, displayMode: "expanded" }],
    };
    const providers = [provider("a"), provider("b", "missing-config"), provider("c", "loading")];
    const stored = {
      capability: "translation",
      strategy: "fallback",
      members: [{ capabilityInstanceRefKey: ref("gone"), enabled: true }],
    };
    expect(resolveDefaultSet(stored, settingsDefault, providers, "translation")).toEqual({
      capability: "translation",
      strategy: "fallback",
      members: [
        { capabilityInstanceRefKey: ref("builtin"), enabled: true, displayMode: "expanded" },
        { capabilityInstanceRefKey: ref("a"), enabled: true, displayMode: "expanded" },
        { capabilityInstanceRefKey: ref("b"), enabled: true, displayMode: "expanded" },
      ],
    });
    const liveDefault: DefaultSet = {
      capability: "translation",
      strategy: "parallel",
      members: [{ capabilityInstanceRefKey: ref("a"), enabled: true }],
    };
    expect(resolveDefaultSet({ capability: "ocr", members: [] }, liveDefault, providers, "translation")).toBe(
      liveDefault,
    );
  });

  it("queues edits so that concurrent ones all land", async () => {
    const values = new Map<string, unknown>();
    const settings = {
      get: async (key: string) => structuredClone(values.get(key)),
      set: async (key: string, value: unknown) => {
        await Promise.resolve();
        values.set(key, structuredClone(value));
      },
    };
    const empty = (capability: DefaultSet["capability"]): DefaultSet => ({
      capability,
      strategy: capability === "translation" ? "parallel" : "none",
      members: [],
    });
    const store = new DefaultSetStore(settings, {
      translation: empty("translation"),
      ocr: empty("ocr"),
      "language-detection": empty("language-detection"),
    });
    const [first, second] = await Promise.all([
      store.appendMembers("translation", [{ capabilityInstanceRefKey: ref("a"), enabled: true }]),
      store.appendMembers("translation", [
        { capabilityInstanceRefKey: ref("a"), enabled: true },
        { capabilityInstanceRefKey: ref("b"), enabled: true },
      ]),
    ]);
    expect(first).toEqual([ref("a")]);
    expect(second).toEqual([ref("b")]);
    await store.removeServiceInstance("translation", `${extensionId}#a`);
    expect(await store.readMembers("translation")).toEqual([
      { capabilityInstanceRefKey: ref("b"), enabled: true, displayMode: "expanded" },
    ]);
    await store.chooseDetectionEngine(ref("b"), []);
    expect(values.get("languageDetection.defaultSet")).toEqual({
      capability: "language-detection",
      strategy: "provider",
      members: [{ capabilityInstanceRefKey: ref("b"), enabled: true }],
    });
  });

  it("stores the detected language once a service has answered, or once a run without one ended", async () => {
    const writes: string[] = [];
    const cache = {
      readDerivedCacheEntry: async () => null,
      writeDerivedCacheEntry: async (entry: { cacheKey: string }) => {
        writes.push(entry.cacheKey);
        return true;
      },
    } as unknown as DerivedCache;
    const failing: StreamScript = async function* () {
      yield* [];
      throw new Error("no answer");
    };
    const cases = [
      { name: "answering", script: deltas("Hallo"), refKey: ref("a"), writesAtCall: 0 },
      { name: "failing", script: failing, refKey: ref("a"), writesAtCall: 0 },
      // The source is not there: no service runs, the run ends at once.
      { name: "no service", script: deltas("Hallo"), refKey: ref("gone"), writesAtCall: undefined },
    ];
    for (const { name, script, refKey, writesAtCall } of cases) {
      writes.length = 0;
      let writesWhenCalled: number | undefined;
      const { deps } = await setup(
        {
          a: async function* (params, options) {
            writesWhenCalled = writes.length;
            return yield* script(params, options);
          },
        },
        {},
      );
      deps.detectionCache = new DetectionCache({ cache, now: () => 0 });
      const { callbacks } = recorder();
      // The writes made by the time the page hears the service's first answer.
      let writesAtAnswer: number | undefined;
      const onStatus = callbacks.onStatus.bind(callbacks);
      const onResult = callbacks.onResult.bind(callbacks);
      callbacks.onStatus = (id, status) => {
        if (status !== "loading" && writesWhenCalled !== undefined) writesAtAnswer ??= writes.length;
        onStatus(id, status);
      };
      callbacks.onResult = (id, block) => {
        writesAtAnswer ??= writes.length;
        onResult(id, block);
      };
      await runTranslationRequest(
        {
          text: `Guten Morgen ${name}`,
          sourceLang: null,
          targetLang: "en",
          correlationId: name,
          capabilityInstanceRefKeys: [refKey],
        },
        new AbortController().signal,
        deps,
        callbacks,
      );
      expect(writesWhenCalled, name).toBe(writesAtCall);
      expect(writesAtAnswer, name).toBe(writesAtCall);
      expect(writes, name).toHaveLength(1);
    }
  });
});

// An engine over the real pipeline, the way the main window wires it: the
// lookup answers the given sources from the history, or, with a history
// sink, is the engine's own (none when the request does not reuse history).
function engineOver(
  deps: TranslationPipelineDeps,
  cachedIds: string[],
  window?: TranslationWindowPort,
  history?: { sink: HistorySink; lines: Array<[string, Record<string, unknown> | undefined]> },
) {
  const events: StreamEvent[] = [];
  const run: EngineDeps["run"] = async (request, signal, callbacks, lookupCached) => {
    const fromList = (stage: Stage): SourceState | null =>
      cachedIds.includes(stage.id)
        ? { status: "done", results: [{ type: "text", text: "from history" }], failure: null }
        : null;
    const lookup = history ? (lookupCached ? (stage: Stage) => lookupCached(stage.id) : undefined) : fromList;
    const result = await runTranslationRequest(
      {
        text: request.text,
        sourceLang: request.sourceLang,
        targetLang: request.targetLang,
        capabilityInstanceRefKeys: request.capabilityInstanceRefKeys,
        skipDefaultRouting: true,
        strategy: request.strategy ?? "fallback",
        correlationId: request.correlationId,
      },
      signal,
      { ...deps, ...(lookup ? { lookupCachedResult: lookup } : {}) },
      {
        onStatus: callbacks.onStatus,
        onResult: (id, block) => callbacks.onResult(id, block as Record<string, unknown> & { type: string }, true),
        onError: callbacks.onError,
        onTranslationCompleteness: callbacks.onTranslationCompleteness,
        onLanguages: callbacks.onLanguages,
        onSkipped: callbacks.onSkipped,
        onFiltered: callbacks.onFiltered,
        onCacheHit: callbacks.onCacheHit,
        onReady: callbacks.onReady,
        ...(callbacks.checkpoint ? { checkpoint: callbacks.checkpoint } : {}),
      },
    );
    return { ...result, languageFiltered: result.filtered.length > 0 };
  };
  const engine = new TranslationEngine({
    run,
    describe: (id) => ({
      id,
      capabilityInstanceRefKey: id,
      serviceInstanceId: id,
      extensionId,
      capabilityId: "translate",
      name: id,
      capabilityDisplayName: "Translate",
      capabilityInstance: {},
    }),
    configHash: async () => "hash",
    history: history?.sink ?? null,
    sink: (event) => events.push(event),
    schedule: () => () => {},
    now: () => 0,
    log: (line, fields) => history?.lines.push([line, fields]),
    ...(window ? { window, logGiveUp: () => {} } : {}),
  });
  return { engine, events };
}

// A history whose database refuses every call.
function brokenHistory() {
  const lines: Array<[string, Record<string, unknown> | undefined]> = [];
  const refuse = () => Promise.reject(new Error("database is locked"));
  const db = { select: refuse, execute: refuse, executeTransaction: refuse };
  const sink: HistorySink = {
    db,
    queue: new HistoryWriteQueue({
      schedule: () => () => {},
      notify: () => {},
      translate: (key) => key,
      log: () => {},
    }),
    library: { db, setting: () => undefined },
    notifyAdded: () => {},
    log: (line, fields) => void lines.push([line, fields]),
  };
  return { sink, lines };
}

interface SentResult {
  name: string;
  fromHistory: unknown;
  result: unknown;
}
const resultsOf = (events: StreamEvent[], sourceId: string): SentResult[] =>
  events.flatMap((event): SentResult[] => {
    if (event.name === "translate:result" && event.payload.sourceId === sourceId)
      return [{ name: event.name, fromHistory: event.payload.fromHistory, result: event.payload.result }];
    if (event.name !== "translate:result-batch") return [];
    return (event.payload.results as Array<{ sourceId: string; result: unknown; fromHistory: boolean }>)
      .filter((item) => item.sourceId === sourceId)
      .map((item) => ({ name: event.name, fromHistory: item.fromHistory, result: item.result }));
  });

describe("the stream of a run over the pipeline", () => {
  it("opens after the languages and the cache lookup, naming the filtered, skipped and cached sources", async () => {
    const { deps } = await setup({ fr: deltas("Bonjour"), a: deltas("never"), b: deltas("never") }, {});
    const { engine, events } = engineOver(deps, [ref("a")]);
    const answer = await engine.translate({
      correlationId: "run-1",
      text: "Guten Morgen",
      sourceLang: null,
      targetLang: "en",
      capabilityInstanceRefKeys: [ref("fr"), ref("a"), ref("b"), ref("gone")],
      strategy: "fallback",
      skipShowTranslationWindow: true,
    });
    expect(answer.kind).toBe("completed");
    const names = events.map((event) => event.name);
    expect(names.filter((name) => name === "translate:init")).toHaveLength(1);
    // Nothing of a source goes out before the stream opens.
    expect(names.indexOf("translate:init")).toBe(0);
    const init = events[0]!.payload;
    expect(init).toMatchObject({
      sourceLang: "de",
      targetLang: "en",
      sourceIds: [ref("a"), ref("b")],
      filtered: [{ id: ref("fr"), reason: "language", unsupportedSourceLang: "de" }],
      skipped: [{ reason: "missing-provider", capabilityInstanceRefKeys: [ref("gone")] }],
      cacheHitIds: [ref("a")],
    });
    // The skipped source's reason and the cached result follow it.
    expect(events.slice(1).some((event) => JSON.stringify(event.payload).includes("missing-provider"))).toBe(true);
    expect(events.slice(1).some((event) => JSON.stringify(event.payload).includes("from history"))).toBe(true);
  });

  it("sends no init for a run given up while its languages were prepared", async () => {
    const { deps, detectLanguage } = await setup({ a: deltas("never") }, {});
    const visible = { now: true };
    detectLanguage.mockImplementation(async () => {
      visible.now = false;
      return "de";
    });
    const window: TranslationWindowPort = {
      state: async () => ({ visible: visible.now, focused: false, pinned: false }),
      lifecycle: async () => ({ version: 2, intent: visible.now ? "show" : "hide" }),
      show: async () => ({ version: 2, intent: "show" }),
      hide: async () => void (visible.now = false),
      hideIfLifecycleCurrent: async () => {},
    };
    const { engine, events } = engineOver(deps, [], window);
    const answer = await engine.translate({
      correlationId: "run-2",
      text: "Guten Morgen",
      sourceLang: null,
      targetLang: "en",
      capabilityInstanceRefKeys: [ref("a"), ref("gone")],
      existingShowState: { version: 2, intent: "show" },
      allowUnfocusedVisible: true,
    });
    expect(answer).toEqual({ kind: "cancelled" });
    expect(detectLanguage).toHaveBeenCalled();
    expect(events.map((event) => event.name)).toEqual(["translate:done"]);
  });
  it.each(["all", "race"] as const)(
    "%s: answers a cached source from the history without running it",
    async (strategy) => {
      const { hosts, deps } = await setup({ a: deltas("never"), b: deltas("Hello") }, {});
      const { engine, events } = engineOver(deps, [ref("a")]);
      const answer = await engine.translate({
        correlationId: `run-${strategy}`,
        text: "Guten Morgen",
        sourceLang: "de",
        targetLang: "en",
        capabilityInstanceRefKeys: [ref("a"), ref("b")],
        strategy,
        skipShowTranslationWindow: true,
      });
      expect(hosts.get("a")!.calls).toHaveLength(0);
      expect(events[0]).toMatchObject({ name: "translate:init", payload: { cacheHitIds: [ref("a")] } });
      expect(resultsOf(events, ref("a"))).toEqual([
        { name: "translate:result", fromHistory: true, result: { type: "text", text: "from history" } },
      ]);
      expect(events).toContainEqual(
        expect.objectContaining({
          name: "translate:status",
          payload: expect.objectContaining({ sourceId: ref("a"), status: "done" }),
        }),
      );
      expect(answer).toMatchObject({ kind: "completed", primarySourceId: ref("a") });
      if (answer.kind !== "completed") return;
      expect(answer.sources[ref("a")]).toMatchObject({ status: "done", fromHistory: true });
      if (strategy === "race") {
        // A usable cached result ends the race: the other source never runs.
        expect(hosts.get("b")!.calls).toHaveLength(0);
        expect(answer.sources[ref("b")]).toBeUndefined();
      } else {
        expect(resultsOf(events, ref("b")).map((item) => item.fromHistory)).toContain(false);
        expect(answer.sources[ref("b")]).toMatchObject({ status: "done", results: [{ type: "text", text: "Hello" }] });
      }
    },
  );

  it("rescues a source left out for the detected language that has a cached result", async () => {
    const { hosts, deps } = await setup({ fr: deltas("never"), a: deltas("Hello") }, {});
    const { engine, events } = engineOver(deps, [ref("fr")]);
    const answer = await engine.translate({
      correlationId: "run-rescue",
      text: "Guten Morgen",
      sourceLang: null,
      targetLang: "en",
      capabilityInstanceRefKeys: [ref("fr"), ref("a")],
      strategy: "all",
      skipShowTranslationWindow: true,
    });
    expect(events[0]).toMatchObject({
      name: "translate:init",
      payload: { sourceLang: "de", sourceIds: [ref("a"), ref("fr")], filtered: [], cacheHitIds: [ref("fr")] },
    });
    expect(hosts.get("fr")!.calls).toHaveLength(0);
    expect(resultsOf(events, ref("fr"))).toEqual([
      { name: "translate:result", fromHistory: true, result: { type: "text", text: "from history" } },
    ]);
    expect(answer).toMatchObject({ kind: "completed", primarySourceId: ref("a") });
  });

  it("looks the sources up only when the request reuses history without a refresh; a failed lookup is said and the run goes on", async () => {
    const cases = [
      { name: "reuse on", reuseHistory: true, forceRefresh: false, looked: true },
      { name: "reuse off", reuseHistory: false, forceRefresh: false, looked: false },
      { name: "refresh", reuseHistory: true, forceRefresh: true, looked: false },
    ];
    for (const c of cases) {
      const { hosts, deps } = await setup({ a: deltas("Hello") }, {});
      const history = brokenHistory();
      const { engine, events } = engineOver(deps, [], undefined, history);
      const answer = await engine.translate({
        correlationId: `run-${c.name}`,
        text: "Guten Morgen",
        sourceLang: "de",
        targetLang: "en",
        capabilityInstanceRefKeys: [ref("a")],
        strategy: "all",
        reuseHistory: c.reuseHistory,
        forceRefresh: c.forceRefresh,
        skipShowTranslationWindow: true,
      });
      const recovered = history.lines.filter(([line]) => line === "translation.engine.cache.recovered");
      expect(recovered, c.name).toEqual(
        c.looked ? [["translation.engine.cache.recovered", expect.objectContaining({ stage: "pre-pipeline" })]] : [],
      );
      expect(hosts.get("a")!.calls, c.name).toHaveLength(1);
      expect(resultsOf(events, ref("a")), c.name).toEqual([
        { name: "translate:result-batch", fromHistory: false, result: { type: "text", text: "Hello" } },
      ]);
      expect(answer, c.name).toMatchObject({ kind: "completed", primarySourceId: ref("a") });
    }
  });
});
