// Data files of a file field fetched from an address: one download per field,
// paused, resumed (also after the program restarted, from the part file the
// native side kept) and cancelled. The records are kept so a paused download
// is still there at the next start.
import { storageScopeOf } from "../host_services/dataFiles";

export type DataFileDownloadStatus = "running" | "paused" | "done" | "failed";

export interface DataFileDownload {
  readonly key: string;
  readonly taskId: string;
  readonly instanceId: string;
  readonly downloadUrl: string;
  // Where the download goes, relative to the instance's data folder.
  readonly targetPath: string;
  readonly status: DataFileDownloadStatus;
  readonly downloadedBytes: number;
  readonly totalBytes: number | null;
  readonly etag: string | null;
  readonly lastModified: string | null;
  // The file the field names once it is in place.
  readonly placedPath?: string;
  readonly placedName?: string;
  // The native failure text, for the log and developer mode.
  readonly failure?: string;
}

export interface DataFileDownloadDeps {
  invoke(key: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<() => unknown>;
  load(): Promise<Record<string, DataFileDownload> | undefined>;
  save(records: Record<string, DataFileDownload>): Promise<void>;
  newTaskId(): string;
}

export interface DownloadRequest {
  readonly key: string;
  readonly instanceId: string;
  readonly downloadUrl: string;
  // The field's folder inside the data folder, e.g. "downloads/lookup.dictionaryFile".
  readonly folder: string;
  // Accepted file extensions (".db", ".zip"); a zip is extracted to the first other one.
  readonly accept: readonly string[];
  readonly networkAllowed: boolean;
}

export const progressEvent = "extension:file-download-progress";

// The address must be http(s); its last path segment names the file.
export function downloadFileName(downloadUrl: string): string | null {
  let url: URL;
  try {
    url = new URL(downloadUrl.trim());
  } catch {
    return null;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return null;
  let last = url.pathname.split("/").pop() ?? "";
  try {
    last = decodeURIComponent(last);
  } catch {
    // An undecodable segment is kept as written.
  }
  const safe = last.replace(/[^A-Za-z0-9._-]/g, "_").replace(/^\.+/, "");
  return safe === "" ? "download" : safe.slice(0, 120);
}

// The name an archive's extracted file gets: the archive's name with the
// first accepted extension that is not ".zip".
export function extractedName(archiveName: string, accept: readonly string[]): string {
  const base = archiveName.replace(/\.zip$/i, "");
  const wanted = accept.map((entry) => entry.trim().toLowerCase()).find((entry) => entry !== "" && entry !== ".zip");
  if (!wanted) return base;
  const extension = wanted.startsWith(".") ? wanted : `.${wanted}`;
  return base.toLowerCase().endsWith(extension) ? base : `${base}${extension}`;
}

interface FailureRecord {
  outcome?: unknown;
  message?: unknown;
  etag?: unknown;
  lastModified?: unknown;
}

function failureRecord(error: unknown): FailureRecord {
  if (error && typeof error === "object") return error as FailureRecord;
  if (typeof error === "string") {
    try {
      const parsed = JSON.parse(error) as unknown;
      if (parsed && typeof parsed === "object") return parsed as FailureRecord;
    } catch {
      // A plain text failure.
    }
    return { message: error };
  }
  return { message: String(error) };
}

const textOrNull = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);

export class DataFileDownloads {
  private records: Record<string, DataFileDownload> = {};
  private readonly listeners = new Set<() => void>();
  private loading: Promise<void> | undefined;
  private listening: Promise<unknown> | undefined;
  // Progress is taken in the order it came, and a run's end after the
  // progress that came before it.
  private progressTaken: Promise<void> = Promise.resolve();
  // A first progress whose total and validators are being kept, by key.
  private keeping = new Map<string, DataFileDownload>();

  constructor(private readonly deps: DataFileDownloadDeps) {}

