// The translation panel and the capsule run translations in the main window's
// engine over the bus, and hear the run's stream as notices addressed to them.
import { beforeEach, describe, expect, it } from "vitest";
import { CommandBus, refusedBusSenderText } from "../../src/core/bus/commandBus";
import { initCommandBus } from "../../src/core/bus/windowBus";
import {
  closeNeedsIdText,
  executionBusCommands,
  lookupContextText,
  lookupNeedsIdText,
  lookupNeedsTargetText,
  lookupNeedsWordsText,
  lookupRequestFrom,
  missingCorrelationIdText,
  missingProviderRefText,
  missingTargetText,
  missingTextText,
  noServicesText,
  providerRefRequestFrom,
  requestFrom,
  retryMissingTextText,
} from "../../src/pages/translate/executionBusCommands";
import { sendToOtherWindows } from "../../src/pages/translate/streamNotices";
import {
  attachLiveTranslation,
  cancelLiveTranslation,
  closeLivePresentation,
  retryLiveSource,
  startLiveTranslation,
  useLiveTranslation,
} from "../../src/shared/liveTranslation";
import {
  TranslationEngine,
  type EngineDeps,
  type RunCallbacks,
  type RunOutcome,
} from "../../src/translation/run/translationEngine";
import type { SourceDescription } from "../../src/translation/run/translationHistoryWriter";
import { MemoryBusNetwork } from "../support/memoryBus";

const source = (id: string): SourceDescription => ({
  id,
  capabilityInstanceRefKey: id,
  serviceInstanceId: `svc-${id}`,
  extensionId: "ext",
  capabilityId: "translate",
  name: `Service ${id}`,
  capabilityDisplayName: "Translate",
  capabilityInstance: {},
});

// A pipeline the test releases by hand.
function fakePipeline() {
  const runs: Array<{ callbacks: RunCallbacks; signal: AbortSignal; ids: string[]; finish: () => void }> = [];
  const run: EngineDeps["run"] = (request, signal, callbacks) =>
    new Promise<RunOutcome>((resolve, reject) => {
      signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      callbacks.onReady?.(request.capabilityInstanceRefKeys);
      runs.push({
        callbacks,
        signal,
        ids: request.capabilityInstanceRefKeys,
        finish: () =>
          resolve({
            states: new Map(),
            completionOrder: request.capabilityInstanceRefKeys,
            primarySourceId: request.capabilityInstanceRefKeys[0] ?? null,
            cancelled: false,
          }),
      });
    });
  return { runs, run };
}

const settle = async () => {
  for (let i = 0; i < 40; i += 1) await new Promise<void>((done) => queueMicrotask(done));
};

function windows(defaultRefKeys: string[] = ["a", "b"], oneAfterAnother = false) {
  const network = new MemoryBusNetwork();
  // The main bus is this realm's window bus, as in the main window, so the engine's notices go through it.
  const main = initCommandBus("main", network.transport("main"));
  const panel = new CommandBus("translation", network.transport("translation"));
  const capsule = new CommandBus("capsule", network.transport("capsule"));
  const ocr = new CommandBus("ocr", network.transport("ocr"));
  const toolbar = new CommandBus("region-translation-toolbar", network.transport("region-translation-toolbar"));
  const pipeline = fakePipeline();
  const flushers: Array<() => void> = [];
  const engine = new TranslationEngine({
    run: pipeline.run,
    describe: source,
    configHash: async () => "hash",
    history: null,
    sink: sendToOtherWindows,
    schedule: (run) => {
      flushers.push(run);
      return () => {};
    },
    now: () => 0,
    log: () => {},
  });
  main.registerAll(
    executionBusCommands({
      engine: () => engine,
      defaultRouting: async () => ({ refKeys: defaultRefKeys, oneAfterAnother }),
      reuseHistory: () => false,
    }),
  );
  return {
    network,
    main,
    panel,
    capsule,
    ocr,
    toolbar,
    pipeline,
    engine,
    flush: () => flushers.splice(0).forEach((run) => run()),
  };
}

const noticesTo = (network: MemoryBusNetwork, target: string) =>
  network.sent
    .filter((sent) => sent.from === "main" && sent.target === target && sent.message.requestId === undefined)
    .map((sent) => sent.message.id);

