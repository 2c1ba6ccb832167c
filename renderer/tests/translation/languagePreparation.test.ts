import { describe, expect, it, vi } from "vitest";
import { createDerivedCache } from "../../src/core/derived_cache/derivedCache";
import { DetectionCache, detectionCacheKey } from "../../src/translation/detectionCache";
import type { Provider } from "../../src/translation/defaultSets";
import {
  prepareLanguages,
  type DetectionCapability,
  type LanguagePreparationDeps,
} from "../../src/translation/languagePreparation";
import { buildTranslationContext } from "../../src/translation/translationContext";
import type {
  CapabilityRunner,
  CapabilityTerminal,
  LanguageDetectionPreparation,
} from "../../src/extensions/runtime/types";
import { openTestCacheDatabase } from "../derived_cache/sqlJsCacheDatabase";

const elsProvider: Provider = {
  capabilityInstanceRefKey: "host:language-detection:windows-els",
  capability: "language-detection",
  input: "text",
  status: "ready",
  ref: { source: "host", providerId: "host:language-detection:windows-els" },
  name: "Windows language detection",
};

async function derivedCache() {
  const test = await openTestCacheDatabase();
  return createDerivedCache({ open: async () => test.opened, logDegraded: () => {}, logRecovered: () => {} });
}

function request(
  text: string,
  overrides: { sourceLang?: string | null; targetLang?: string; alternate?: string } = {},
) {
  return buildTranslationContext(
    { text, sourceLang: overrides.sourceLang ?? null, targetLang: overrides.targetLang ?? "zh", correlationId: "c" },
    { alternateTargetLang: overrides.alternate, isOnline: true, signal: new AbortController().signal },
  );
}

async function deps(overrides: Partial<LanguagePreparationDeps> = {}): Promise<LanguagePreparationDeps> {
  return {
    engineId: "windows-els",
    providers: [elsProvider],
    platform: "windows",
    runner: {} as CapabilityRunner,
    detectionCache: new DetectionCache({ cache: await derivedCache(), now: () => 1_000 }),
    detectLanguage: vi.fn(async () => "en"),
    detectionCapability: () => null,
    now: () => 1_000,
    ...overrides,
  };
}

