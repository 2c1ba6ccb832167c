import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ExtensionRuntime } from "../../../src/extensions/runtime/extensionRuntime";
import { formatCapabilityRefKey } from "../../../src/extensions/runtime/capabilityRef";
import {
  builtinTranslations,
  discoverBuiltinExtensions,
  type BuiltinFiles,
} from "../../../src/extensions/builtin/registry";
import {
  registerBuiltinExtensions,
  type BuiltinRegistrationDeps,
  type EnabledInstance,
} from "../../../src/extensions/builtin/registration";
import { FakeProvider, openAiChunk } from "./harness/fakeProvider";
import { harnessHostFactory } from "./harness/harnessInstanceHost";

let fake: FakeProvider;
beforeAll(async () => {
  fake = await FakeProvider.start();
});
afterAll(async () => {
  await fake.close();
});

interface Recorder {
  events: Array<[string, Record<string, unknown>]>;
  hotPath: string[];
  steps: Array<[string, Record<string, unknown>]>;
  emitted: Array<[string, unknown]>;
  loadErrors: Array<[string, string]>;
}

function harnessDeps(
  runtime: BuiltinRegistrationDeps["runtime"],
  enabled: EnabledInstance[],
  extra: Partial<BuiltinRegistrationDeps> = {},
) {
  const recorder: Recorder = { events: [], hotPath: [], steps: [], emitted: [], loadErrors: [] };
  let clock = 0;
  const deps: BuiltinRegistrationDeps = {
    runtime,
    platform: "windows",
    enabledInstances: async (ids) => enabled.filter((i) => ids.includes(i.extensionId)),
    loadInstallTimes: async () => ({}),
    recordLoadError: (extensionId, error) => {
      recorder.loadErrors.push([extensionId, error instanceof Error ? error.message : String(error)]);
    },
    emit: (event, payload) => {
      recorder.emitted.push([event, payload]);
    },
    logEvent: (event, fields) => {
      recorder.events.push([event, fields]);
    },
    logHotPath: (line) => {
      recorder.hotPath.push(line);
    },
    logStep: (line, fields) => {
      recorder.steps.push([line, fields]);
    },
    now: () => (clock += 1),
    workerCount: () => 2,
    ...extra,
  };
  return { deps, recorder };
}

function realRuntime(onCreate?: (instanceId: string) => void) {
  const extensions = discoverBuiltinExtensions().extensions;
  return new ExtensionRuntime({
    hostInfo: { locale: "en", platform: "windows", version: "1.0.0" },
    createInstanceHost: harnessHostFactory(
      (init) => ({
        route: fake.route,
        translations: builtinTranslations(extensions.find((e) => e.extensionId === init.extensionId)!, "en"),
      }),
      (init) => onCreate?.(init.instanceId),
    ),
  });
}

const ai = "extension:official/velquist.ai-translator";
const google = "extension:official/velquist.google-translate";