  // A download that was running when the program ended is paused: its part
  // file and validators stay on disk for the resume. A paused download shows
  // what its part file holds; one whose part file is gone has nothing to resume.
  load(): Promise<void> {
    this.loading ??= this.deps
      .load()
      .catch(() => undefined)
      .then(async (stored) => {
        const next: Record<string, DataFileDownload> = {};
        for (const [key, record] of Object.entries(stored ?? {})) {
          if (!record || typeof record !== "object" || typeof record.taskId !== "string") continue;
          const paused = record.status === "running" || record.status === "paused";
          if (!paused) {
            next[key] = record;
            continue;
          }
          const part = (await this.deps
            .invoke("extensionStatDataPath", {
              ...storageScopeOf(record.instanceId),
              path: `${record.targetPath}.part`,
            })
            .catch(() => null)) as { exists?: unknown; size?: unknown } | null;
          if (part?.exists === false) continue;
          next[key] = {
            ...record,
            status: "paused",
            ...(typeof part?.size === "number" ? { downloadedBytes: part.size } : {}),
          };
        }
        this.records = { ...next, ...this.records };
        this.notify();
      });
    return this.loading;
  }

  get(key: string): DataFileDownload | undefined {
    return this.records[key];
  }

  keysOf(instanceId: string): string[] {
    return Object.values(this.records)
      .filter((record) => record.instanceId === instanceId)
      .map((record) => record.key);
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  async start(request: DownloadRequest): Promise<DataFileDownload> {
    await this.load();
    const name = downloadFileName(request.downloadUrl);
    if (!name) throw new Error(`Only HTTP(S) download URLs are supported: ${request.downloadUrl}`);
    if (this.records[request.key]?.status === "running") return this.records[request.key]!;
    const record: DataFileDownload = {
      key: request.key,
      taskId: this.deps.newTaskId(),
      instanceId: request.instanceId,
      downloadUrl: request.downloadUrl.trim(),
      targetPath: `${request.folder}/${name}`,
      status: "running",
      downloadedBytes: 0,
      totalBytes: null,
      etag: null,
      lastModified: null,
    };
    return this.run(record, request.accept, request.networkAllowed);
  }

  async resume(key: string, accept: readonly string[], networkAllowed: boolean): Promise<DataFileDownload> {
    await this.load();
    const record = this.records[key];
    if (!record || record.status !== "paused") throw new Error(`No paused download for ${key}`);
    return this.run({ ...record, status: "running", failure: undefined }, accept, networkAllowed);
  }

  async pause(key: string): Promise<void> {
    const record = this.records[key];
    if (record?.status !== "running") return;
    await this.deps.invoke("extensionPauseDataFileDownload", { taskId: record.taskId });
  }

  // A running download is stopped by the native side, which deletes its part
  // file; a paused one has no transfer to stop, so its files are deleted here.
  async cancel(key: string): Promise<void> {
    await this.load();
    const record = this.records[key];
    if (!record) return;
    if (record.status === "running") {
      await this.deps.invoke("extensionCancelDataFileDownload", { taskId: record.taskId });
      return;
    }
    if (record.status === "paused") {
      const scope = storageScopeOf(record.instanceId);
      const part = `${record.targetPath}.part`;
      for (const path of [part, `${part}.resume.json`, `${part}.resume.json.tmp`])
        await this.deps.invoke("extensionFileDelete", { ...scope, path }).catch(() => undefined);
    }
    await this.forget(key);
  }

  async forget(key: string): Promise<void> {
    if (!this.records[key]) return;
    const { [key]: _gone, ...rest } = this.records;
    this.records = rest;
    this.notify();
    await this.persist();
  }

  private async run(
    record: DataFileDownload,
    accept: readonly string[],
    networkAllowed: boolean,
  ): Promise<DataFileDownload> {
    await this.ensureListening();
    await this.put(record);
    const scope = storageScopeOf(record.instanceId);
    try {
      const result = (await this.deps.invoke("extensionDownloadDataFile", {
        ...scope,
        downloadUrl: record.downloadUrl,
        targetPath: record.targetPath,
        taskId: record.taskId,
        accept: accept.length > 0 ? accept.join(",") : null,
        sourceFilename: null,
        etag: record.etag,
        lastModified: record.lastModified,
        networkAccess: { mode: networkAllowed ? "unrestricted" : "deny" },
      })) as { path: string; filename: string | null; size: number; archive: boolean };
      await this.progressTaken;
      let placed = { path: result.path, name: result.filename ?? result.path.split("/").pop()!, size: result.size };
      if (result.archive) {
        const folder = record.targetPath.slice(0, record.targetPath.lastIndexOf("/"));
        const targetPath = `${folder}/${extractedName(record.targetPath.split("/").pop()!, accept)}`;
        const prepared = (await this.deps.invoke("extensionPrepareDataFileDownload", {
          ...scope,
          taskId: record.taskId,
          sourcePath: result.path,
          targetPath,
          archive: true,
          accept: accept.filter((entry) => entry.toLowerCase() !== ".zip").join(",") || null,
        })) as { path: string; size: number };
        // The kept archive is not needed once its file is out.
        await this.deps.invoke("extensionFileDelete", { ...scope, path: result.path }).catch(() => undefined);
        placed = { path: prepared.path, name: prepared.path.split("/").pop()!, size: prepared.size };
      }
      return await this.put({
        ...this.current(record),
        status: "done",
        downloadedBytes: placed.size,
        totalBytes: placed.size,
        placedPath: placed.path,
        placedName: placed.name,
      });
    } catch (error) {
      await this.progressTaken;
      const failure = failureRecord(error);
      if (failure.outcome === "cancelled") {
        await this.forget(record.key);
        return { ...this.current(record), status: "failed", failure: "Download cancelled" };
      }
      if (failure.outcome === "paused")
        return await this.put({
          ...this.current(record),
          status: "paused",
          etag: textOrNull(failure.etag) ?? this.current(record).etag,
          lastModified: textOrNull(failure.lastModified) ?? this.current(record).lastModified,
        });
      return await this.put({
        ...this.current(record),
        status: "failed",
        failure: typeof failure.message === "string" ? failure.message : String(error),
      });
    }
  }

  private current(record: DataFileDownload): DataFileDownload {
    const stored = this.records[record.key];
    return stored?.taskId === record.taskId ? stored : record;
  }

  private ensureListening(): Promise<unknown> {
    this.listening ??= this.deps
      .listen(progressEvent, (event) => this.onProgress(event.payload))
      .catch((error: unknown) => {
        this.listening = undefined;
        throw error;
      });
    return this.listening;
  }

  private onProgress(payload: unknown): void {
    this.progressTaken = this.progressTaken.then(() => this.takeProgress(payload)).catch(() => undefined);
  }

  private async takeProgress(payload: unknown): Promise<void> {
    if (!payload || typeof payload !== "object") return;
    const progress = payload as Record<string, unknown>;
    const record = Object.values(this.records).find((entry) => entry.taskId === progress.taskId);
    if (!record || record.status !== "running") return;
    const first = "etag" in progress || "lastModified" in progress;
    const next: DataFileDownload = {
      ...record,
      downloadedBytes: typeof progress.downloadedBytes === "number" ? progress.downloadedBytes : record.downloadedBytes,
      totalBytes: typeof progress.totalBytes === "number" ? progress.totalBytes : record.totalBytes,
      ...(first ? { etag: textOrNull(progress.etag), lastModified: textOrNull(progress.lastModified) } : {}),
    };
    // The validators are what a resume after a restart needs, and the total is
    // shown only once it is kept: the program may end at any moment, and the
    // next start must show what was seen. Bytes alone are for the eye.
    if (first) {
      this.keeping.set(record.key, next);
      await this.persist();
      this.keeping.delete(record.key);
      if (this.records[record.key] !== record) return;
    }
    this.records = { ...this.records, [record.key]: next };
    this.notify();
  }

  private async put(record: DataFileDownload): Promise<DataFileDownload> {
    this.records = { ...this.records, [record.key]: record };
    this.notify();
    await this.persist();
    return record;
  }

  private async persist(): Promise<void> {
    const records = { ...this.records };
    for (const next of this.keeping.values()) if (records[next.key]?.taskId === next.taskId) records[next.key] = next;
    await this.deps.save(records).catch(() => undefined);
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
