// Update checks in the main window: the program's version, the installed
// files and the local folders through the native commands, the network
// through the shell's HTTP service; and the tasks other windows start.
import { invoke, invokePlugin } from "../../core/bridge";
import { listInstalledRecords, saveInstalledRecord, type InstalledExtensionRecord } from "./installedRecords";
import { getText } from "./packageHttp";
import { checkInstalledExtensionUpdate, recordAfterCheck, type UpdateCheckDeps } from "./updateCheck";
import { UpdateCheckTasks } from "./updateCheckTasks";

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

// Checks one extension and leaves the check's markers on its record; a failed check still counts as checked.
export async function checkAndRecord(record: InstalledExtensionRecord) {
  try {
    const result = await checkInstalledExtensionUpdate(record, await updateCheckDeps());
    await saveInstalledRecord(recordAfterCheck(record, result, Date.now()));
    return result;
  } catch (error) {
    await saveInstalledRecord({ ...record, lastCheckedAt: Date.now() }).catch(() => undefined);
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
