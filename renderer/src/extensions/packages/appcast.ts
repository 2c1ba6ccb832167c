// Appcast documents: the versions an extension's publisher offers, read for
// an install from an address and for update checks.
import { compareVersions } from "./packageIdentity";

export const packageSuffix = ".velqext";

export interface AppcastEntry {
  readonly version: string;
  readonly url: string;
  readonly sha256?: string;
  readonly minAppVersion?: string;
  readonly publishedAt?: string;
}

const text = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value.trim() : undefined);

// The entries of a document's `versions` list; null when it has none.
export function appcastEntries(document: unknown): AppcastEntry[] | null {
  if (!document || typeof document !== "object") return null;
  const versions = (document as { versions?: unknown }).versions;
  if (!Array.isArray(versions)) return null;
  const entries: AppcastEntry[] = [];
  for (const raw of versions) {
    if (!raw || typeof raw !== "object") continue;
    const record = raw as Record<string, unknown>;
    const version = text(record.version);
    const url = text(record.url);
    if (!version || !url) continue;
    entries.push({
      version,
      url,
      ...(text(record.sha256) ? { sha256: text(record.sha256) } : {}),
      ...(text(record.minAppVersion) ? { minAppVersion: text(record.minAppVersion) } : {}),
      ...(text(record.publishedAt) ? { publishedAt: text(record.publishedAt) } : {}),
    });
  }
  return entries;
}

export const isPackageName = (path: string) => path.toLowerCase().endsWith(packageSuffix);

// The https package address an entry names, resolved against the appcast's; null otherwise.
export function httpsPackageUrl(entryUrl: string, base: string): string | null {
  try {
    const url = new URL(entryUrl, base);
    return url.protocol === "https:" && isPackageName(url.pathname) ? url.href : null;
  } catch {
    return null;
  }
}

// The application's version, when it cannot be read, counts as 0.0.0.
export const isCompatible = (entry: { minAppVersion?: string }, appVersion: string) =>
  !entry.minAppVersion || compareVersions(appVersion || "0.0.0", entry.minAppVersion) >= 0;

// The highest of the entries by version (the first of equals).
export function highest<T extends { version: string }>(entries: readonly T[]): T | undefined {
  let best: T | undefined;
  for (const entry of entries) if (!best || compareVersions(entry.version, best.version) > 0) best = entry;
  return best;
}
