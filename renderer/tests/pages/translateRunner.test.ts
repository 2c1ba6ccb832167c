import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DerivedCache } from "../../src/core/derived_cache/derivedCache";
import type { ExtensionRuntime } from "../../src/extensions/runtime/extensionRuntime";
import { runForEngine } from "../../src/pages/translate/translateRunner";
import {
  expectMainExtensionRuntime,
  installMainExtensionRuntime,
  type MainExtensionRuntime,
} from "../../src/shared/mainExtensionRuntime";
import type { RunCallbacks } from "../../src/translation/run/translationEngine";

// A runtime with no extensions: a service asked for by name is reported
// skipped as the stages are built, which shows when the run took its first
// steps; its error follows once the languages are known.
const emptyRuntime = {
  runtime: { getExtensionMetadata: () => undefined, getInstanceHost: () => undefined } as unknown as ExtensionRuntime,
  derivedCache: null as unknown as DerivedCache,
  bootstrap: Promise.resolve({}),
} as unknown as MainExtensionRuntime;

const request = {
  correlationId: "run-1",
  text: "Hello",
  sourceLang: "en",
  targetLang: "fr",
  capabilityInstanceRefKeys: ["service:gone#translate"],
};

describe("the Translate section's run", () => {
  beforeEach(() => vi.stubGlobal("navigator", { onLine: true }));
  afterEach(() => vi.unstubAllGlobals());

  it("waits for a runtime still starting, and takes its first steps in the caller's turn once it is up", async () => {
    expectMainExtensionRuntime();
    // In this order: the window's runtime, once installed, stays.
    const cases = [
      { name: "runtime starting", installBefore: false, seenAtOnce: [] },
      { name: "runtime up", installBefore: true, seenAtOnce: ["skipped:service:gone#translate"] },
    ];
    for (const testCase of cases) {
      if (testCase.installBefore) installMainExtensionRuntime(emptyRuntime);
      const statuses: string[] = [];
      const callbacks: RunCallbacks = {
        onStatus: (id, status) => void statuses.push(`${id}:${status}`),
        onResult: () => {},
        onError: () => {},
        onTranslationCompleteness: () => {},
        onSkipped: (entries) => {
          statuses.push(
            ...entries.flatMap((entry) => (entry.capabilityInstanceRefKeys ?? [entry.id]).map((id) => `skipped:${id}`)),
          );
        },
      };
      const running = runForEngine(request, new AbortController().signal, callbacks, null);
      expect(statuses, testCase.name).toEqual(testCase.seenAtOnce);
      if (!testCase.installBefore) installMainExtensionRuntime(emptyRuntime);
      const outcome = await running;
      expect(statuses, testCase.name).toEqual(["skipped:service:gone#translate", "service:gone#translate:error"]);
      expect(outcome.cancelled, testCase.name).toBe(false);
    }
  });
});
