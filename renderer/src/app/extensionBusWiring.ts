// The main window's extension and runtime bus commands over the real stores,
// the runtime manager, the extensions page and the update check tasks.
import { emit, invoke } from "../core/bridge";
import type { BusCommandDefinition } from "../core/bus/commandBus";
import { log } from "../core/log";
import { readSetting, writeSetting } from "../core/settingsSchema";
import { capabilityInstanceStore, instanceStore } from "../core/stores";
import { discoverBuiltinExtensions } from "../extensions/builtin/registry";
import { mainDataFileDownloads } from "../extensions/data_files/mainDataFileDownloads";
import { storageScopeOf } from "../extensions/host_services/dataFiles";
import { type DataFolderFile, extensionBusCommands } from "./extensionBusCommands";
import {
  allCapabilityInstances,
  capabilityValuesOf,
  clearServiceSecrets,
  listInstances,
  removeCapabilityInstance,
  saveCapabilityConfig,
  saveServiceSecrets,
  secretValuesOf,
  serviceValuesOf,
} from "../extensions/instances/instanceRecords";
import { installedHost, uninstallExtension } from "../extensions/packages/installedExtensions";
import { listInstalledRecords } from "../extensions/packages/installedRecords";
import { githubRelease, ImportFailure, parseGitHubRepo } from "../extensions/packages/importResolution";
import { mainInstallProgress } from "../extensions/packages/installProgress";
import { mainCatalog } from "../extensions/packages/mainCatalog";
import { requestInstall, requestReleaseInstall } from "../extensions/packages/installRequests";
import { mainUpdateCheckTasks, programVersion } from "../extensions/packages/mainUpdateChecks";
import { getText } from "../extensions/packages/packageHttp";
import { parseExtensionId } from "../extensions/packages/packageIdentity";
import { activityChangedEvent } from "../extensions/runtime/runtimeBus";
import { runtimeBusCommandDefinitions } from "./runtimeBusCommands";
import { describeSource } from "../pages/translate/translateRunner";
import { sourceConfigHash } from "../pages/translate/sourceConfigIdentity";
import { whenMainExtensionRuntime } from "../shared/mainExtensionRuntime";
import type { SourceDescription } from "../translation/run/translationHistoryWriter";
import { useNavigation } from "../shared/navigationStore";

const readyRuntime = async () => {
  const started = await whenMainExtensionRuntime();
  if (!started) return undefined;
  await started.bootstrap.catch(() => undefined);
  return started.runtime;
};

// The native listing answers [name, type] pairs (1 file, 2 directory, 64 link);
// each file's size is read beside it.
async function dataFolderFiles(instanceId: string, folder: string): Promise<DataFolderFile[]> {
  const scope = storageScopeOf(instanceId);
  const there = (await invoke("extensionStatDataPath", { ...scope, path: folder })) as { exists?: unknown } | null;
  if (!there || there.exists === false) return [];
  const listed = (await invoke("extensionFileReadDirectory", { ...scope, path: folder })) as unknown;
  const entries = Array.isArray(listed) ? listed : [];
  const files: DataFolderFile[] = [];
  for (const entry of entries) {
    if (!Array.isArray(entry) || typeof entry[0] !== "string") continue;
    const [name, type] = entry as [string, unknown];
    const kind = type === 2 ? "directory" : type === 64 ? "link" : "file";
    let size: number | null = null;
    if (kind === "file") {
      const stat = (await invoke("extensionStatDataPath", { ...scope, path: `${folder}/${name}` }).catch(
        () => null,
      )) as { size?: unknown } | null;
      size = typeof stat?.size === "number" ? stat.size : null;
    }
    files.push({ name, kind, size });
  }
  return files;
}

