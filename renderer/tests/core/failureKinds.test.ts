// A failure of a bus command reaches the person as the catalogue's words for
// its kind, in every shipped language; its own text only in developer mode.
import { afterEach, describe, expect, it } from "vitest";
import { CommandBus } from "../../src/core/bus/commandBus";
import {
  failureKindKeys,
  failureWords,
  KindedError,
  shownFailureFrom,
  shownFailureOf,
} from "../../src/core/failureKinds";
import { en } from "../../src/core/i18n/en";
import { ja } from "../../src/core/i18n/ja";
import { ko } from "../../src/core/i18n/ko";
import { setUiLanguage, t, uiLanguages } from "../../src/core/i18n/textCatalogue";
import { zhHans } from "../../src/core/i18n/zh-Hans";
import { zhHant } from "../../src/core/i18n/zh-Hant";
import {
  executionBusCommands,
  noServicesText,
  type ExecutionEngine,
} from "../../src/pages/translate/executionBusCommands";
import { MemoryBusNetwork } from "../support/memoryBus";

async function windows() {
  const network = new MemoryBusNetwork();
  const main = new CommandBus("main", network.transport("main"));
  const panel = new CommandBus("translation", network.transport("translation"));
  const throwing = (id: string, error: unknown) =>
    main.register({
      id,
      senders: ["translation"],
      run: () => {
        throw error;
      },
    });
  throwing("demo.badRequest", new KindedError("bad-request", "demo.badRequest needs a text"));
  throwing("demo.plain", new Error("database is locked"));
  throwing("demo.key", new Error("translation.invalidDefaultSetStrategy"));
  main.register({ id: "demo.slow", senders: ["translation"], run: () => new Promise(() => undefined) });
  main.register({ id: "demo.mainOnly", senders: [], run: () => null });
  // The real engine commands with no service set up.
  main.registerAll(
    executionBusCommands({
      // The run is refused before the engine is asked.
      engine: () => ({}) as ExecutionEngine,
      defaultRouting: async () => ({ refKeys: [], oneAfterAnother: false }),
      reuseHistory: () => false,
    }),
  );
  await Promise.all([main.connect(), panel.connect()]);
  return { main, panel };
}

const catalogues = { en, "zh-Hans": zhHans, "zh-Hant": zhHant, ja, ko } as const;

afterEach(() => setUiLanguage("en"));

describe("failure kinds", () => {
  it("carries each failure's kind from the window that met it to the one that asked", async () => {
    const { panel } = await windows();
    const cancelled = new AbortController();
    const cases = [
      {
        name: "no service set up",
        ask: () => panel.execute("translate.execution.start", { text: "Hello", targetLang: "fr" }),
        kind: "no-services",
        cause: noServicesText,
      },
      {
        name: "arguments refused",
        ask: () => panel.execute("demo.badRequest"),
        kind: "bad-request",
        cause: "demo.badRequest needs a text",
      },
      { name: "sender not on the list", ask: () => panel.execute("demo.mainOnly"), kind: "refused" },
      { name: "command nobody owns", ask: () => panel.execute("demo.nobody"), kind: "unavailable" },
      {
        name: "window not there",
        ask: () => panel.execute("demo.plain", {}, { target: "ocr" }),
        kind: "unavailable",
        cause: "logical window 'ocr' has no active WebView host",
      },
      { name: "no answer in time", ask: () => panel.execute("demo.slow", {}, { timeoutMs: 20 }), kind: "timed-out" },
      {
        name: "cancelled while waiting",
        ask: () => {
          const asked = panel.execute("demo.slow", {}, { signal: cancelled.signal });
          cancelled.abort();
          return asked;
        },
        kind: "cancelled",
      },
      {
        name: "any other fault",
        ask: () => panel.execute("demo.plain"),
        kind: "unexpected",
        cause: "database is locked",
      },
    ] as const;
    for (const testCase of cases) {
      const failure = await testCase.ask().then(
        () => null,
        (error: unknown) => shownFailureOf(error),
      );
      expect(failure?.kind, testCase.name).toBe(testCase.kind);
      if ("cause" in testCase) expect(failure?.cause, testCase.name).toBe(testCase.cause);
    }
  });

  it("words every kind in every shipped language, the raw cause only for a developer", async () => {
    for (const language of uiLanguages) {
      await setUiLanguage(language);
      const catalogue: Record<string, string | undefined> = catalogues[language];
      for (const [kind, key] of Object.entries(failureKindKeys)) {
        const failure = { kind: kind as keyof typeof failureKindKeys, cause: "no translation service is enabled" };
        const person = failureWords(failure, t, false);
        expect(person, `${language} ${kind}`).toEqual({ reason: catalogue[key], cause: null });
        if (language !== "en") expect(person.reason, `${language} ${kind}`).not.toBe(en[key]);
        expect(failureWords(failure, t, true).cause).toBe("no translation service is enabled");
      }
    }
  });

  it("takes an error whose text is the catalogue's key as the program's own words", async () => {
    const { panel } = await windows();
    const failure = await panel.execute("demo.key").then(
      () => null,
      (error: unknown) => shownFailureOf(error),
    );
    await setUiLanguage("zh-Hans");
    expect(failureWords(failure!, t, true)).toEqual({
      reason: zhHans["translation.invalidDefaultSetStrategy"],
      cause: null,
    });
  });

  it("reads a failure another window handed over with its run, and nothing else as one", () => {
    const cases: Array<[unknown, unknown]> = [
      [
        { kind: "timed-out", cause: "bus command x got no answer" },
        { kind: "timed-out", cause: "bus command x got no answer" },
      ],
      [{ kind: "no-services" }, { kind: "no-services", cause: "" }],
      [{ kind: "exploded", cause: "?" }, null],
      ["no translation service is enabled", null],
      [null, null],
    ];
    for (const [handed, read] of cases) expect(shownFailureFrom(handed), JSON.stringify(handed)).toEqual(read);
  });
});
