// Install progress records, one per progress key from the start of an
// install to its end: what the extensions page shows while a package
// downloads, and what the bus's debug view reads.
import type { InstallFailureKind } from "./installFailures";

export type InstallProgressStage = "downloading" | "reviewing" | "installing" | "completed" | "failed";

export interface InstallProgressRecord {
  key: string;
  stage: InstallProgressStage;
  downloadedBytes: number;
  totalBytes: number | null;
  startedAt: number;
  updatedAt: number;
  failure?: InstallFailureKind;
}

// The key an install's progress is kept under: the installed extension's local
// id for an update, else "owner.repo", else the package file's name, else "extension-update".
export function progressKeyOf(source: {
  updateLocalId?: string;
  owner?: string;
  repo?: string;
  fileName?: string;
}): string {
  if (source.updateLocalId) return source.updateLocalId;
  if (source.owner && source.repo) return `${source.owner}.${source.repo}`.toLowerCase().replace(/[^a-z0-9.-]/g, "-");
  const name = source.fileName?.replace(/\.velqext$/i, "");
  return name && name !== "" ? name : "extension-update";
}

export class InstallProgress {
  private readonly records = new Map<string, InstallProgressRecord>();
  private readonly listeners = new Set<() => void>();

  constructor(private readonly now: () => number = Date.now) {}

  start(key: string, stage: InstallProgressStage): void {
    const at = this.now();
    this.records.set(key, { key, stage, downloadedBytes: 0, totalBytes: null, startedAt: at, updatedAt: at });
    this.notify();
  }

  update(key: string, change: Partial<Pick<InstallProgressRecord, "stage" | "downloadedBytes" | "totalBytes">>): void {
    const record = this.records.get(key);
    if (!record || record.stage === "completed" || record.stage === "failed") return;
    this.records.set(key, { ...record, ...change, updatedAt: this.now() });
    this.notify();
  }

  // An ended record is kept until the next install under its key.
  end(key: string, failure?: InstallFailureKind): void {
    const record = this.records.get(key);
    if (!record) return;
    this.records.set(key, {
      ...record,
      stage: failure ? "failed" : "completed",
      updatedAt: this.now(),
      ...(failure ? { failure } : {}),
    });
    this.notify();
  }

  // A review the person cancelled leaves nothing to show.
  drop(key: string): void {
    if (this.records.delete(key)) this.notify();
  }

  get(key: string): InstallProgressRecord | undefined {
    return this.records.get(key);
  }

  list(): InstallProgressRecord[] {
    return [...this.records.values()];
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

export const mainInstallProgress = new InstallProgress();
