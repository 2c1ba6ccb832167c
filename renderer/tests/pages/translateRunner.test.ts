import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DerivedCache } from "../../src/core/derived_cache/derivedCache";
import type { ExtensionRuntime } from "../../src/extensions/runtime/extensionRuntime";
import { describeSource, runForEngine } from "../../src/pages/translate/translateRunner";
import { capabilityInstanceStore, instanceStore } from "../../src/core/stores";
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

  it("describes a run's source from its own capability instance only, as the service list names it", async () => {
    const files = new Map<string, Map<string, unknown>>();
    vi.stubGlobal("window", {
      __VELQUIST_INTERNALS__: {
        invoke: async (cmd: string, args: { fileName: string; entries?: Array<{ key: string; value: unknown }> }) => {
          const values = files.get(args.fileName) ?? new Map<string, unknown>();
          files.set(args.fileName, values);
          if (cmd === "client_kv_store_snapshot")
            return { revision: 1, entries: [...values.entries()], lastMutation: null };
          if (cmd === "client_kv_store_mutate") {
            for (const entry of args.entries ?? []) values.set(entry.key, entry.value);
            return { applied: true, revision: 2, mutationId: "m2" };
          }
          return null;
        },
        listen: async () => async () => {},
      },
    });
    await Promise.all([instanceStore.open(), capabilityInstanceStore.open()]);
    const capability = (id: string, kind: string) => ({
      id,
      kind,
      label: `${id} label`,
      preferences: { model: { schema: { default: "default-model" } }, depth: { schema: { default: 2 } } },
    });
    const metadata = {
      name: "Example",
      capabilities: [capability("translate", "translation"), capability("detect", "language-detection")],
    };
    installMainExtensionRuntime({
      ...emptyRuntime,
      runtime: { getExtensionMetadata: (id: string) => (id === "ext" ? metadata : undefined) },
    } as unknown as MainExtensionRuntime);
    const record = (instanceId: string, capabilityId: string, enabled = true) => ({
      key: `${instanceId}:${capabilityId}`,
      value: {
        refKey: `${instanceId}:${capabilityId}`,
        instanceId,
        capabilityId,
        enabled,
        values: { model: `${instanceId}-model` },
      },
    });
    await instanceStore.mutate(
      [
        { key: "one", value: { id: "one", extensionId: "ext", name: "First", enabled: true, values: {} } },
        { key: "two", value: { id: "two", extensionId: "ext", name: "Second", enabled: true, values: {} } },
        { key: "off", value: { id: "off", extensionId: "ext", name: "Off", enabled: false, values: {} } },
      ],
      [],
    );
    await capabilityInstanceStore.mutate(
      [
        record("one", "translate"),
        record("one", "detect"),
        record("two", "translate"),
        record("two", "gone"),
        record("off", "translate"),
        record("two", "stopped", false),
      ],
      [],
    );
    expect(describeSource("two:translate")).toEqual({
      id: "two:translate",
      capabilityInstanceRefKey: "two:translate",
      serviceInstanceId: "two",
      extensionId: "ext",
      capabilityId: "translate",
      name: "Second",
      capabilityDisplayName: "translate label",
      capabilityInstance: { model: "two-model", depth: 2 },
    });
    expect(describeSource("one:translate")?.name).toBe("First");
    // Not a translator, not declared, its instance or itself off, not stored.
    for (const refKey of ["one:detect", "two:gone", "off:translate", "two:stopped", "nobody:translate"])
      expect(describeSource(refKey), refKey).toBeUndefined();
  });
});
