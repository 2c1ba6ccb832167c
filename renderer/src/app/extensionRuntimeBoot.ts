// The main window's extension runtime: the sandbox host with the page's host
// services (the client database for `extension_kv`, the SQLite client for
// db.*), the runtime manager over it, the derived cache, and the built-ins
// registered at start-up.
import { emit, invoke } from "../core/bridge";
import { ClientDatabase, getDb } from "../core/db";
import { openClientCacheDatabase } from "../core/derived_cache/clientCacheDatabase";
import { createDerivedCache } from "../core/derived_cache/derivedCache";
import { currentUiLanguage, onUiLanguageChange } from "../core/i18n/textCatalogue";
import { log } from "../core/log";
import { importManagedImage, readManagedImage, releaseManagedImage } from "../core/managedImages";
import { registerBuiltinExtensions } from "../extensions/builtin/registration";
import { builtinTranslations, discoverBuiltinExtensions } from "../extensions/builtin/registry";
import { defaultHostInfo, getExtensionHostState } from "../extensions/host/extensionHost";
import type { HostLogEntry } from "../extensions/host/hostLog";
import { ExtensionInstanceHost } from "../extensions/host/instanceHost";
import { getDefaultHostServices } from "../extensions/host_services/defaultHostServices";
import type { SqlConnection } from "../extensions/host_services/sqlStatements";
import { applyFirstRunDefaults } from "../extensions/instances/firstRunDefaults";
import {
  listInstances,
  loadCapabilitySecrets,
  loadServiceSecrets,
  moveClearCapabilitySecrets,
  moveLegacyServiceSecrets,
  saveInstance,
  serviceValuesOf,
} from "../extensions/instances/instanceRecords";
import { localGet, localSet, storeGet, storeSet } from "../core/stores";
import { buildExtensionMetadata } from "../extensions/model/metadata";
import { installedTranslations, retranslateInstalled } from "../extensions/packages/installedExtensions";
import { startMainCatalog } from "../extensions/packages/mainCatalog";
import { loadMainInstalledExtensions } from "./extensionPackagesBoot";
import { writeHostLog, writeRuntimeEvent, writeStep } from "./extensionLogLines";
import { logExtensionStart } from "./extensionStartLines";
import type { ExtensionManifest } from "../extensions/model/manifest";
import { ExtensionRuntime } from "../extensions/runtime/extensionRuntime";
import type {
  ExtensionInstanceHost as RuntimeInstanceHost,
  ExtensionInstanceHostInit,
  ExtensionMetadata,
} from "../extensions/runtime/types";
import {
  getMainExtensionRuntime,
  installMainExtensionRuntime,
  readTranslationSetting,
  type MainExtensionRuntime,
} from "../shared/mainExtensionRuntime";

function hostLog(entry: HostLogEntry): void {
  writeHostLog(log, entry);
}

// The renderer's SQLite access for extension databases: the native side
// opens the connection string and answers it as the statement key.
async function connectSql(connectionString: string): Promise<SqlConnection> {
  const db = await invoke<unknown>("clientSqliteLoad", { db: connectionString });
  if (typeof db !== "string") throw new Error("the database answered no key");
  const client = new ClientDatabase(db);
  return {
    select: (sql, params) => client.select(sql, [...params]),
    execute: (sql, params) => client.execute(sql, [...params]),
    close: async () => void (await invoke("clientSqliteClose", { db })),
  };
}

// The runtime record names the script and host information `sourceCode` and
// `hostInfo`; the host's own record calls them `source` and `host`.
function instanceHostFactory(translations: (extensionId: string) => Record<string, unknown> | undefined) {
  return (init: ExtensionInstanceHostInit): RuntimeInstanceHost => {
    const state = getExtensionHostState();
    const host = new ExtensionInstanceHost(state, {
      extensionId: init.extensionId,
      instanceId: init.instanceId,
      source: init.sourceCode,
      config: init.config,
      host: init.hostInfo,
      metadata: init.metadata as never,
      persistent: init.persistent,
      translations: translations(init.extensionId),
    });
    return host as unknown as RuntimeInstanceHost;
  };
}

// On the first start, the built-ins whose manifests say so get their instance.
export async function createFirstRunDefaultInstances(): Promise<void> {
  const created = await applyFirstRunDefaults({
    builtins: discoverBuiltinExtensions().extensions,
    listInstances,
    saveInstance,
    getSetting: storeGet,
    setSetting: async (key, value) => void (await storeSet(key, value)),
    getLocal: localGet,
    setLocal: async (key, value) => void (await localSet(key, value)),
    now: Date.now,
  });
  if (created > 0) log.step(`[extensions] first-run default instances created=${created}`);
}

// A language switch starts the running instances again with the new message
// tables, once no capability call is running, so no translation is cut off;
// the labels of an installed extension's recognition modes follow its tables.
function followUiLanguage(runtime: ExtensionRuntime, hostInfo: { locale: string }, bootstrap: Promise<unknown>): void {
  let waiting: (() => void) | undefined;
  const restart = () => {
    for (const record of listInstances()) {
      if (!record.enabled || !runtime.isInstanceActive(record.id)) continue;
      void runtime
        .loadAndActivateInstance(record.extensionId, record.id, serviceValuesOf(record))
        .catch((error: unknown) =>
          log.degraded(
            `[extensions] restart for the interface language failed instance=${record.id}`,
            String((error as Error)?.message ?? error),
          ),
        );
    }
  };
  const restartWhenIdle = () => {
    if (runtime.getCapabilityInvocationActivitySnapshot().running.length > 0) return false;
    waiting?.();
    waiting = undefined;
    restart();
    return true;
  };
  onUiLanguageChange(() => {
    const locale = currentUiLanguage();
    if (hostInfo.locale === locale) return;
    hostInfo.locale = locale;
    void bootstrap.finally(async () => {
      // The installed extensions' tables in the new language first (an unreadable one reads as empty).
      await retranslateInstalled(locale);
      if (hostInfo.locale !== locale || waiting || restartWhenIdle()) return;
      waiting = runtime.subscribeCapabilityInvocationActivity(() => void restartWhenIdle());
    });
  });
}

