// Package files the user asked to install from outside the page: opened with
// the program (at its start or by a later launch) or dropped on the main
// window, and releases another window asked for. They wait here, in order,
// until the extensions page reviews them.
import type { ResolvedRelease } from "./importResolution";
import type { InstallSource } from "./installedRecords";

export interface ReleaseRequest {
  release: ResolvedRelease;
  installSource: InstallSource;
  sourceUrl: string;
}
export interface OpenedFilesBatch {
  batchId: number;
  files: string[];
  revealOwner: "startup_host" | "renderer";
  source: "startup" | "single_instance" | "run_event_opened";
}

const waiting: string[] = [];
const waitingReleases: ReleaseRequest[] = [];
const listeners = new Set<() => void>();

export const isPackagePath = (path: string) => path.trim().toLowerCase().endsWith(".velqext");

export function requestInstall(paths: readonly string[]): void {
  let added = false;
  for (const path of paths) {
    if (!isPackagePath(path) || waiting.includes(path)) continue;
    waiting.push(path);
    added = true;
  }
  if (!added) return;
  for (const listener of [...listeners]) listener();
}

export function requestReleaseInstall(request: ReleaseRequest): void {
  waitingReleases.push(request);
  for (const listener of [...listeners]) listener();
}

// The next file to review, taken out of the queue.
export const takeInstallRequest = (): string | undefined => waiting.shift();
export const takeReleaseRequest = (): ReleaseRequest | undefined => waitingReleases.shift();
export const hasInstallRequest = () => waiting.length > 0 || waitingReleases.length > 0;

export function onInstallRequest(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The batches' files in order; anything that is not a batch is left out.
export function filesOfBatches(value: unknown): { files: string[]; revealByRenderer: boolean } {
  const batches = Array.isArray(value) ? value : [value];
  const files: string[] = [];
  let revealByRenderer = false;
  for (const batch of batches) {
    if (!batch || typeof batch !== "object" || !Array.isArray((batch as OpenedFilesBatch).files)) continue;
    const { files: paths, revealOwner, source } = batch as OpenedFilesBatch;
    // The reveal's owner follows from the source, whatever the batch says.
    if ((source ?? (revealOwner === "renderer" ? "single_instance" : "startup")) === "single_instance")
      revealByRenderer = true;
    for (const path of paths) if (typeof path === "string") files.push(path);
  }
  return { files, revealByRenderer };
}