describe("built-in registration", () => {
  it("registers every built-in without a VM, then activates first instances before further ones, larger scripts first", async () => {
    const created: string[] = [];
    const runtime = realRuntime((id) => created.push(id));
    const enabled: EnabledInstance[] = [
      { extensionId: google, instanceId: `${google}#default`, values: {} },
      {
        extensionId: ai,
        instanceId: `${ai}#work`,
        values: { provider: "openai-compatible", apiBase: `${fake.origin}/v1` },
      },
      { extensionId: ai, instanceId: `${ai}#home`, values: { provider: "deepseek", apiKey: "k" } },
    ];
    const { deps, recorder } = harnessDeps(runtime, enabled);
    const summary = await registerBuiltinExtensions(deps);

    const ids = discoverBuiltinExtensions().extensions.map((e) => e.extensionId);
    expect(ids).toContain(ai);
    expect(ids.every((id) => /^extension:official\/velquist\.[a-z-]+$/.test(id))).toBe(true);
    expect(recorder.hotPath[0]).toMatch(
      new RegExp(`^\\[extensions\\] phase 1 done — ${ids.length} extensions registered \\(zero VM\\) \\(\\+\\d+ms\\)$`),
    );
    expect(created).toEqual([`${ai}#work`, `${google}#default`, `${ai}#home`]);
    expect(recorder.hotPath.slice(1).map((l) => l.replace(/ \(\+\d+ms\)$/, ""))).toEqual([
      `[extensions] ${ai}: parse+activate "${ai}#work"`,
      `[extensions] ${google}: parse+activate "${google}#default"`,
      `[extensions] ${ai}: activate "${ai}#home"`,
    ]);
    expect(summary).toMatchObject({
      outcome: "completed",
      registeredExtensionCount: ids.length,
      requestedInstanceCount: 3,
      activeInstanceCount: 3,
      zeroVmExtensionCount: ids.length - 2,
      workerCount: 2,
      avgVmsPerWorker: "1.5",
      failureCount: 0,
    });
    expect(recorder.steps).toEqual([["[extensions.bootstrap.completed]", summary]]);
    const [event, payload] = recorder.emitted[0];
    expect(event).toBe("extension:metadata");
    expect((payload as { extensions: Array<{ id: string }> }).extensions.map((m) => m.id)).toEqual(ids);
    await expect(runtime.ready).resolves.toBeUndefined();
  });

  it("streams an LLM translation through the runtime manager into the loopback provider", async () => {
    const runtime = realRuntime();
    const instanceId = `${ai}#work`;
    const { deps } = harnessDeps(runtime, [
      { extensionId: ai, instanceId, values: { provider: "openai-compatible", apiBase: `${fake.origin}/v1` } },
    ]);
    await registerBuiltinExtensions(deps);
    fake.answerSse([openAiChunk("<think>hm</think>Bon"), openAiChunk("jour"), "data: [DONE]\n\n"]);
    const stream = runtime.streamCapabilityInstance({
      refKey: formatCapabilityRefKey({ ownerType: "service", ownerId: instanceId, capabilityInstanceId: "translate" }),
      capabilityId: "translate",
      capabilityInstance: { model: "m", systemPrompt: "Into {target-language}: {text}" },
      context: { text: "Hello", params: { targetLanguage: "fr" } },
    });
    const deltas: string[] = [];
    let step = await stream.next();
    while (!step.done) {
      const item = (step.value.value as { item: { content: string } }).item;
      deltas.push(item.content);
      step = await stream.next();
    }
    expect(deltas.join("")).toBe("Bonjour");
    expect(step.value.kind).toBe("success");
    const sent = JSON.parse(fake.requests.at(-1)!.body) as { messages: Array<{ content: string }> };
    expect(sent.messages[0].content).toBe("Into French: Hello");
  });

  it("skips, rejects and reports what does not belong", async () => {
    const manifest = (id: string, extra: Record<string, unknown> = {}) => ({
      id,
      name: id,
      version: "1.0.0",
      author: "Vel Quist",
      ...extra,
    });
    const body = "defineExtension(__velquistManifest, { capabilities: {} });";
    const files: BuiltinFiles = {
      manifests: {
        "./elsewhere/manifest.json": manifest("elsewhere", { platforms: ["macos"] }),
        "./odd/manifest.json": manifest("odd", { platforms: ["beos"] }),
        "./renamed/manifest.json": manifest("not-renamed"),
        "./lonely/manifest.json": manifest("lonely"),
        "./fine/manifest.json": manifest("fine", { icon: "./missing.png" }),
      },
      bodies: {
        "./elsewhere/script.js": body,
        "./odd/script.js": body,
        "./renamed/script.js": body,
        "./fine/script.js": body,
        "./orphan/script.js": body,
      },
      locales: {},
      assets: {},
    };
    const registeredIds: string[] = [];
    const runtime = {
      registerStaticExtension: (id: string) => {
        registeredIds.push(id);
        return { id, capabilities: [] };
      },
      loadAndActivateInstance: async () => {
        throw new Error("boom");
      },
      activateInstance: async () => undefined,
      getExtensionMetadata: (id: string) => ({ id, capabilities: [] }),
      markReady: () => {},
    };
    const { deps, recorder } = harnessDeps(
      runtime,
      [
        {
          extensionId: "extension:official/velquist.fine",
          instanceId: "extension:official/velquist.fine#a",
          values: {},
        },
      ],
      {
        discovered: discoverBuiltinExtensions(files),
      },
    );
    const summary = await registerBuiltinExtensions(deps);
    expect(registeredIds).toEqual(["extension:official/velquist.fine"]);
    expect(recorder.events.map(([e, f]) => `${e} ${String(f.reason)} ${String(f.extensionId)}`).sort()).toEqual([
      "extension.runtime.expected-skip invalid-platforms extension:official/velquist.odd",
      "extension.runtime.expected-skip platform-mismatch extension:official/velquist.elsewhere",
      "extension.runtime.safety-rejected id-mismatch renamed",
      "extension.runtime.unavailable icon-missing fine",
      "extension.runtime.unavailable manifest-missing orphan",
      "extension.runtime.unavailable source-missing lonely",
    ]);
    expect(recorder.loadErrors).toEqual([["extension:official/velquist.fine", "boom"]]);
    expect(summary).toMatchObject({
      outcome: "completed-with-errors",
      failureCount: 1,
      activeInstanceCount: 0,
      zeroVmExtensionCount: 1,
    });

    const empty = harnessDeps(runtime, [], { discovered: { extensions: [], problems: [] } });
    await registerBuiltinExtensions(empty.deps);
    expect(empty.recorder.events).toEqual([
      ["extension.runtime.failed", { stage: "bundled-discovery", reason: "bundled-discovery-empty" }],
    ]);
  });
});
