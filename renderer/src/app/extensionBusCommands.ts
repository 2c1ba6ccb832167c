// The extensions' bus commands, owned by the main window: the instances and
// capability instances, the installed extensions, update check tasks, hiding
// extensions, and the state of a file field's download. Installing from a
// file goes through the extensions page's review, so nothing is installed
// without the person seeing what it asks for.
import type { BusCommandDefinition } from "../core/bus/commandBus";
import type { DataFileDownload } from "../extensions/data_files/dataFileDownloads";
import type { CapabilityConfigAnswer } from "../extensions/instances/capabilityConfig";
import type { CapabilityInstanceRecord, InstanceRecord } from "../extensions/instances/instanceRecords";
import { ImportFailure, normalisedSourceUrl, type ResolvedRelease } from "../extensions/packages/importResolution";
import type { InstalledExtensionRecord } from "../extensions/packages/installedRecords";
import type { CatalogDebugState } from "../extensions/packages/catalogStore";
import type { InstallProgressRecord } from "../extensions/packages/installProgress";
import type { ReleaseRequest } from "../extensions/packages/installRequests";
import type { UpdateCheckTask } from "../extensions/packages/updateCheckTasks";
import { deriveIdentity, type IdentitySource } from "../extensions/packages/packageIdentity";
import { formatInstanceId } from "../extensions/model/ids";
import { formatCapabilityRefKey } from "../extensions/runtime/capabilityRef";
import type { ExtensionRuntime } from "../extensions/runtime/extensionRuntime";
import { materializeRuntimeConfig } from "../extensions/runtime/runtimeConfig";

// One entry of an instance's data folder: a file with its size, or a folder.
export interface DataFolderFile {
  name: string;
  kind: "file" | "directory" | "link";
  size: number | null;
}

export interface OfficialSource {
  source: "bundled";
  extensionId: string;
  manifestId: string;
  author: string;
  localId: string;
  version: string;
}

export interface ExtensionBusDeps {
  runtime(): Promise<ExtensionRuntime | undefined>;
  instances(): InstanceRecord[];
  capabilityInstances(): CapabilityInstanceRecord[];
  saveInstance(record: InstanceRecord): Promise<void>;
  saveCapabilityInstance(record: CapabilityInstanceRecord): Promise<void>;
  // Plain and secret values: what an instance's VM is configured with.
  instanceValues(record: InstanceRecord): Record<string, unknown>;
  installed(): InstalledExtensionRecord[];
  officialSources(): OfficialSource[];
  // Queues a package file for the extensions page's review and opens it.
  reviewPackageFile(path: string): Promise<void>;
  // A repository's release, and the same review for it.
  resolveRepository(repoUrl: string): Promise<ResolvedRelease>;
  reviewRelease(request: ReleaseRequest): Promise<void>;
  uninstall(extensionId: string): Promise<void>;
  updates: {
    startAll(): UpdateCheckTask;
    startSingle(localId: string): UpdateCheckTask;
    status(taskId: string): UpdateCheckTask;
  };
  hidden(): string[];
  setHidden(extensionIds: string[]): Promise<void>;
  download(key: string): DataFileDownload | undefined;
  // The files in a folder of the instance's data folder; none when it is not there.
  dataFolderFiles(instanceId: string, folder: string): Promise<DataFolderFile[]>;
  // Secret values by instance, and their writes; keys only ever leave through the bus.
  secretValues(record: InstanceRecord): Record<string, unknown>;
  saveSecrets(record: InstanceRecord, secrets: Record<string, string>): Promise<void>;
  // Its secrets in the token store go with it.
  removeCapabilityInstance(refKey: string): Promise<void>;
  // Checked against the capability's fields; secrets to the token store, the rest to the record.
  setCapabilityConfig(refKey: string, values: Record<string, unknown>): Promise<CapabilityConfigAnswer>;
  installProgress(): InstallProgressRecord[];
  catalogDebugState(): CatalogDebugState;
  newSuffix(): string;
  // Empties the instance's data folder and forgets its credentials and downloads.
  clearInstanceData(record: InstanceRecord): Promise<void>;
  removeInstance(record: InstanceRecord): Promise<void>;
  // The identity a result is cached under, as the translation run computes it.
  configIdentity(
    record: InstanceRecord,
    capability: CapabilityInstanceRecord | undefined,
  ): Promise<{ fields: Record<string, unknown>; configHash: string }>;
}

type Args = Readonly<Record<string, unknown>>;
const argsOf = (args: unknown): Args => (args && typeof args === "object" ? (args as Args) : {});

function text(args: Args, key: string, command: string): string {
  const value = args[key];
  if (typeof value !== "string" || value === "") throw new Error(`extension.${command} requires ${key}`);
  return value;
}