// Neither a failed read nor a failed move keeps the program from starting:
// a record not moved stays in "credentials.json" and is read from there.
async function startServiceSecrets(): Promise<void> {
  const unread = await loadServiceSecrets().catch(() => listInstances().map((record) => record.id));
  if (unread.length > 0) log.degraded(`[extensions] service secrets not read count=${unread.length}`);
  const { moved, kept } = await moveLegacyServiceSecrets().catch(() => ({ moved: 0, kept: 1 }));
  if (moved > 0) log.step(`[extensions] service secrets moved to the credential store count=${moved}`);
  if (kept > 0) log.degraded(`[extensions] service secrets left in credentials.json count=${kept}`);
}

// Called once the client database and the stores are open.
export function startMainExtensionRuntime(): MainExtensionRuntime {
  const started = getMainExtensionRuntime();
  if (started) return started;
  const clientDb = getDb();
  // The first call fixes the services the sandbox host dispatches to.
  const services = getDefaultHostServices(hostLog, {
    clientDatabase: {
      select: (sql, params) => clientDb.select(sql, [...params]),
      execute: (sql, params) => clientDb.execute(sql, [...params]),
    },
    connectSql,
  });
  const state = getExtensionHostState({ log: hostLog, handlers: services.handlers, hooks: services.hooks });
  // The built-ins speak the window's language, not only the system's.
  const hostInfo = defaultHostInfo(currentUiLanguage());
  // The built-ins' message tables travel to their VMs in the UI language.
  const discovered = discoverBuiltinExtensions();
  const builtins = new Map(discovered.extensions.map((extension) => [extension.extensionId, extension]));
  const translationsOf = (extensionId: string) => {
    const extension = builtins.get(extensionId);
    return extension ? builtinTranslations(extension, hostInfo.locale) : installedTranslations(extensionId);
  };
  const runtime = new ExtensionRuntime({
    createInstanceHost: instanceHostFactory(translationsOf),
    hostInfo,
    readSetting: readTranslationSetting,
    readClipboard: async () => String((await invoke<unknown>("readClipboard").catch(() => "")) ?? ""),
    importManagedImage,
    readManagedImage,
    releaseManagedImage,
    buildMetadata: (extensionId, manifest, options) =>
      buildExtensionMetadata(
        extensionId,
        manifest as unknown as ExtensionManifest,
        options,
      ) as unknown as ExtensionMetadata,
    log: (line, fields) => writeStep(log, line, fields),
  });
  const derivedCache = createDerivedCache({
    open: openClientCacheDatabase,
    logDegraded: (message, fields) => log.degraded(`[derived-cache] ${message}`, fields ?? {}),
    logRecovered: (message, fields) => log.recovered(`[derived-cache] ${message}`, fields ?? {}),
  });
  startMainCatalog(derivedCache);
  // Service secrets are read (and those an earlier version kept in
  // "credentials.json" moved) before any instance starts with them.
  const serviceSecretsLoaded = startServiceSecrets();
  const builtinsRegistered = registerBuiltinExtensions({
    runtime,
    discovered,
    platform: "windows",
    enabledInstances: async (extensionIds) => {
      await serviceSecretsLoaded;
      return listInstances()
        .filter((record) => record.enabled && extensionIds.includes(record.extensionId))
        .map((record) => ({ extensionId: record.extensionId, instanceId: record.id, values: serviceValuesOf(record) }));
    },
    loadInstallTimes: async () => undefined,
    recordLoadError: (extensionId, error, instanceId) =>
      log.degraded(
        `[extensions] load failed extension=${extensionId} instance=${instanceId ?? "-"}`,
        String((error as Error)?.message ?? error),
      ),
    emit: (event, payload) => void emit(event, payload).catch(() => {}),
    logEvent: (event, fields) => writeRuntimeEvent(log, event, fields),
    logHotPath: (line) => log.hotPath(line),
    logStep: (line, fields) => writeStep(log, line, fields),
    now: () => performance.now(),
    workerCount: () => state.pool.workerCount,
  });
  // Pages wait for the installed extensions too, so their lists are whole.
  // Capability secrets are read before any run can ask for them.
  const secretsLoaded = loadCapabilitySecrets().then(
    (unread) => {
      if (unread.length > 0) log.degraded(`[extensions] capability secrets not read count=${unread.length}`);
    },
    () => log.degraded("[extensions] capability secrets not read"),
  );
  const bootstrap = builtinsRegistered.then(async (summary) => {
    await Promise.all([secretsLoaded, serviceSecretsLoaded]);
    await loadMainInstalledExtensions(runtime);
    const moved = await moveClearCapabilitySecrets(runtime).catch((error: unknown) => {
      log.degraded("[extensions] capability secrets not moved", String((error as Error)?.message ?? error));
      return 0;
    });
    if (moved > 0) log.step(`[extensions] capability secrets moved to the credential store count=${moved}`);
    return summary;
  });
  void logExtensionStart(bootstrap, log, () =>
    import("./screenshotOcr/ocrServiceRegistry").then(({ ocrServices }) => ocrServices()),
  );
  followUiLanguage(runtime, hostInfo, bootstrap);
  const value = { runtime, derivedCache, bootstrap };
  installMainExtensionRuntime(value);
  return value;
}
