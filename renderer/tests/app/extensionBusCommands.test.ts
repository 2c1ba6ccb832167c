// The extension and runtime bus commands between the main window and the
// translation window, over a real runtime manager with a fake instance host.
import { describe, expect, it } from "vitest";
import { CommandBus, refusedBusSenderText } from "../../src/core/bus/commandBus";
import { catalogueRecord } from "../../src/core/bus/windowBus";
import type { DataFileDownload } from "../../src/extensions/data_files/dataFileDownloads";
import { extensionBusCommands } from "../../src/app/extensionBusCommands";
import { setCapabilityConfig } from "../../src/extensions/instances/capabilityConfig";
import { CapabilitySecrets } from "../../src/extensions/instances/capabilitySecrets";
import type { CapabilityInstanceRecord, InstanceRecord } from "../../src/extensions/instances/instanceRecords";
import { ImportFailure } from "../../src/extensions/packages/importResolution";
import type { InstalledExtensionRecord } from "../../src/extensions/packages/installedRecords";
import type { ReleaseRequest } from "../../src/extensions/packages/installRequests";
import { UpdateCheckTasks } from "../../src/extensions/packages/updateCheckTasks";
import { formatCapabilityRefKey } from "../../src/extensions/runtime/capabilityRef";
import { ExtensionRuntime } from "../../src/extensions/runtime/extensionRuntime";
import { runtimeBusCommandDefinitions } from "../../src/app/runtimeBusCommands";
import { MemoryBusNetwork } from "../support/memoryBus";
import { FakeInstanceHost } from "../extensions/runtime/fakeInstanceHost";

const extensionId = "extension:community/acme.reverse";
const instanceId = `${extensionId}#default`;
const refKey = formatCapabilityRefKey({ ownerType: "service", ownerId: instanceId, capabilityInstanceId: "translate" });
const installed: InstalledExtensionRecord = {
  extensionId,
  scope: "community",
  localId: "acme.reverse",
  name: "Reverse",
  installSource: "local-file",
  sourceUrl: "/p/acme.reverse-1.0.0.velqext",
  packageHash: "h",
  permissions: [],
  version: "1.0.0",
  installedAt: 1,
  lastCheckedAt: 1,
};