describe("translation runs asked for by other windows", () => {
  beforeEach(() =>
    useLiveTranslation.setState({
      correlationId: null,
      text: "",
      sourceLang: null,
      targetLang: "",
      order: [],
      names: {},
      views: {},
      running: false,
      failure: null,
    }),
  );

  it("streams a panel's run back to the panel only, and the panel shows each service's text", async () => {
    const w = windows();
    await Promise.all([w.main.connect(), w.panel.connect(), w.capsule.connect()]);
    attachLiveTranslation(w.panel);
    const asked = startLiveTranslation(
      w.panel,
      { text: "Good morning", sourceLang: null, targetLang: "de" },
      () => "run-1",
    );
    await settle();
    const run = w.pipeline.runs[0]!;
    expect(run.ids).toEqual(["a", "b"]);
    run.callbacks.onResult("a", { type: "text", text: "Guten Morgen" }, true);
    run.callbacks.onStatus("a", "done");
    run.callbacks.onError("b", { message: "refused" });
    run.callbacks.onStatus("b", "error");
    w.flush();
    await settle();
    expect(useLiveTranslation.getState()).toMatchObject({
      running: true,
      order: ["a", "b"],
      names: { a: "Service a", b: "Service b" },
    });
    expect(useLiveTranslation.getState().views.a).toMatchObject({
      status: "done",
      blocks: [{ type: "text", text: "Guten Morgen" }],
    });
    expect(useLiveTranslation.getState().views.b).toMatchObject({ status: "error", failure: { message: "refused" } });
    run.finish();
    await asked;
    await settle();
    expect(useLiveTranslation.getState().running).toBe(false);
    expect(noticesTo(w.network, "translation")).toEqual([
      "translate:init",
      "translate:result-batch",
      "translate:status-batch",
      "translate:error",
      "translate:status-batch",
      "translate:done",
    ]);
    expect(noticesTo(w.network, "capsule")).toEqual([]);
  });

  it("tells the panel of a smart switch: the panel shows the language the run translates into", async () => {
    const w = windows();
    await Promise.all([w.main.connect(), w.panel.connect(), w.capsule.connect()]);
    attachLiveTranslation(w.panel);
    const asked = startLiveTranslation(w.panel, { text: "Bonjour", sourceLang: null, targetLang: "fr" }, () => "run-s");
    await settle();
    const run = w.pipeline.runs[0]!;
    run.callbacks.onLanguages!({
      sourceLang: "fr",
      targetLang: "en",
      detectedLang: "fr",
      detectedBy: "Detector",
      smartSwitchTarget: "en",
    });
    await settle();
    expect(useLiveTranslation.getState()).toMatchObject({ targetLang: "en", smartSwitchTarget: "en" });
    run.finish();
    await asked;
    expect(noticesTo(w.network, "translation")).toContain("translate:meta");
  });

  it("shows a default set that takes turns one service at a time: one never reached is never shown", async () => {
    const w = windows(["a", "b", "c"], true);
    await Promise.all([w.main.connect(), w.panel.connect()]);
    attachLiveTranslation(w.panel);
    const asked = startLiveTranslation(w.panel, { text: "Hello", sourceLang: null, targetLang: "fr" }, () => "run-f");
    await settle();
    const run = w.pipeline.runs[0]!;
    expect(run.ids).toEqual(["a", "b", "c"]);
    expect(useLiveTranslation.getState()).toMatchObject({ order: ["a"], names: { b: "Service b" } });
    run.callbacks.onStatus("a", "loading");
    run.callbacks.onError("a", { message: "refused" });
    run.callbacks.onStatus("a", "error");
    run.callbacks.onStatus("b", "loading");
    w.flush();
    await settle();
    expect(useLiveTranslation.getState().order).toEqual(["a", "b"]);
    expect(useLiveTranslation.getState().views.b).toMatchObject({ status: "loading" });
    run.callbacks.onResult("b", { type: "text", text: "Bonjour" }, true);
    run.callbacks.onStatus("b", "done");
    w.flush();
    run.finish();
    await asked;
    await settle();
    expect(useLiveTranslation.getState()).toMatchObject({ running: false, order: ["a", "b"] });
    expect(useLiveTranslation.getState().views.c).toBeUndefined();
    expect(useLiveTranslation.getState().views.b).toMatchObject({
      status: "done",
      blocks: [{ type: "text", text: "Bonjour" }],
    });
  });

  it("cancels the panel's run: the engine stops, the panel shows it cancelled and hears the last done", async () => {
    const w = windows(["a"]);
    await Promise.all([w.main.connect(), w.panel.connect(), w.toolbar.connect()]);
    attachLiveTranslation(w.panel);
    const asked = startLiveTranslation(w.panel, { text: "Hello", sourceLang: null, targetLang: "fr" }, () => "run-2");
    await settle();
    await cancelLiveTranslation(w.panel);
    await asked;
    await settle();
    expect(w.pipeline.runs[0]!.signal.aborted).toBe(true);
    expect(useLiveTranslation.getState()).toMatchObject({ running: false, views: { a: { status: "cancelled" } } });
    expect(noticesTo(w.network, "translation").at(-1)).toBe("translate:done");
    expect(w.engine.currentCorrelationId).toBeUndefined();
  });

  for (const c of [
    { previous: "still going", finishFirst: false, asked: ["translate.execution.cancel", "translate.execution.start"] },
    { previous: "ended", finishFirst: true, asked: ["translate.execution.start"] },
  ]) {
    it(`asks the main window for a new run after one ${c.previous}: the engine ends only a run still going`, async () => {
      const w = windows(["a"]);
      await Promise.all([w.main.connect(), w.panel.connect()]);
      attachLiveTranslation(w.panel);
      const first = startLiveTranslation(w.panel, { text: "Hello", sourceLang: null, targetLang: "fr" }, () => "run-7");
      await settle();
      if (c.finishFirst) {
        w.pipeline.runs[0]!.finish();
        await first;
        await settle();
      }
      const sentBefore = w.network.sent.length;
      const second = startLiveTranslation(w.panel, { text: "Bye", sourceLang: null, targetLang: "fr" }, () => "run-8");
      await settle();
      const asked = w.network.sent
        .slice(sentBefore)
        .filter((sent) => sent.from === "translation" && sent.message.requestId !== undefined)
        .map((sent) => sent.message.id);
      expect(asked).toEqual(c.asked);
      // An ended run gets no done notice of a cancel.
      const doneNotices = w.network.sent.filter(
        (sent) => sent.from === "main" && sent.message.id === "translate:done" && sent.message.requestId === undefined,
      ).length;
      expect(doneNotices).toBe(1);
      expect(w.pipeline.runs[0]!.signal.aborted).toBe(!c.finishFirst);
      w.pipeline.runs[1]!.finish();
      await Promise.all([first, second]);
      expect(useLiveTranslation.getState()).toMatchObject({ correlationId: "run-8", running: false });
    });
  }

  it("gives the running run's snapshot, and none once it ended", async () => {
    const w = windows(["a"]);
    await Promise.all([w.main.connect(), w.capsule.connect()]);
    const answer = w.capsule.execute<{ kind: string }>("translate.execution.start", {
      correlationId: "run-3",
      text: "Hi",
      targetLang: "ja",
      skipShowTranslationWindow: true,
    });
    await settle();
    expect(await w.capsule.execute("translate.execution.getSnapshot", { correlationId: "run-3" })).toMatchObject({
      correlationId: "run-3",
      text: "Hi",
      targetLang: "ja",
      sourceIds: ["a"],
      terminal: false,
    });
    expect(await w.capsule.execute("translate.execution.getSnapshot", { correlationId: "other" })).toBeNull();
    w.pipeline.runs[0]!.finish();
    expect((await answer).kind).toBe("completed");
    expect(await w.capsule.execute("translate.execution.getSnapshot", {})).toBeNull();
  });

  it("refuses a window that does not show translations", async () => {
    const w = windows();
    await Promise.all([w.main.connect(), w.toolbar.connect()]);
    await expect(w.toolbar.execute("translate.execution.start", { text: "x", targetLang: "de" })).rejects.toThrow(
      refusedBusSenderText("translate.execution.start", "region-translation-toolbar"),
    );
  });

  interface Case {
    name: string;
    sender: string;
    args: Record<string, unknown>;
    defaults?: string[];
    inTurns?: boolean;
    expected?: {
      eventTargets: string[];
      trigger: string;
      capabilityInstanceRefKeys: string[];
      defaultRouting?: boolean;
      strategy?: string;
      existingShowState?: unknown;
      allowUnfocusedVisible?: boolean;
      panelSessionId?: string;
    };
    error?: string;
  }
  const cases: Case[] = [
    {
      name: "panel, no targets named: the default set routes it, all at once",
      sender: "translation",
      args: { text: "x", targetLang: "de" },
      expected: {
        eventTargets: ["translation"],
        trigger: "keyboard",
        capabilityInstanceRefKeys: ["d"],
        defaultRouting: true,
        strategy: "all",
      },
    },
    {
      name: "a default set that takes turns runs as a fallback",
      sender: "capsule",
      args: { text: "x", targetLang: "de" },
      inTurns: true,
      expected: {
        eventTargets: ["translation", "capsule"],
        trigger: "mini-retranslate",
        capabilityInstanceRefKeys: ["d"],
        defaultRouting: true,
        strategy: "fallback",
      },
    },
    {
      name: "capsule without the window hears with the panel",
      sender: "capsule",
      args: { text: "x", targetLang: "de", skipShowTranslationWindow: true },
      expected: {
        eventTargets: ["translation", "capsule"],
        trigger: "mini-retranslate",
        capabilityInstanceRefKeys: ["d"],
      },
    },
    {
      name: "capsule showing the window still hears its run",
      sender: "capsule",
      args: { text: "x", targetLang: "de" },
      expected: {
        eventTargets: ["translation", "capsule"],
        trigger: "mini-retranslate",
        capabilityInstanceRefKeys: ["d"],
      },
    },
    {
      name: "targets outside the showing windows are dropped",
      sender: "translation",
      args: { text: "x", targetLang: "de", eventTargets: ["main", "region-translation-toolbar", "capsule"] },
      expected: { eventTargets: ["capsule", "translation"], trigger: "keyboard", capabilityInstanceRefKeys: ["d"] },
    },
    {
      name: "the OCR window hears its own run alone",
      sender: "ocr",
      args: { text: "x", targetLang: "de", eventTargets: ["ocr"] },
      expected: { eventTargets: ["ocr"], trigger: "keyboard", capabilityInstanceRefKeys: ["d"] },
    },
    {
      name: "named services win over the defaults",
      sender: "translation",
      args: { text: "x", targetLang: "de", capabilityInstanceRefKeys: ["n1", 7, "n2"], trigger: "clipboard" },
      expected: { eventTargets: ["translation"], trigger: "clipboard", capabilityInstanceRefKeys: ["n1", "n2"] },
    },
    {
      name: "the panel's own show travels with its run, reduced to its version and intent",
      sender: "translation",
      args: {
        text: "x",
        targetLang: "de",
        existingShowState: { version: 7, intent: "show", extra: "dropped" },
        allowUnfocusedVisible: true,
        panelSessionId: "s-1",
      },
      expected: {
        eventTargets: ["translation"],
        trigger: "keyboard",
        capabilityInstanceRefKeys: ["d"],
        existingShowState: { version: 7, intent: "show" },
        allowUnfocusedVisible: true,
        panelSessionId: "s-1",
      },
    },
    { name: "blank text", sender: "translation", args: { text: "  ", targetLang: "de" }, error: missingTextText },
    { name: "no target language", sender: "translation", args: { text: "x" }, error: missingTargetText },
    {
      name: "no service enabled",
      sender: "translation",
      args: { text: "x", targetLang: "de" },
      defaults: [],
      error: noServicesText,
    },
  ];
  for (const c of cases) {
    it(`builds the engine request: ${c.name}`, async () => {
      const execution = {
        engine: () => {
          throw new Error("unused");
        },
        defaultRouting: async () => ({ refKeys: c.defaults ?? ["d"], oneAfterAnother: c.inTurns === true }),
        reuseHistory: () => true,
      };
      const built = requestFrom(c.args, { sender: c.sender }, execution);
      if (c.error) await expect(built).rejects.toThrow(c.error);
      else {
        const request = await built;
        expect(request).toMatchObject({ ...c.expected, reuseHistory: true, text: c.args.text });
        if (c.expected?.existingShowState) expect(request.existingShowState).toEqual(c.expected.existingShowState);
        // Named services are the caller's own choice; anything else is the default set's.
        const named = Array.isArray(c.args.capabilityInstanceRefKeys);
        expect(request.defaultRouting).toBe(named ? undefined : true);
      }
    });
  }

  it("retries the source that failed: the panel shows its new text, the other source keeps its own", async () => {
    const w = windows();
    await Promise.all([w.main.connect(), w.panel.connect()]);
    attachLiveTranslation(w.panel);
    const asked = startLiveTranslation(
      w.panel,
      { text: "Good night", sourceLang: "en", targetLang: "de" },
      () => "run-5",
    );
    await settle();
    const run = w.pipeline.runs[0]!;
    run.callbacks.onResult("a", { type: "text", text: "Gute Nacht" }, true);
    run.callbacks.onStatus("a", "done");
    run.callbacks.onError("b", { message: "refused" });
    run.callbacks.onStatus("b", "error");
    run.finish();
    await asked;
    await settle();
    const retried = retryLiveSource(w.panel, "b");
    await settle();
    expect(useLiveTranslation.getState().views.b).toMatchObject({ status: "loading", failure: null });
    const rerun = w.pipeline.runs[1]!;
    expect(rerun.ids).toEqual(["b"]);
    rerun.callbacks.onResult("b", { type: "text", text: "Schlaf gut" }, true);
    rerun.callbacks.onStatus("b", "done");
    w.flush();
    rerun.finish();
    await retried;
    await settle();
    expect(useLiveTranslation.getState().views.b).toMatchObject({
      status: "done",
      failure: null,
      blocks: [{ type: "text", text: "Schlaf gut" }],
    });
    expect(useLiveTranslation.getState().views.a).toMatchObject({
      status: "done",
      blocks: [{ type: "text", text: "Gute Nacht" }],
    });
  });

  it("closes the panel's presentation: the running run ends and the card empties", async () => {
    const w = windows(["a"]);
    await Promise.all([w.main.connect(), w.panel.connect(), w.toolbar.connect()]);
    attachLiveTranslation(w.panel);
    const asked = startLiveTranslation(w.panel, { text: "Hello", sourceLang: null, targetLang: "fr" }, () => "run-6");
    await settle();
    await closeLivePresentation(w.panel);
    await asked;
    await settle();
    expect(w.pipeline.runs[0]!.signal.aborted).toBe(true);
    expect(useLiveTranslation.getState()).toMatchObject({ correlationId: null, order: [], running: false });
    await expect(w.panel.execute("translate.execution.closePresentation", {})).rejects.toThrow(closeNeedsIdText);
    expect(await w.panel.execute("translate.execution.closePresentation", { correlationId: "run-6" })).toEqual({
      closed: false,
    });
  });

  interface RetryCase {
    name: string;
    args: Record<string, unknown>;
    expected?: Record<string, unknown>;
    error?: string;
  }
  const retryCases: RetryCase[] = [
    {
      name: "the window's reuse setting when none is given",
      args: { text: "x", targetLang: "de", providerRef: "p", correlationId: "c" },
      expected: {
        providerRef: "p",
        correlationId: "c",
        reuseHistory: true,
        forceRefresh: false,
        sourceLang: null,
        eventTargets: ["translation"],
      },
    },
    {
      name: "an explicit refresh without reuse",
      args: {
        text: "x",
        sourceLang: "en",
        targetLang: "de",
        providerRef: "p",
        correlationId: "c",
        forceRefresh: true,
        reuseHistory: false,
        historyCardId: "card-1",
      },
      expected: { forceRefresh: true, reuseHistory: false, sourceLang: "en", historyCardId: "card-1" },
    },
    {
      name: "blank text",
      args: { text: " ", targetLang: "de", providerRef: "p", correlationId: "c" },
      error: retryMissingTextText,
    },
    { name: "no source", args: { text: "x", targetLang: "de", correlationId: "c" }, error: missingProviderRefText },
    { name: "no run", args: { text: "x", targetLang: "de", providerRef: "p" }, error: missingCorrelationIdText },
  ];
  for (const c of retryCases) {
    it(`builds the retry request: ${c.name}`, () => {
      const execution = {
        engine: () => {
          throw new Error("unused");
        },
        defaultRouting: async () => ({ refKeys: ["d"], oneAfterAnother: false }),
        reuseHistory: () => true,
      };
      const build = () => providerRefRequestFrom(c.args, { sender: "translation" }, execution);
      if (c.error) expect(build).toThrow(c.error);
      else expect(build()).toMatchObject(c.expected!);
    });
  }
});

