// A service instance's secrets over the real store files and the real
// account token store (the stand-in's), as the main window keeps them:
// saved to the token store only, read back after a restart, moved there
// from an earlier version's "credentials.json" without losing a record when
// the token store fails, and cleared with the instance.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  hasNativeAccountStores,
  type NativeAccountStores,
  openNativeAccountStores,
} from "../../support/nativeAccountStores";

const extensionId = "extension:official/velquist.ai-translator";
const instanceId = `${extensionId}#default`;
const legacyKey = `extension/${extensionId}/instances/${instanceId}/fields`;
const instance = { id: instanceId, extensionId, name: "LLM translator", enabled: true, values: { model: "m" } };

let stores: NativeAccountStores | undefined;
afterEach(async () => {
  vi.unstubAllGlobals();
  vi.resetModules();
  await stores?.close();
  stores = undefined;
});

// The program's modules as a fresh start loads them, over the stores' files.
async function start(native: NativeAccountStores) {
  vi.resetModules();
  const kv = await import("../../../src/core/stores");
  await Promise.all([kv.instanceStore.open(), kv.capabilityInstanceStore.open(), kv.credentialStore.open()]);
  const records = await import("../../../src/extensions/instances/instanceRecords");
  return { kv, records, native };
}

const fileText = (native: NativeAccountStores, name: string) =>
  readFile(join(native.configFolder, name), "utf8").catch(() => "");
const tokenText = (native: NativeAccountStores) => readFile(native.tokenFile, "utf8").catch(() => "");

// An earlier version's stores: the record and its key in "credentials.json".
async function seedLegacy(native: NativeAccountStores, secrets: Record<string, unknown>) {
  for (const fileName of ["instances.json", "credentials.json"])
    await native.call("client_kv_store_initialize", { fileName, schemaVersion: 1 });
  await native.call("client_kv_store_mutate", {
    fileName: "instances.json",
    entries: [{ key: instanceId, value: instance }],
    deletedKeys: [],
  });
  await native.call("client_kv_store_mutate", {
    fileName: "credentials.json",
    entries: [{ key: legacyKey, value: secrets }],
    deletedKeys: [],
  });
}

describe.skipIf(!hasNativeAccountStores)("service secrets in the account token store", () => {
  it("saves a typed key to the token store only and reads it back after a restart", async () => {
    stores = await openNativeAccountStores();
    stores.install();
    const a = await start(stores);
    await a.records.saveInstance({
      instance: { id: instanceId, extensionId, name: "LLM translator", enabled: true },
      serviceValues: { model: "m", apiKey: "sk-typed-key" },
      servicePreferences: { apiKey: { secret: true } as never, model: {} as never },
      capability: { capabilityId: "translate", values: {} },
    });
    expect(a.records.serviceValuesOf(a.records.listInstances()[0]!)).toEqual({ model: "m", apiKey: "sk-typed-key" });
    for (const name of ["instances.json", "credentials.json", "capability-instances.json"])
      expect(await fileText(stores, name)).not.toContain("sk-typed-key");
    const tokens = await tokenText(stores);
    expect(tokens).toContain("velquist-extension-secrets:");
    expect(tokens).not.toContain("sk-typed-key"); // kept as UTF-16 bytes, as the system keeps it

    await stores.restart();
    const b = await start(stores);
    const record = b.records.listInstances()[0]!;
    expect(b.records.secretValuesOf(record)).toEqual({});
    expect(await b.records.loadServiceSecrets()).toEqual([]);
    expect(b.records.serviceValuesOf(record)).toEqual({ model: "m", apiKey: "sk-typed-key" });

    await b.records.clearServiceSecrets(record);
    await stores.restart();
    const c = await start(stores);
    await c.records.loadServiceSecrets();
    expect(c.records.secretValuesOf(c.records.listInstances()[0]!)).toEqual({});
  });

  it("moves an earlier version's record out of credentials.json once the token store holds it", async () => {
    stores = await openNativeAccountStores();
    await seedLegacy(stores, { apiKey: "sk-old-key" });
    stores.install();
    const a = await start(stores);
    expect(await a.records.loadServiceSecrets()).toEqual([]);
    expect(await a.records.moveLegacyServiceSecrets()).toEqual({ moved: 1, kept: 0 });
    expect(await fileText(stores, "credentials.json")).not.toContain("sk-old-key");
    expect(a.records.serviceValuesOf(a.records.listInstances()[0]!)).toEqual({ model: "m", apiKey: "sk-old-key" });

    await stores.restart();
    const b = await start(stores);
    await b.records.loadServiceSecrets();
    expect(await b.records.moveLegacyServiceSecrets()).toEqual({ moved: 0, kept: 0 });
    expect(b.records.secretValuesOf(b.records.listInstances()[0]!)).toEqual({ apiKey: "sk-old-key" });
  });

  it.each([
    ["written", "account_secure_token_set", "failed to write account secure token: Platform secure storage failure"],
    ["read", "account_secure_token_get", "failed to read account secure token: Platform secure storage failure"],
  ])(
    "keeps the old record working when the token store cannot be %s, and moves it at the next start",
    async (_, failing, text) => {
      stores = await openNativeAccountStores();
      await seedLegacy(stores, { apiKey: "sk-old-key" });
      stores.install((cmd) => (cmd === failing ? Promise.reject(text) : undefined));
      const a = await start(stores);
      await a.records.loadServiceSecrets();
      expect(await a.records.moveLegacyServiceSecrets()).toEqual({ moved: 0, kept: 1 });
      expect(await fileText(stores, "credentials.json")).toContain("sk-old-key");
      expect(a.records.serviceValuesOf(a.records.listInstances()[0]!)).toEqual({ model: "m", apiKey: "sk-old-key" });

      // The next start, with a working token store, moves it.
      stores.install();
      const b = await start(stores);
      await b.records.loadServiceSecrets();
      expect(await b.records.moveLegacyServiceSecrets()).toEqual({ moved: 1, kept: 0 });
      expect(await fileText(stores, "credentials.json")).not.toContain("sk-old-key");
      expect(b.records.secretValuesOf(b.records.listInstances()[0]!)).toEqual({ apiKey: "sk-old-key" });
    },
  );

  it("lets what the token store holds win over a record left in the file by a move cut off before its delete", async () => {
    stores = await openNativeAccountStores();
    await seedLegacy(stores, { apiKey: "sk-old-key", org: "acme" });
    stores.install();
    const a = await start(stores);
    await a.records.loadServiceSecrets();
    // The token store already holds a newer key: the move set it, the delete never ran.
    await a.records.saveServiceSecrets(a.records.listInstances()[0]!, { apiKey: "sk-new-key" });
    await stores.call("client_kv_store_mutate", {
      fileName: "credentials.json",
      entries: [{ key: legacyKey, value: { apiKey: "sk-old-key", org: "acme" } }],
      deletedKeys: [],
    });

    const b = await start(stores);
    await b.records.loadServiceSecrets();
    expect(await b.records.moveLegacyServiceSecrets()).toEqual({ moved: 1, kept: 0 });
    expect(b.records.secretValuesOf(b.records.listInstances()[0]!)).toEqual({ apiKey: "sk-new-key", org: "acme" });
    expect(await fileText(stores, "credentials.json")).not.toContain("sk-");
  });
});
