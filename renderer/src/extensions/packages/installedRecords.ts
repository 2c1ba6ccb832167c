// The installed extensions this machine keeps, one record each, in the local
// store (they name folders of this machine, so they do not travel with the
// settings).
import { localStore } from "../../core/stores";
import type { ExtensionScope } from "./packageIdentity";

export const installedRecordsKey = "local.extensions.installed";

export type InstallSource = "github" | "url" | "local-file";

export interface InstalledExtensionRecord {
  extensionId: string;
  scope: ExtensionScope;
  localId: string;
  name: string;
  installSource: InstallSource;
  // The package file's path for a file install.
  sourceUrl: string;
  packageHash: string;
  permissions: string[];
  version: string;
  installedAt: number;
  lastCheckedAt: number;
  // "github:<repositoryId>:<slot>" of the catalogue entry it was installed from.
  catalogSourceKey?: string;
  updateAvailable?: boolean;
  updateBlocked?: boolean;
  updateNoSource?: boolean;
}

function isRecord(value: unknown): value is InstalledExtensionRecord {
  const record = value as Partial<InstalledExtensionRecord> | null;
  return (
    !!record &&
    typeof record === "object" &&
    typeof record.extensionId === "string" &&
    typeof record.localId === "string" &&
    (record.scope === "official" || record.scope === "community")
  );
}

export function listInstalledRecords(): InstalledExtensionRecord[] {
  const stored = localStore.get<unknown>(installedRecordsKey);
  return Array.isArray(stored) ? stored.filter(isRecord) : [];
}

export async function writeInstalledRecords(records: readonly InstalledExtensionRecord[]): Promise<void> {
  await localStore.set(installedRecordsKey, [...records]);
}

// Puts `record` in place of the one with its extension id.
export async function saveInstalledRecord(record: InstalledExtensionRecord): Promise<void> {
  const others = listInstalledRecords().filter((entry) => entry.extensionId !== record.extensionId);
  await writeInstalledRecords([...others, record]);
}

export async function removeInstalledRecord(extensionId: string): Promise<void> {
  await writeInstalledRecords(listInstalledRecords().filter((entry) => entry.extensionId !== extensionId));
}