describe("language preparation", () => {
  it("keys detections by the SHA-256 of their identity", async () => {
    expect(await detectionCacheKey({ a: 1 })).toMatch(/^language-detection:[0-9a-f]{64}$/);
    expect(await detectionCacheKey({ a: 1 })).not.toBe(await detectionCacheKey({ a: 2 }));
  });

  it("calls the detector once for the same text, sequentially or at the same time", async () => {
    const detectLanguage = vi.fn(async () => " en ");
    const shared = await deps({ detectLanguage });
    const first = await prepareLanguages(request("Hello there"), shared);
    const second = await prepareLanguages(request("  Hello there "), shared);
    expect(detectLanguage).toHaveBeenCalledTimes(1);
    expect(first).toEqual({
      sourceLang: "en",
      targetLang: "zh",
      detectedLang: "en",
      detectedBy: "Windows language detection",
    });
    expect(second.detectedLang).toBe("en");

    let release!: (value: string) => void;
    let called!: () => void;
    const detectorCalled = new Promise<void>((resolve) => (called = resolve));
    const slow = vi.fn(() => {
      called();
      return new Promise<string>((resolve) => (release = resolve));
    });
    // A key without the thread-pool hash, so that everything before the detector is microtasks.
    const concurrent = await deps({ detectLanguage: slow });
    concurrent.detectionCache = new DetectionCache({
      cache: await derivedCache(),
      now: () => 1_000,
      keyOf: async (identity) => JSON.stringify(identity),
    });
    const answers = Promise.all([
      prepareLanguages(request("Bonjour"), concurrent),
      prepareLanguages(request("Bonjour"), concurrent),
    ]);
    await detectorCalled;
    await new Promise((resolve) => setImmediate(resolve));
    release("fr");
    expect((await answers).map((answer) => answer.sourceLang)).toEqual(["fr", "fr"]);
    expect(slow).toHaveBeenCalledTimes(1);
    expect(concurrent.detectionCache.runningCount()).toBe(0);
  });

  it("keeps a given source language and switches targets only after a detection", async () => {
    const cases = [
      {
        name: "given source",
        source: "en",
        target: "en",
        alternate: "zh",
        detected: "en",
        expected: { sourceLang: "en", targetLang: "en", detectedLang: null },
      },
      {
        name: "switch to alternate",
        source: null,
        target: "en",
        alternate: "zh",
        detected: "en",
        expected: { sourceLang: "en", targetLang: "zh", detectedLang: "en", smartSwitchTarget: "zh" },
      },
      {
        name: "alternate equals source",
        source: null,
        target: "en",
        alternate: "en",
        detected: "en",
        expected: { sourceLang: "en", targetLang: "en", detectedLang: "en" },
      },
      {
        name: "undetermined",
        source: null,
        target: "en",
        alternate: "zh",
        detected: "und",
        expected: { sourceLang: null, targetLang: "en", detectedLang: null },
      },
    ];
    for (const c of cases) {
      const detectLanguage = vi.fn(async () => c.detected);
      const context = request(`text for ${c.name}`, {
        sourceLang: c.source,
        targetLang: c.target,
        alternate: c.alternate,
      });
      const result = await prepareLanguages(context, await deps({ detectLanguage }));
      expect(result, c.name).toMatchObject(c.expected);
      // Only a switch is announced.
      if (!("smartSwitchTarget" in c.expected)) expect(result.smartSwitchTarget, c.name).toBeUndefined();
      expect(detectLanguage, c.name).toHaveBeenCalledTimes(c.source ? 0 : 1);
    }
  });

  it("detects through a capability keyed by its prepared configuration, and reports failures", async () => {
    const runs: string[] = [];
    let configHash = "hash-1";
    const runner = {
      async prepareLanguageDetectionInvocation(req: {
        capabilityInstance?: Record<string, unknown>;
      }): Promise<LanguageDetectionPreparation> {
        return {
          cacheIdentity: {
            serviceConfig: { model: "m" },
            capabilityConfig: req.capabilityInstance ?? {},
            host: { locale: "en", platform: "windows", version: "1.0.0" },
          },
          run: async (): Promise<CapabilityTerminal> => {
            runs.push(configHash);
            return {
              kind: "success",
              value: { kind: "value", type: "language-detection-result", value: { language: "de", confidence: 0.9 } },
            };
          },
        };
      },
    } as unknown as CapabilityRunner;
    const capability = (): DetectionCapability => ({
      refKey: "capability-ref:v1:service:x%23a:detect",
      extensionId: "x",
      capabilityId: "detect",
      templateId: "default",
      configHash,
      name: "Detector",
      enabled: true,
      configReady: true,
      instanceEnabled: true,
      kind: "language-detection",
      capabilityInstance: {},
    });
    const failures: string[] = [];
    const shared = await deps({
      engineId: "capability-ref:v1:service:x%23a:detect",
      runner,
      detectionCapability: capability,
      onLanguageDetectionFailure: (failure) => failures.push(failure.code),
    });
    expect(await prepareLanguages(request("Guten Tag"), shared)).toMatchObject({
      sourceLang: "de",
      detectedBy: "Detector",
      detectedAttribution: { extensionId: "x" },
    });
    await prepareLanguages(request("Guten Tag"), shared);
    expect(runs).toEqual(["hash-1"]);
    configHash = "hash-2";
    await prepareLanguages(request("Guten Tag"), shared);
    expect(runs).toEqual(["hash-1", "hash-2"]);

    const unavailable = await deps({
      engineId: "capability-ref:v1:service:gone%23a:detect",
      onLanguageDetectionFailure: (failure) => failures.push(failure.code),
    });
    expect((await prepareLanguages(request("Hallo"), unavailable)).sourceLang).toBeNull();
    const broken = await deps({
      detectLanguage: async () => {
        throw new Error("ELS failed");
      },
      onLanguageDetectionFailure: (failure) => failures.push(failure.code),
    });
    expect((await prepareLanguages(request("Hallo"), broken)).sourceLang).toBeNull();
    expect(failures).toEqual(["LANGUAGE_DETECTION_CAPABILITY_UNAVAILABLE", "LANGUAGE_DETECTION_EXECUTION_FAILED"]);
  });

  it("turns detection off when the detector's conditions fail", async () => {
    const runner = { prepareLanguageDetectionInvocation: vi.fn() } as unknown as CapabilityRunner;
    const shared = await deps({
      engineId: "capability-ref:v1:service:x%23a:detect",
      runner,
      detectionCapability: () => ({
        refKey: "capability-ref:v1:service:x%23a:detect",
        extensionId: "x",
        capabilityId: "detect",
        templateId: "t",
        name: "D",
        enabled: true,
        configReady: true,
        instanceEnabled: true,
        kind: "language-detection",
        capabilityInstance: {},
        conditions: { textLength: { max: 3 } },
      }),
    });
    expect(await prepareLanguages(request("longer than three"), shared)).toMatchObject({
      sourceLang: null,
      detectedLang: null,
    });
    expect(runner.prepareLanguageDetectionInvocation).not.toHaveBeenCalled();
  });
});