function flag(args: Args, key: string, command: string): boolean {
  const value = args[key];
  if (typeof value !== "boolean") throw new Error(`extension.${command} requires ${key}`);
  return value;
}

const taskAnswer = (task: UpdateCheckTask) => ({
  backendKind: "extensionUpdateTask",
  backendId: task.taskId,
  status: task.status,
  scope: task.scope,
});

export function extensionBusCommands(deps: ExtensionBusDeps): BusCommandDefinition[] {
  const instanceOf = (instanceId: string) => {
    const record = deps.instances().find((entry) => entry.id === instanceId);
    if (!record) throw new Error("Instance not found");
    return record;
  };
  const runtimeOf = async () => {
    const runtime = await deps.runtime();
    if (!runtime) throw new Error("The extension runtime is not running in the main window");
    return runtime;
  };
  // The runtime follows the record: an enabled instance runs, a disabled one does not.
  const setInstanceEnabled = async (record: InstanceRecord, enabled: boolean) => {
    const next = { ...record, enabled };
    await deps.saveInstance(next);
    const runtime = await runtimeOf();
    if (!enabled) runtime.deactivateInstance(record.id);
    else if (!runtime.isInstanceActive(record.id))
      await runtime.loadAndActivateInstance(record.extensionId, record.id, deps.instanceValues(next));
    return { instanceId: record.id, enabled };
  };
  const setHidden = async (args: Args, command: string, hide: boolean) => {
    const extensionId = text(args, "extensionId", command);
    const others = deps.hidden().filter((entry) => entry !== extensionId);
    await deps.setHidden(hide ? [...others, extensionId] : others);
    return { extensionId, hidden: hide };
  };
  const fileFieldKey = (args: Args, command: string) => {
    const instanceId = text(args, "instanceId", command);
    const fieldKey = text(args, "fieldKey", command);
    const refKey = typeof args.capabilityInstanceRefKey === "string" ? args.capabilityInstanceRefKey : undefined;
    const capabilityId = refKey
      ? deps.capabilityInstances().find((record) => record.refKey === refKey)?.capabilityId
      : undefined;
    if (refKey && !capabilityId) throw new Error("Capability instance not found");
    return `${instanceId}|${capabilityId ? `${capabilityId}.${fieldKey}` : fieldKey}`;
  };

  const defs: Array<Omit<BusCommandDefinition, "id" | "senders"> & { key: string; senders?: string[] }> = [
    { key: "getInstances", run: () => deps.instances() },
    {
      key: "debugInstances",
      run: () =>
        deps.instances().map((record, order) => ({
          instanceId: record.id,
          extensionId: record.extensionId,
          name: record.name,
          enabled: record.enabled,
          order,
        })),
    },
    { key: "debugCapabilityInstances", run: () => ({ entries: deps.capabilityInstances() }) },
    { key: "memoryUsage", run: async () => (await runtimeOf()).getAllMemoryUsage() },
    { key: "listInstalled", run: () => deps.installed() },
    { key: "identity.listOfficialSources", run: () => deps.officialSources() },
    {
      key: "identity.derive",
      run: (args) => {
        const given = argsOf(args);
        const manifest = given.manifest;
        const context = argsOf(given.context);
        if (!manifest || typeof manifest !== "object") throw new Error("extension.identity.derive requires manifest");
        const sources: readonly IdentitySource[] = ["builtin", "github", "url", "local-file"];
        const installSource = context.installSource as IdentitySource;
        if (!sources.includes(installSource))
          throw new Error("extension.identity.derive requires context.installSource");
        return deriveIdentity(manifest as Record<string, unknown>, {
          installSource,
          sourceUrl: typeof context.sourceUrl === "string" ? normalisedSourceUrl(context.sourceUrl) : undefined,
          packageHash: typeof context.packageHash === "string" ? context.packageHash : undefined,
        });
      },
    },
    {
      key: "installFromFile",
      effect: "write",

      run: async (args) => {
        await deps.reviewPackageFile(text(argsOf(args), "filePath", "installFromFile"));
        return { status: "review" };
      },
    },
    {
      key: "installFromRepo",
      effect: "external",
      run: async (args) => {
        const given = argsOf(args);
        const repoUrl = text(given, "repoUrl", "installFromRepo");
        let release: ResolvedRelease;
        try {
          release = await deps.resolveRepository(repoUrl);
        } catch (error) {
          throw error instanceof ImportFailure ? new Error(error.message) : error;
        }
        const named = typeof given.displayName === "string" && given.displayName.trim() !== "";
        const displayName = named ? String(given.displayName).trim() : `${release.owner}/${release.repo}`;
        await deps.reviewRelease({
          release: { ...release, displayName },
          installSource: "github",
          sourceUrl: normalisedSourceUrl(repoUrl),
        });
        return {
          version: release.version,
          assetSize: release.assetSize,
          publishedAt: release.publishedAt,
          downloadUrl: release.downloadUrl,
          sha256: release.sha256,
          owner: release.owner,
          repo: release.repo,
          status: "review",
        };
      },
    },
    {
      key: "uninstall",
      effect: "destructive",
      destructive: true,

      run: async (args) => {
        const extensionId = text(argsOf(args), "extensionId", "uninstall");
        if (!deps.installed().some((record) => record.extensionId === extensionId))
          throw new Error(`Extension not found: ${extensionId}`);
        await deps.uninstall(extensionId);
        return { extensionId, removed: true };
      },
    },
    {
      key: "checkUpdates",
      effect: "external",

      run: () => taskAnswer(deps.updates.startAll()),
    },
    {
      key: "checkSingleUpdate",
      effect: "external",
      run: (args) => taskAnswer(deps.updates.startSingle(text(argsOf(args), "localId", "checkSingleUpdate"))),
    },
    {
      key: "updateCheckStatus",
      run: (args) => deps.updates.status(text(argsOf(args), "taskId", "updateCheckStatus")),
    },
    {
      key: "toggleInstanceEnabled",
      effect: "write",
      run: async (args) => {
        const record = instanceOf(text(argsOf(args), "instanceId", "toggleInstanceEnabled"));
        return setInstanceEnabled(record, !record.enabled);
      },
    },
    {
      key: "setInstanceEnabled",
      effect: "write",
      run: async (args) => {
        const given = argsOf(args);
        const record = instanceOf(text(given, "instanceId", "setInstanceEnabled"));
        return setInstanceEnabled(record, flag(given, "enabled", "setInstanceEnabled"));
      },
    },
    {
      key: "capabilityInstance.setEnabled",
      effect: "write",
      senders: ["translation"],
      run: async (args) => {
        const given = argsOf(args);
        const refKey = text(given, "refKey", "capabilityInstance.setEnabled");
        const enabled = flag(given, "enabled", "capabilityInstance.setEnabled");
        const record = deps.capabilityInstances().find((entry) => entry.refKey === refKey);
        if (!record) throw new Error("Capability instance not found");
        await deps.saveCapabilityInstance({ ...record, enabled });
        return { refKey, enabled };
      },
    },
    {
      key: "setInstanceConfig",
      effect: "write",
      sensitive: true,
      run: async (args) => {
        const given = argsOf(args);
        const record = instanceOf(text(given, "instanceId", "setInstanceConfig"));
        const values = argsOf(given.values);
        const runtime = await runtimeOf();
        const preferences = runtime.getExtensionMetadata(record.extensionId)?.service?.preferences;
        // Credentials go to the instance's credential store, the rest to its record.
        const plain: Record<string, unknown> = { ...record.values };
        const secrets: Record<string, string> = {};
        for (const [key, value] of Object.entries(deps.secretValues(record))) secrets[key] = String(value);
        for (const [key, value] of Object.entries(values)) {
          if (preferences?.[key]?.secret === true) {
            if (value === null || value === undefined) delete secrets[key];
            else secrets[key] = String(value);
          } else plain[key] = value;
        }
        const next = { ...record, values: plain };
        await deps.saveSecrets(next, secrets);
        await deps.saveInstance(next);
        if (runtime.isInstanceActive(record.id))
          runtime.updateInstanceConfig(record.id, materializeRuntimeConfig(preferences, { ...plain, ...secrets }));
        return { instanceId: record.id, keys: Object.keys(values).sort() };
      },
    },
    {
      key: "capabilityInstance.setConfig",
      effect: "write",
      sensitive: true,
      run: async (args) => {
        const given = argsOf(args);
        const refKey = given.refKey;
        if (typeof refKey !== "string" || refKey === "")
          throw new Error("extension.capabilityInstance.setConfig requires refKey");
        const values = given.values;
        if (!values || typeof values !== "object" || Array.isArray(values))
          throw new Error("extension.capabilityInstance.setConfig requires values");
        return deps.setCapabilityConfig(refKey, values as Record<string, unknown>);
      },
    },
    {
      key: "capabilityInstance.remove",
      effect: "destructive",
      destructive: true,
      run: async (args) => {
        const refKey = argsOf(args).refKey;
        if (typeof refKey !== "string" || refKey === "")
          throw new Error("extension.capabilityInstance.remove requires refKey");
        if (!deps.capabilityInstances().some((record) => record.refKey === refKey))
          throw new Error("Capability instance not found");
        await deps.removeCapabilityInstance(refKey);
        return { refKey, removed: true };
      },
    },
    {
      key: "credentialStore.list",
      run: (args) => {
        const given = argsOf(args);
        const prefix = typeof given.extensionIdPrefix === "string" ? given.extensionIdPrefix : "";
        return deps
          .instances()
          .filter((record) => (typeof given.instanceId === "string" ? record.id === given.instanceId : true))
          .filter((record) => record.extensionId.startsWith(prefix))
          .map((record) => ({ instanceId: record.id, keys: Object.keys(deps.secretValues(record)).sort() }));
      },
    },
    { key: "debugInstallState", run: () => deps.installProgress() },
    { key: "catalog.debugState", run: () => deps.catalogDebugState() },
    {
      key: "debugConfigHash",
      run: async (args) => {
        const given = argsOf(args);
        for (const name of Object.keys(given))
          if (name !== "instanceId" && name !== "refKey")
            throw new Error(`extension.debugConfigHash received unsupported parameter: ${name}`);
        const record = instanceOf(text(given, "instanceId", "debugConfigHash"));
        let capability: CapabilityInstanceRecord | undefined;
        if (given.refKey !== undefined) {
          capability = deps.capabilityInstances().find((entry) => entry.refKey === given.refKey);
          if (!capability) throw new Error("Capability instance not found");
          if (capability.instanceId !== record.id)
            throw new Error("Capability instance does not belong to the requested instance");
        }
        const identity = await deps.configIdentity(record, capability);
        const fieldStates: Record<string, "plain" | "digest"> = {};
        for (const [key, value] of Object.entries(identity.fields))
          fieldStates[key] = value && typeof value === "object" && "digest" in value ? "digest" : "plain";
        return {
          instanceId: record.id,
          extensionId: record.extensionId,
          ...(capability ? { capabilityInstanceRefKey: capability.refKey, capabilityId: capability.capabilityId } : {}),
          cacheIdentityFields: identity.fields,
          cacheIdentityFieldStates: fieldStates,
          configHash: identity.configHash,
        };
      },
    },
    {
      key: "createInstance",
      effect: "write",
      run: async (args) => {
        const given = argsOf(args);
        const extensionId = text(given, "extensionId", "createInstance");
        const name = text(given, "name", "createInstance");
        const runtime = await runtimeOf();
        const metadata = runtime.getExtensionMetadata(extensionId);
        if (!metadata) throw new Error(`Extension not found: ${extensionId}`);
        const values = argsOf(argsOf(given.opts).values);
        const record: InstanceRecord = {
          id: formatInstanceId(extensionId, deps.newSuffix()),
          extensionId,
          name,
          enabled: true,
          values: { ...values },
        };
        await deps.saveInstance(record);
        for (const capability of metadata.capabilities)
          await deps.saveCapabilityInstance({
            refKey: formatCapabilityRefKey({
              ownerType: "service",
              ownerId: record.id,
              capabilityInstanceId: capability.id,
            }),
            instanceId: record.id,
            capabilityId: capability.id,
            enabled: true,
            values: {},
          });
        await runtime.loadAndActivateInstance(extensionId, record.id, deps.instanceValues(record));
        return record;
      },
    },
    {
      key: "removeInstance",
      effect: "destructive",
      run: async (args) => {
        const record = instanceOf(text(argsOf(args), "instanceId", "removeInstance"));
        const runtime = await runtimeOf();
        runtime.abortCapabilityInvocationsForInstance(record.id);
        runtime.deactivateInstance(record.id);
        const capabilities = deps.capabilityInstances().filter((entry) => entry.instanceId === record.id);
        // No configuration is taken for what is on its way out.
        for (const capability of capabilities)
          await deps.saveCapabilityInstance({ ...capability, pendingDeletion: true });
        await deps.clearInstanceData(record);
        for (const capability of capabilities) await deps.removeCapabilityInstance(capability.refKey);
        await deps.removeInstance(record);
        return { instanceId: record.id, removed: true };
      },
    },
    { key: "hide", effect: "write", run: (args) => setHidden(argsOf(args), "hide", true) },
    { key: "unhide", effect: "write", run: (args) => setHidden(argsOf(args), "unhide", false) },
    {
      key: "debugFileDownloadState",
      run: (args) => deps.download(fileFieldKey(argsOf(args), "debugFileDownloadState")) ?? null,
    },
    {
      // The field's download and the files in its folder, where a download places them.
      key: "debugFileResources",
      run: async (args) => {
        const key = fileFieldKey(argsOf(args), "debugFileResources");
        const [instanceId, fieldId] = [key.slice(0, key.indexOf("|")), key.slice(key.indexOf("|") + 1)];
        const folder = `downloads/${fieldId}`;
        return {
          instanceId,
          folder,
          download: deps.download(key) ?? null,
          files: await deps.dataFolderFiles(instanceId, folder),
        };
      },
    },
  ];
  return defs.map(({ key, senders, ...definition }) => ({
    ...definition,
    id: key.startsWith("credentialStore.") ? key : `extension.${key}`,
    senders: senders ?? [],
  }));
}