async function windows() {
  const runtime = new ExtensionRuntime({
    createInstanceHost: (init) => new FakeInstanceHost(init),
    hostInfo: { locale: "en", platform: "windows", version: "1.0.0" },
  });
  runtime.registerStaticExtension(
    extensionId,
    {
      name: "Reverse",
      version: "1.0.0",
      service: {
        preferences: {
          apiKey: { schema: { type: "string" }, control: { widget: "password" }, secret: true },
          mode: { schema: { type: "string" }, control: { widget: "text" } },
        },
      },
      capabilities: [
        {
          id: "translate",
          kind: "translation",
          input: "text",
          output: "text",
          preferences: {
            token: { schema: { type: "string" }, control: { widget: "password" }, secret: true },
            style: { schema: { type: "string" }, control: { widget: "text" } },
          },
        },
      ],
    },
    "",
  );
  const tokens = new Map<string, string>();
  const capabilitySecrets = new CapabilitySecrets({
    get: async (namespace) => tokens.get(namespace) ?? null,
    set: async (namespace, token) => void tokens.set(namespace, token),
    clear: async (namespace) => void tokens.delete(namespace),
  });
  const state = {
    instances: [
      { id: instanceId, extensionId, name: "Reverse", enabled: false, values: { mode: "x" } },
    ] as InstanceRecord[],
    capabilities: [
      { refKey, instanceId, capabilityId: "translate", enabled: true, values: {} },
    ] as CapabilityInstanceRecord[],
    hidden: ["extension:community/other"] as string[],
    removed: [] as string[],
    reviewed: [] as string[],
    releases: [] as ReleaseRequest[],
    cleared: [] as string[],
    downloads: new Map<string, DataFileDownload>(),
    // The data folders by "instance|folder", as the native listing would give them.
    folders: new Map<string, { name: string; kind: "file" | "directory" | "link"; size: number | null }[]>(),
    secrets: { [instanceId]: { apiKey: "old-key" } } as Record<string, Record<string, unknown>>,
  };
  const checked: string[] = [];
  const updates = new UpdateCheckTasks({
    installed: () => [installed],
    check: async (record) => {
      checked.push(record.localId);
      return { status: "none" };
    },
    now: () => 0,
    sleep: async () => {},
    newId: () => "task-1",
  });
  const network = new MemoryBusNetwork();
  const main = new CommandBus("main", network.transport("main"));
  const translation = new CommandBus("translation", network.transport("translation"));
  const capsule = new CommandBus("capsule", network.transport("capsule"));
  main.registerAll([
    ...runtimeBusCommandDefinitions({
      runtime: async () => runtime,
      instances: () => state.instances,
      capabilityInstances: () => state.capabilities,
      emit: async () => {},
    }),
    ...extensionBusCommands({
      runtime: async () => runtime,
      instances: () => state.instances,
      capabilityInstances: () => state.capabilities,
      saveInstance: async (record) => {
        state.instances = [...state.instances.filter((entry) => entry.id !== record.id), record];
      },
      saveCapabilityInstance: async (record) => {
        state.capabilities = [...state.capabilities.filter((entry) => entry.refKey !== record.refKey), record];
      },
      newSuffix: () => "abc123",
      configIdentity: async (record, capability) => ({
        fields: { apiKey: { digest: "d" }, mode: record.values.mode },
        configHash: `hash:${capability?.refKey ?? record.id}`,
      }),
      clearInstanceData: async (record) => void state.cleared.push(record.id),
      removeInstance: async (record) => {
        state.instances = state.instances.filter((entry) => entry.id !== record.id);
      },
      instanceValues: (record) => record.values,
      installed: () => [installed],
      officialSources: () => [],
      reviewPackageFile: async (path) => void state.reviewed.push(path),
      resolveRepository: async (repoUrl) => {
        if (repoUrl === "acme/none") throw new ImportFailure("extensions.importGitHubReleasesError", { status: "404" });
        return {
          downloadUrl: "https://dl.test/reverse.velqext",
          sha256: "c".repeat(64),
          version: "1.4.0",
          displayName: "acme/reverse",
          sourceKind: "github",
          sourceUrl: repoUrl,
          owner: "acme",
          repo: "reverse",
          assetSize: 10,
        };
      },
      reviewRelease: async (request) => void state.releases.push(request),
      uninstall: async (id) => void state.removed.push(id),
      updates,
      hidden: () => state.hidden,
      setHidden: async (ids) => void (state.hidden = ids),
      download: (key) => state.downloads.get(key),
      dataFolderFiles: async (id, folder) => state.folders.get(`${id}|${folder}`) ?? [],
      secretValues: (record) => ({ ...state.secrets[record.id] }),
      saveSecrets: async (record, secrets) => void (state.secrets[record.id] = secrets),
      installProgress: () => [
        { key: "acme.reverse", stage: "downloading", downloadedBytes: 5, totalBytes: 10, startedAt: 1, updatedAt: 2 },
      ],
      removeCapabilityInstance: async (key) => {
        state.capabilities = state.capabilities.filter((entry) => entry.refKey !== key);
      },
      catalogDebugState: () => ({ status: "not-connected", itemCount: 0, ready: false }),
      setCapabilityConfig: (key, values) =>
        setCapabilityConfig(
          {
            record: (wanted) => state.capabilities.find((entry) => entry.refKey === wanted),
            extensionIdOf: () => extensionId,
            preferences: (id, capabilityId) =>
              runtime.getExtensionMetadata(id)?.capabilities.find((entry) => entry.id === capabilityId)?.preferences,
            storedSecrets: (wanted) => capabilitySecrets.of(wanted),
            writeSecrets: (id, wanted, secrets) => capabilitySecrets.write(id, wanted, secrets),
            saveRecord: async (record) => {
              state.capabilities = [...state.capabilities.filter((entry) => entry.refKey !== record.refKey), record];
            },
          },
          key,
          values,
        ),
    }),
  ]);
  await Promise.all([main.connect(), translation.connect(), capsule.connect()]);
  return { runtime, state, main, translation, capsule, checked, tokens };
}

