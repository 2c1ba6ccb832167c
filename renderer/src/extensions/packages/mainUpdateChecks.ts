// Update checks in the main window: the program's version, the installed
// files and the local folders through the native commands, the network
// through the shell's HTTP service; and the tasks other windows start.
import { invoke, invokePlugin } from "../../core/bridge";
import { log } from "../../core/log";
import { readSetting } from "../../core/settingsSchema";
import { listInstalledRecords, saveInstalledRecord, type InstalledExtensionRecord } from "./installedRecords";
import { isInstallRunning } from "./installTransaction";
import { getText } from "./packageHttp";
import { checkInstalledExtensionUpdate, recordAfterCheck, type UpdateCheckDeps } from "./updateCheck";
import { checkExternalExtensionUpdates, UpdateCheckTasks } from "./updateCheckTasks";

export async function programVersion(): Promise<string> {
  const version = await invokePlugin<unknown>("plugin:app|version").catch(() => "");
  return typeof version === "string" && version !== "" ? version : "0.0.0";
}

export const updateCheckDeps = async (): Promise<UpdateCheckDeps> => ({
  appVersion: await programVersion(),
  get: getText,
  readInstalledManifest: (record: InstalledExtensionRecord) =>
    invoke<string>("extensionReadExternal", {
      scope: record.scope,
      localId: record.localId,
      fileName: "manifest.json",
    }),
  readLocalAppcast: (path: string) => invoke<string>("extensionReadLocalAppcast", { path }),
  scanLocalDir: async (dir: string) => {
    const paths = await invoke<unknown>("extensionScanLocalDir", { dir });
    return Array.isArray(paths) ? paths.filter((path): path is string => typeof path === "string") : [];
  },
});

// Checks one extension and leaves the check's markers on its record; a
// failed check still counts as checked. The markers go on the record as it
// is then, and not at all when an update replaced the version checked.
export async function checkAndRecord(record: InstalledExtensionRecord) {
  const mark = async (change: (current: InstalledExtensionRecord) => InstalledExtensionRecord) => {
    // An install under way writes the record itself; a marker written beside it could undo its write.
    if (isInstallRunning(record.scope, record.localId)) return;
    const current = listInstalledRecords().find((entry) => entry.extensionId === record.extensionId);
    if (current && current.version === record.version) await saveInstalledRecord(change(current));
  };
  try {
    const result = await checkInstalledExtensionUpdate(record, await updateCheckDeps());
    await mark((current) => recordAfterCheck(current, result, Date.now()));
    return result;
  } catch (error) {
    await mark((current) => ({ ...current, lastCheckedAt: Date.now() })).catch(() => undefined);
    throw error;
  }
}

let tasks: UpdateCheckTasks | undefined;

export function mainUpdateCheckTasks(): UpdateCheckTasks {
  tasks ??= new UpdateCheckTasks({
    installed: listInstalledRecords,
    check: checkAndRecord,
    now: Date.now,
    sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
    newId: () => crypto.randomUUID(),
  });
  return tasks;
}

// How often the due extensions are looked at; each is checked once per interval.
const periodicTickMs = 3_600_000;
let periodic: ReturnType<typeof setInterval> | undefined;

// The installed extensions' periodic update checks, from the start on.
export function startPeriodicUpdateChecks(): void {
  if (periodic) return;
  const run = () =>
    void checkExternalExtensionUpdates({
      installed: listInstalledRecords,
      check: checkAndRecord,
      intervalMs: () => readSetting("extensions.updateInterval"),
      now: Date.now,
      sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
      report: (record, error) =>
        log.degraded(`[extensions] update-check failed extension=${record.extensionId}`, error),
    }).catch((error: unknown) => log.degraded("[extensions] update-check failed", error));
  run();
  periodic = setInterval(run, periodicTickMs);
}
