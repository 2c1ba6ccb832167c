import { afterEach, describe, expect, it, vi } from "vitest";

// The shell bridge over in-memory store files, one map per file name.
function installStores() {
  const files = new Map<string, Map<string, unknown>>();
  const file = (name: string) => {
    let values = files.get(name);
    if (!values) files.set(name, (values = new Map()));
    return values;
  };
  let revision = 1;
  const tokens = new Map<string, string>();
  vi.stubGlobal("window", {
    __VELQUIST_INTERNALS__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        const namespace = String(args.namespace);
        switch (cmd) {
          case "account_secure_token_get":
            return tokens.get(namespace) ?? null;
          case "account_secure_token_set":
            tokens.set(namespace, String(args.token));
            return null;
          case "account_secure_token_clear":
            tokens.delete(namespace);
            return null;
        }
        const values = file(String(args.fileName));
        switch (cmd) {
          case "client_kv_store_initialize":
            return null;
          case "client_kv_store_snapshot":
            return { revision, entries: [...values.entries()].sort(), lastMutation: null };
          case "client_kv_store_mutate":
            for (const entry of args.entries as Array<{ key: string; value: unknown }>)
              values.set(entry.key, entry.value);
            for (const key of args.deletedKeys as string[]) values.delete(key);
            revision += 1;
            return { applied: true, revision, mutationId: `m${revision}` };
          default:
            throw `unexpected ${cmd}`;
        }
      },
      listen: async () => async () => {},
    },
  });
  return { files, tokens };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe("instance records", () => {
  it("keeps secret service values only in the token store and joins them back for the VM", async () => {
    const { files, tokens } = installStores();
    const stores = await import("../../../src/core/stores");
    await Promise.all([
      stores.instanceStore.open(),
      stores.capabilityInstanceStore.open(),
      stores.credentialStore.open(),
    ]);
    const records = await import("../../../src/extensions/instances/instanceRecords");
    const extensionId = "extension:official/velquist.ai-translator";
    const instanceId = `${extensionId}#default`;
    const { instance, capability } = await records.saveInstance({
      instance: { id: instanceId, extensionId, name: "LLM translator", enabled: true },
      serviceValues: { provider: "openai-compatible", apiBase: "http://127.0.0.1:1/v1", apiKey: "sk-secret" },
      servicePreferences: { apiKey: { secret: true }, provider: {}, apiBase: {} },
      capability: { capabilityId: "translate", values: { model: "m" } },
    });

    expect(JSON.stringify([...files.get("instances.json")!.values()])).not.toContain("sk-secret");
    expect(JSON.stringify([...files.get("capability-instances.json")!.values()])).not.toContain("sk-secret");
    expect(JSON.stringify([...(files.get("credentials.json")?.values() ?? [])])).not.toContain("sk-secret");
    expect([...tokens.values()].map((token) => JSON.parse(token))).toEqual([{ apiKey: "sk-secret" }]);
    expect(instance.values).toEqual({ provider: "openai-compatible", apiBase: "http://127.0.0.1:1/v1" });
    expect(capability.refKey).toBe(`capability-ref:v1:service:${encodeURIComponent(instanceId)}:translate`);

    expect(records.listInstances().map((record) => record.id)).toEqual([instanceId]);
    expect(records.listCapabilityInstances(instanceId).map((record) => record.capabilityId)).toEqual(["translate"]);
    expect(records.serviceValuesOf(instance)).toEqual({
      provider: "openai-compatible",
      apiBase: "http://127.0.0.1:1/v1",
      apiKey: "sk-secret",
    });
  });

  it("groups every instance's capability instances in one pass, each in the order its instance lists them", async () => {
    installStores();
    const stores = await import("../../../src/core/stores");
    await stores.capabilityInstanceStore.open();
    const records = await import("../../../src/extensions/instances/instanceRecords");
    const record = (instanceId: string, capabilityId: string) => ({
      refKey: `${instanceId}:${capabilityId}`,
      instanceId,
      capabilityId,
      enabled: true,
      values: {},
    });
    await stores.capabilityInstanceStore.mutate(
      [
        { key: "a:translate", value: record("a", "translate") },
        { key: "b:detect", value: record("b", "detect") },
        { key: "broken", value: { instanceId: "a" } },
        { key: "a:lookup", value: record("a", "lookup") },
      ],
      [],
    );
    const grouped = records.capabilityInstancesByInstance();
    expect([...grouped.keys()].sort()).toEqual(["a", "b"]);
    for (const instanceId of ["a", "b"])
      expect(grouped.get(instanceId), instanceId).toEqual(records.listCapabilityInstances(instanceId));
    expect(grouped.get("a")!.map((entry) => entry.capabilityId)).toEqual(["translate", "lookup"]);
  });

  it("keeps capability secrets in the token store, reads them back after a restart, and clears them on removal", async () => {
    const { files, tokens } = installStores();
    const stores = await import("../../../src/core/stores");
    await Promise.all([
      stores.instanceStore.open(),
      stores.capabilityInstanceStore.open(),
      stores.credentialStore.open(),
    ]);
    const records = await import("../../../src/extensions/instances/instanceRecords");
    const extensionId = "extension:official/velquist.eudic";
    const instanceId = `${extensionId}#default`;
    const refKey = `capability-ref:v1:service:${encodeURIComponent(instanceId)}:add-to-wordbook`;
    // An earlier version kept the token in the record itself.
    await stores.capabilityInstanceStore.set(refKey, {
      refKey,
      instanceId,
      capabilityId: "add-to-wordbook",
      enabled: true,
      values: { apiToken: "tok-old", wordbookName: "Mine" },
    });
    const runtime = {
      getExtensionMetadata: () => ({
        capabilities: [
          {
            id: "add-to-wordbook",
            preferences: {
              apiToken: { secret: true },
              wordbookName: {},
            },
          },
        ],
      }),
    };
    expect(await records.moveClearCapabilitySecrets(runtime)).toBe(1);
    const stored = () => JSON.stringify([...files.get("capability-instances.json")!.values()]);
    expect(stored()).not.toContain("tok-old");
    expect(JSON.stringify([...(files.get("credentials.json")?.values() ?? [])])).not.toContain("tok-old");
    expect([...tokens.values()].map((token) => JSON.parse(token))).toEqual([{ apiToken: "tok-old" }]);

    await records.saveCapabilityConfig(runtime, refKey, { apiToken: "tok-new" });
    // A save of the instance keeps the capability's settings as they are.
    await records.saveInstance({
      instance: { id: instanceId, extensionId, name: "Eudic", enabled: true },
      serviceValues: {},
      servicePreferences: {},
      capability: { capabilityId: "add-to-wordbook", values: {} },
    });
    const record = records.allCapabilityInstances().find((entry) => entry.refKey === refKey)!;
    expect(record).toMatchObject({ values: { wordbookName: "Mine" }, secretKeys: ["apiToken"], entityVersion: 2 });

    // The next start reads them back from the token store only.
    vi.resetModules();
    const again = await import("../../../src/extensions/instances/instanceRecords");
    const reopened = await import("../../../src/core/stores");
    await reopened.capabilityInstanceStore.open();
    const reread = again.allCapabilityInstances().find((entry) => entry.refKey === refKey)!;
    expect(again.capabilityValuesOf(reread)).toEqual({ wordbookName: "Mine" });
    await again.loadCapabilitySecrets();
    expect(again.capabilityValuesOf(reread)).toEqual({ wordbookName: "Mine", apiToken: "tok-new" });

    await again.removeCapabilityInstance(reread);
    expect(tokens.size).toBe(0);
    expect(files.get("capability-instances.json")!.has(refKey)).toBe(false);
  });
});