describe("extension bus commands", () => {
  it("enables an instance in the runtime, and disables it, as its record says", async () => {
    const { runtime, state, main } = await windows();
    expect(await main.execute("extension.setInstanceEnabled", { instanceId, enabled: true })).toEqual({
      instanceId,
      enabled: true,
    });
    expect(runtime.isInstanceActive(instanceId)).toBe(true);
    expect(state.instances[0]!.enabled).toBe(true);
    await main.execute("extension.toggleInstanceEnabled", { instanceId });
    expect(runtime.isInstanceActive(instanceId)).toBe(false);
    expect(state.instances[0]!.enabled).toBe(false);
    await expect(main.execute("extension.setInstanceEnabled", { instanceId: "nobody", enabled: true })).rejects.toThrow(
      "Instance not found",
    );
  });

  it("takes a capability instance's switch from the translation window and refuses other windows", async () => {
    const { state, translation, capsule } = await windows();
    expect(
      await translation.execute(
        "extension.capabilityInstance.setEnabled",
        { refKey, enabled: false },
        { target: "main" },
      ),
    ).toEqual({ refKey, enabled: false });
    expect(state.capabilities[0]!.enabled).toBe(false);
    await expect(
      capsule.execute("extension.capabilityInstance.setEnabled", { refKey, enabled: true }, { target: "main" }),
    ).rejects.toThrow(refusedBusSenderText("extension.capabilityInstance.setEnabled", "capsule"));
    await expect(
      translation.execute("extension.capabilityInstance.setEnabled", { refKey }, { target: "main" }),
    ).rejects.toThrow("extension.capabilityInstance.setEnabled requires enabled");
  });

  it("hides and unhides an extension in the setting's list", async () => {
    const { state, main } = await windows();
    await main.execute("extension.hide", { extensionId });
    expect(state.hidden).toEqual(["extension:community/other", extensionId]);
    await main.execute("extension.unhide", { extensionId: "extension:community/other" });
    expect(state.hidden).toEqual([extensionId]);
  });

  it("starts an update check task and reads it back; removes only installed extensions", async () => {
    const { state, main, checked } = await windows();
    expect(await main.execute("extension.checkUpdates")).toEqual({
      backendKind: "extensionUpdateTask",
      backendId: "task-1",
      status: "queued",
      scope: "all",
    });
    await Promise.resolve();
    await new Promise((done) => setTimeout(done, 0));
    expect(await main.execute("extension.updateCheckStatus", { taskId: "task-1" })).toMatchObject({
      status: "succeeded",
      checkedCount: 1,
      results: [{ localId: "acme.reverse", status: "none" }],
    });
    expect(checked).toEqual(["acme.reverse"]);
    await expect(main.execute("extension.uninstall", { extensionId: "extension:community/gone" })).rejects.toThrow(
      "Extension not found: extension:community/gone",
    );
    await main.execute("extension.uninstall", { extensionId });
    expect(state.removed).toEqual([extensionId]);
    expect(await main.execute("extension.debugInstallState")).toMatchObject([
      { key: "acme.reverse", stage: "downloading" },
    ]);
    await main.execute("extension.installFromFile", { filePath: "/p/x.velqext" });
    expect(state.reviewed).toEqual(["/p/x.velqext"]);
  });

  it("puts a repository's release up for review under the name given, and says why one cannot be found", async () => {
    const { state, main } = await windows();
    expect(
      await main.execute("extension.installFromRepo", {
        repoUrl: "https://github.com/acme/reverse/",
        displayName: "Reverse",
      }),
    ).toMatchObject({ version: "1.4.0", owner: "acme", repo: "reverse", status: "review" });
    expect(state.releases).toEqual([
      expect.objectContaining({
        installSource: "github",
        sourceUrl: "https://github.com/acme/reverse",
        release: expect.objectContaining({ displayName: "Reverse" }),
      }),
    ]);
    await expect(main.execute("extension.installFromRepo", { repoUrl: "acme/none" })).rejects.toThrow(
      "GitHub releases API error: 404",
    );
  });

  it("keeps an instance's credentials apart from its plain values and lists only their keys", async () => {
    const { state, main } = await windows();
    expect(
      await main.execute("extension.setInstanceConfig", { instanceId, values: { apiKey: "new-key", mode: "y" } }),
    ).toEqual({ instanceId, keys: ["apiKey", "mode"] });
    expect(state.instances[0]!.values).toEqual({ mode: "y" });
    expect(state.secrets[instanceId]).toEqual({ apiKey: "new-key" });
    const listed = await main.execute("credentialStore.list", { extensionIdPrefix: "extension:community/" });
    expect(listed).toEqual([{ instanceId, keys: ["apiKey"] }]);
    expect(JSON.stringify(listed)).not.toContain("new-key");
  });

  it("saves a capability instance's settings with its secret in the token store, never in its record", async () => {
    const { state, main, tokens } = await windows();
    expect(
      await main.execute("extension.capabilityInstance.setConfig", {
        refKey,
        values: { token: "tok-123", style: "formal" },
      }),
    ).toEqual({ refKey, entityVersion: 1, persisted: true });
    const record = state.capabilities.find((entry) => entry.refKey === refKey)!;
    expect(record.values).toEqual({ style: "formal" });
    expect(record.secretKeys).toEqual(["token"]);
    expect(JSON.stringify(state.capabilities)).not.toContain("tok-123");
    const [[namespace, token]] = [...tokens.entries()];
    expect(namespace).toMatch(/^velquist-extension-secrets:[0-9a-f]{64}$/);
    expect(JSON.parse(token!)).toEqual({ token: "tok-123" });

    // A second save moves the version on; a cleared secret empties the entry.
    expect(await main.execute("extension.capabilityInstance.setConfig", { refKey, values: { token: null } })).toEqual({
      refKey,
      entityVersion: 2,
      persisted: true,
    });
    expect(tokens.size).toBe(0);
    expect(state.capabilities.find((entry) => entry.refKey === refKey)!.values).toEqual({ style: "formal" });

    await expect(
      main.execute("extension.capabilityInstance.setConfig", { refKey, values: { colour: "red" } }),
    ).rejects.toThrow("extension.capabilityInstance.setConfig received unsupported field: colour");
    await expect(main.execute("extension.capabilityInstance.setConfig", { values: {} })).rejects.toThrow(
      "extension.capabilityInstance.setConfig requires refKey",
    );
    await expect(
      main.execute("extension.capabilityInstance.setConfig", { refKey: "capability-ref:v1:service:x:y", values: {} }),
    ).rejects.toThrow("Capability instance not found");
    state.capabilities = state.capabilities.map((entry) => ({ ...entry, pendingDeletion: true }));
    await expect(
      main.execute("extension.capabilityInstance.setConfig", { refKey, values: { style: "plain" } }),
    ).rejects.toThrow("Capability instance is pending deletion");
  });

  it("removes a capability instance record and derives identities", async () => {
    const { state, main } = await windows();
    await expect(main.execute("extension.capabilityInstance.remove", {})).rejects.toThrow(
      "extension.capabilityInstance.remove requires refKey",
    );
    await main.execute("extension.capabilityInstance.remove", { refKey });
    expect(state.capabilities).toEqual([]);
    expect(
      await main.execute("extension.identity.derive", {
        manifest: { id: "reverse", author: "Acme Tools <a@acme.test>" },
        context: { installSource: "github", sourceUrl: "acme/reverse", packageHash: "h" },
      }),
    ).toEqual({
      scope: "community",
      localId: "acme-tools.reverse",
      extensionId: "extension:community/acme-tools.reverse",
      installSource: "github",
      sourceUrl: "https://github.com/acme/reverse",
      packageHash: "h",
    });
    expect(
      await main.execute("extension.identity.derive", {
        manifest: { id: "deepl" },
        context: { installSource: "builtin" },
      }),
    ).toMatchObject({ scope: "official", extensionId: "extension:official/deepl", matchedBy: "bundled" });
  });

  it("adds an instance that runs with its capability instances, and removes it with its data", async () => {
    const { runtime, state, main } = await windows();
    const created = (await main.execute("extension.createInstance", {
      extensionId,
      name: "Second",
      opts: { values: { mode: "z" } },
    })) as InstanceRecord;
    expect(created).toEqual({
      id: `${extensionId}#abc123`,
      extensionId,
      name: "Second",
      enabled: true,
      values: { mode: "z" },
    });
    expect(runtime.isInstanceActive(created.id)).toBe(true);
    const secondRef = formatCapabilityRefKey({
      ownerType: "service",
      ownerId: created.id,
      capabilityInstanceId: "translate",
    });
    expect(state.capabilities.map((entry) => entry.refKey)).toContain(secondRef);
    await expect(
      main.execute("extension.createInstance", { extensionId: "extension:community/none", name: "x" }),
    ).rejects.toThrow("Extension not found: extension:community/none");

    await main.execute("extension.removeInstance", { instanceId: created.id });
    expect(runtime.isInstanceActive(created.id)).toBe(false);
    expect(state.cleared).toEqual([created.id]);
    expect(state.instances.map((entry) => entry.id)).toEqual([instanceId]);
    expect(state.capabilities.map((entry) => entry.refKey)).toEqual([refKey]);
  });

  it("answers the identity a result is cached under, and refuses what does not fit", async () => {
    const { main, state } = await windows();
    const foreignRef = formatCapabilityRefKey({
      ownerType: "service",
      ownerId: `${extensionId}#b`,
      capabilityInstanceId: "translate",
    });
    state.capabilities.push({
      refKey: foreignRef,
      instanceId: `${extensionId}#b`,
      capabilityId: "translate",
      enabled: true,
      values: {},
    });
    expect(await main.execute("extension.debugConfigHash", { instanceId, refKey })).toEqual({
      instanceId,
      extensionId,
      capabilityInstanceRefKey: refKey,
      capabilityId: "translate",
      cacheIdentityFields: { apiKey: { digest: "d" }, mode: "x" },
      cacheIdentityFieldStates: { apiKey: "digest", mode: "plain" },
      configHash: `hash:${refKey}`,
    });
    const otherRef = formatCapabilityRefKey({ ownerType: "service", ownerId: "x#y", capabilityInstanceId: "t" });
    for (const [args, message] of [
      [{ instanceId, extra: 1 }, "extension.debugConfigHash received unsupported parameter: extra"],
      [{ instanceId: "nobody" }, "Instance not found"],
      [{ instanceId, refKey: otherRef }, "Capability instance not found"],
      [{ instanceId, refKey: foreignRef }, "Capability instance does not belong to the requested instance"],
    ] as const)
      await expect(main.execute("extension.debugConfigHash", args)).rejects.toThrow(message);
  });

  it("names the download state of a capability's file field", async () => {
    const { state, main } = await windows();
    const record = { key: `${instanceId}|translate.dictionaryFile`, status: "paused" } as DataFileDownload;
    state.downloads.set(record.key, record);
    expect(
      await main.execute("extension.debugFileDownloadState", {
        instanceId,
        fieldKey: "dictionaryFile",
        capabilityInstanceRefKey: refKey,
      }),
    ).toEqual(record);
    expect(await main.execute("extension.debugFileDownloadState", { instanceId, fieldKey: "other" })).toBeNull();
  });

  it("names a file field's download and the managed files in its folder", async () => {
    const { state, main } = await windows();
    const record = { key: `${instanceId}|translate.dictionaryFile`, status: "done" } as DataFileDownload;
    state.downloads.set(record.key, record);
    const files = [{ name: "words.db", kind: "file" as const, size: 4096 }];
    state.folders.set(`${instanceId}|downloads/translate.dictionaryFile`, files);
    expect(
      await main.execute("extension.debugFileResources", {
        instanceId,
        fieldKey: "dictionaryFile",
        capabilityInstanceRefKey: refKey,
      }),
    ).toEqual({ instanceId, folder: "downloads/translate.dictionaryFile", download: record, files });
    // A field of the instance itself, never downloaded: no record and no files.
    expect(await main.execute("extension.debugFileResources", { instanceId, fieldKey: "other" })).toEqual({
      instanceId,
      folder: "downloads/other",
      download: null,
      files: [],
    });
    await expect(main.execute("extension.debugFileResources", { fieldKey: "other" })).rejects.toThrow("instanceId");
  });

  it.each([
    ["extension.listInstalled", "read", "query"],
    ["extension.setInstanceEnabled", "write", "mutation"],
    ["extension.installFromRepo", "external", "mutation"],
    ["extension.uninstall", "destructive", "mutation"],
    ["extension.capabilityInstance.setConfig", "write", "mutation"],
    ["extension.catalog.debugState", "read", "query"],
  ])("lists %s in the native catalogue with the effect %s", async (id, effect, kind) => {
    const { main } = await windows();
    const definition = main.list().find((entry) => entry.id === id)!;
    expect(catalogueRecord(definition, "main")).toMatchObject({ id, effect, kind, target: "main" });
  });
});