export function mainExtensionBusCommands(): BusCommandDefinition[] {
  // The other windows follow the running invocations from these notices.
  void readyRuntime().then((runtime) =>
    runtime?.subscribeCapabilityInvocationActivity(
      (snapshot) => void emit(activityChangedEvent, snapshot).catch(() => {}),
    ),
  );
  return [
    ...runtimeBusCommandDefinitions({
      runtime: readyRuntime,
      instances: listInstances,
      capabilityInstances: () =>
        allCapabilityInstances().map(({ refKey, instanceId, capabilityId, enabled }) => ({
          refKey,
          instanceId,
          capabilityId,
          enabled,
        })),
      emit: (event, payload) => emit(event, payload),
    }),
    ...extensionBusCommands({
      runtime: readyRuntime,
      instances: listInstances,
      capabilityInstances: allCapabilityInstances,
      saveInstance: (record) => instanceStore.set(record.id, record),
      saveCapabilityInstance: (record) => capabilityInstanceStore.set(record.refKey, record),
      instanceValues: serviceValuesOf,
      installed: listInstalledRecords,
      officialSources: () =>
        discoverBuiltinExtensions().extensions.map((extension) => ({
          source: "bundled" as const,
          extensionId: extension.extensionId,
          manifestId: extension.manifest.id,
          author: extension.manifest.author,
          localId: parseExtensionId(extension.extensionId)?.localId ?? extension.manifest.id,
          version: extension.manifest.version,
        })),
      reviewPackageFile: async (path) => {
        requestInstall([path]);
        useNavigation.getState().open("extensions");
        await invoke("showMainWindow", { intent: "in_app_action" }).catch((error: unknown) =>
          log.degraded("[extensions] main window not shown for a package to review", error),
        );
      },
      resolveRepository: async (repoUrl) => {
        const named = parseGitHubRepo(repoUrl);
        if (!named) throw new ImportFailure("extensions.importInvalidUrl");
        return githubRelease({ get: getText, appVersion: await programVersion() }, named.owner, named.repo, repoUrl);
      },
      reviewRelease: async (request) => {
        requestReleaseInstall(request);
        useNavigation.getState().open("extensions");
        await invoke("showMainWindow", { intent: "in_app_action" }).catch((error: unknown) =>
          log.degraded("[extensions] main window not shown for a release to review", error),
        );
      },
      uninstall: async (extensionId) => {
        const host = installedHost();
        if (!host) throw new Error("The extension runtime is not running in the main window");
        await uninstallExtension(host, extensionId);
      },
      updates: mainUpdateCheckTasks(),
      hidden: () => readSetting("extensions.hidden"),
      setHidden: (extensionIds) => writeSetting("extensions.hidden", extensionIds),
      download: (key) => mainDataFileDownloads().get(key),
      dataFolderFiles: (instanceId, folder) => dataFolderFiles(instanceId, folder),
      secretValues: secretValuesOf,
      saveSecrets: saveServiceSecrets,
      removeCapabilityInstance: async (refKey) => {
        const record = allCapabilityInstances().find((entry) => entry.refKey === refKey);
        if (record) await removeCapabilityInstance(record);
      },
      setCapabilityConfig: async (refKey, values) => saveCapabilityConfig(await readyRuntime(), refKey, values),
      installProgress: () => mainInstallProgress.list(),
      catalogDebugState: () =>
        mainCatalog()?.debugState() ?? { status: "not-connected" as const, itemCount: 0, ready: false },
      newSuffix: () => crypto.randomUUID().replace(/-/g, "").slice(0, 12),
      clearInstanceData: async (record) => {
        await invoke("extensionClearDataDir", { ...storageScopeOf(record.id) });
        await clearServiceSecrets(record);
        const downloads = mainDataFileDownloads();
        await downloads.load();
        for (const key of downloads.keysOf(record.id)) await downloads.forget(key);
      },
      removeInstance: (record) => instanceStore.delete(record.id),
      configIdentity: async (record, capability) => {
        const source = (capability && describeSource(capability.refKey)) ?? {
          id: capability?.refKey ?? record.id,
          serviceInstanceId: record.id,
          extensionId: record.extensionId,
          capabilityId: capability?.capabilityId ?? "",
          capabilityInstance: capability ? capabilityValuesOf(capability) : {},
          name: record.name,
        };
        const { identity, configHash } = await sourceConfigHash(source as SourceDescription);
        return { fields: identity.service, configHash };
      },
    }),
  ];
}