describe("word lookups asked for by other windows", () => {
  const lookupCases: Array<{
    name: string;
    args: unknown;
    inTurns?: boolean;
    expected?: Record<string, unknown>;
    error?: string;
  }> = [
    {
      name: "words with a context, routed by the default set",
      args: { words: [" break ", "even"], context: " We break even. ", targetLang: "de", correlationId: "w" },
      expected: {
        words: ["break", "even"],
        context: "We break even.",
        capabilityInstanceRefKeys: ["d"],
        sourceLang: null,
        eventTargets: ["translation"],
        defaultRouting: true,
        strategy: "all",
      },
    },
    {
      name: "a default set that takes turns asks its services one after another",
      args: { words: ["cat"], targetLang: "fr", correlationId: "w" },
      inTurns: true,
      expected: { capabilityInstanceRefKeys: ["d"], defaultRouting: true, strategy: "fallback" },
    },
    {
      name: "named services",
      args: { words: ["cat"], targetLang: "fr", correlationId: "w", capabilityInstanceRefKeys: ["x"] },
      expected: { capabilityInstanceRefKeys: ["x"], reuseHistory: true },
    },
    { name: "no words", args: { words: [], targetLang: "de", correlationId: "w" }, error: lookupNeedsWordsText },
    {
      name: "a blank word",
      args: { words: ["a", " "], targetLang: "de", correlationId: "w" },
      error: lookupNeedsWordsText,
    },
    {
      name: "words as one text",
      args: { words: "cat", targetLang: "de", correlationId: "w" },
      error: lookupNeedsWordsText,
    },
    { name: "no target", args: { words: ["cat"], correlationId: "w" }, error: lookupNeedsTargetText },
    { name: "no id", args: { words: ["cat"], targetLang: "de" }, error: lookupNeedsIdText },
    {
      name: "a context that is no text",
      args: { words: ["cat"], targetLang: "de", correlationId: "w", context: 3 },
      error: lookupContextText,
    },
  ];
  for (const c of lookupCases) {
    it(`builds the lookup request: ${c.name}`, async () => {
      const execution = {
        engine: () => {
          throw new Error("unused");
        },
        defaultRouting: async () => ({ refKeys: ["d"], oneAfterAnother: c.inTurns === true }),
        reuseHistory: () => true,
      };
      const build = lookupRequestFrom(c.args, { sender: "translation" }, execution);
      if (c.error) await expect(build).rejects.toThrow(c.error);
      else expect(await build).toMatchObject(c.expected!);
    });
  }

  it("runs the panel's lookup in the main engine: the panel hears a lookup of the joined words", async () => {
    const w = windows(["a"]);
    await Promise.all([w.main.connect(), w.panel.connect(), w.toolbar.connect()]);
    attachLiveTranslation(w.panel);
    const asked = startLiveTranslation(
      w.panel,
      { text: "break even", sourceLang: null, targetLang: "de", lookup: { words: ["break", "even"] } },
      () => "look-1",
    );
    await settle();
    const run = w.pipeline.runs[0]!;
    run.callbacks.onResult("a", { type: "text", text: "die Gewinnschwelle erreichen" }, true);
    run.callbacks.onStatus("a", "done");
    w.flush();
    run.finish();
    await asked;
    await settle();
    const init = w.network.sent.find((sent) => sent.target === "translation" && sent.message.id === "translate:init");
    expect(init?.message.args).toMatchObject({ text: "break even", isWordLookup: true, correlationId: "look-1" });
    expect(useLiveTranslation.getState().views.a).toMatchObject({ status: "done" });
    await expect(
      w.toolbar.execute(
        "translate.engine.lookupWords",
        { words: ["x"], targetLang: "de", correlationId: "t" },
        { target: "main" },
      ),
    ).rejects.toThrow(refusedBusSenderText("translate.engine.lookupWords", "region-translation-toolbar"));
  });
});