describe("runtime bus commands", () => {
  it("projects the runtime with a revision that moves only when the projection changes", async () => {
    const { main, translation } = await windows();
    const first = (await translation.execute("extensionRuntime.getSnapshot", {}, { target: "main" })) as {
      revision: number;
      extensions: unknown[];
      instances: unknown[];
    };
    expect(first.extensions).toEqual([
      {
        id: extensionId,
        name: "Reverse",
        version: "1.0.0",
        capabilities: [{ id: "translate", kind: "translation", input: "text", output: "text" }],
      },
    ]);
    expect(first.instances).toEqual([{ instanceId, extensionId, active: false }]);
    expect(await translation.execute("extensionRuntime.getProjectionHead", {}, { target: "main" })).toEqual({
      revision: first.revision,
    });
    await main.execute("extension.setInstanceEnabled", { instanceId, enabled: true });
    expect(await translation.execute("extensionRuntime.getProjectionHead", {}, { target: "main" })).toEqual({
      revision: first.revision + 1,
    });
  });

  it("runs a capability instance for the translation window", async () => {
    const { main, translation } = await windows();
    await main.execute("extension.setInstanceEnabled", { instanceId, enabled: true });
    const terminal = await translation.execute(
      "extensionRuntime.runCapabilityInstance",
      { refKey, context: { text: "abc" } },
      { target: "main" },
    );
    expect(terminal).toMatchObject({ kind: "success" });
    expect(
      await translation.execute("extensionRuntime.getCapabilityInvocationActivity", {}, { target: "main" }),
    ).toMatchObject({ running: [] });
  });
});
