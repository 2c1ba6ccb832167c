import { describe, expect, it } from "vitest";
import {
  type DataFileDownload,
  DataFileDownloads,
  downloadFileName,
  extractedName,
  progressEvent,
} from "../../../src/extensions/data_files/dataFileDownloads";

const instanceId = "extension:official/velquist.ecdict#default";
const request = {
  key: `${instanceId}|lookup.dictionaryFile`,
  instanceId,
  downloadUrl: "http://127.0.0.1:9/files/ecdict.db",
  folder: "downloads/lookup.dictionaryFile",
  accept: [".db", ".sqlite", ".zip"],
  networkAllowed: true,
};

// The native side as the page sees it: each download call waits until the test answers it.
// With held saves, a save lands in `saved` (what a restart would find) only when the test lets it.
function nativeSide(stored?: Record<string, DataFileDownload>, options: { holdSaves?: boolean } = {}) {
  const calls: Array<{ key: string; args: Record<string, unknown> }> = [];
  const pending: Array<{ resolve(value: unknown): void; reject(error: unknown): void }> = [];
  let progress: ((event: { payload: unknown }) => void) | undefined;
  const saved: Array<Record<string, DataFileDownload>> = [];
  const heldSaves: Array<() => void> = [];
  let ids = 0;
  const downloads = new DataFileDownloads({
    invoke: (key, args) => {
      calls.push({ key, args });
      if (key === "extensionStatDataPath")
        return Promise.resolve(String(args.path).includes("gone") ? { exists: false } : { exists: true, size: 512 });
      if (key !== "extensionDownloadDataFile") {
        if (key === "extensionPrepareDataFileDownload")
          return Promise.resolve({ path: args.targetPath, filename: "x", size: 7, archive: false });
        return Promise.resolve(null);
      }
      return new Promise((resolve, reject) => pending.push({ resolve, reject }));
    },
    listen: async (event, handler) => {
      expect(event).toBe(progressEvent);
      progress = handler;
      return () => undefined;
    },
    load: async () => stored,
    save: async (records) => {
      const copy = structuredClone(records);
      if (options.holdSaves) await new Promise<void>((land) => heldSaves.push(land));
      saved.push(copy);
    },
    newTaskId: () => `task-${++ids}`,
  });
  const settle = () => new Promise((done) => setTimeout(done, 0));
  return {
    downloads,
    calls,
    saved,
    settle,
    landSaves: async () => {
      await settle();
      for (const land of heldSaves.splice(0)) land();
      await settle();
    },
    answer: async (outcome: { value?: unknown; error?: unknown }) => {
      await settle();
      const call = pending.shift()!;
      if ("error" in outcome) call.reject(outcome.error);
      else call.resolve(outcome.value);
    },
    progress: (payload: Record<string, unknown>) => progress!({ payload }),
  };
}

describe("data-file downloads", () => {
  it("pauses with the validators the first progress gave, and resumes the same part file with them", async () => {
    const native = nativeSide();
    const started = native.downloads.start(request);
    await native.settle();
    native.progress({ taskId: "task-1", downloadedBytes: 0, totalBytes: 1000, etag: '"v1"', lastModified: null });
    native.progress({ taskId: "task-1", downloadedBytes: 400, totalBytes: 1000 });
    await native.settle();
    expect(native.downloads.get(request.key)).toMatchObject({ status: "running", downloadedBytes: 400 });
    await native.downloads.pause(request.key);
    expect(native.calls.at(-1)).toEqual({ key: "extensionPauseDataFileDownload", args: { taskId: "task-1" } });
    await native.answer({
      error: { kind: "FileAcquisition", taskId: "task-1", outcome: "paused", message: "Download paused", etag: '"v1"' },
    });
    expect(await started).toMatchObject({ status: "paused", etag: '"v1"', downloadedBytes: 400 });
    expect(native.saved.at(-1)?.[request.key]?.status).toBe("paused");

    const resumed = native.downloads.resume(request.key, request.accept, true);
    await native.answer({
      value: { path: "downloads/lookup.dictionaryFile/ecdict.db", filename: "ecdict.db", size: 1000, archive: false },
    });
    expect(await resumed).toMatchObject({ status: "done", placedPath: "downloads/lookup.dictionaryFile/ecdict.db" });
    const calls = native.calls.filter((call) => call.key === "extensionDownloadDataFile").map((call) => call.args);
    expect(calls[1]).toEqual({
      ...calls[0],
      etag: '"v1"',
      lastModified: null,
    });
    expect(calls[0]).toMatchObject({
      origin: "official",
      localId: "velquist.ecdict",
      suffix: "default",
      targetPath: "downloads/lookup.dictionaryFile/ecdict.db",
      taskId: "task-1",
      etag: null,
      accept: ".db,.sqlite,.zip",
      networkAccess: { mode: "unrestricted" },
    });
  });

  it("takes a download that was running when the program ended as paused at what its part file holds", async () => {
    const running: DataFileDownload = {
      key: request.key,
      taskId: "task-9",
      instanceId,
      downloadUrl: request.downloadUrl,
      targetPath: "downloads/lookup.dictionaryFile/ecdict.db",
      status: "running",
      downloadedBytes: 300,
      totalBytes: 1000,
      etag: '"v1"',
      lastModified: null,
    };
    const gone = { ...running, key: "gone", targetPath: "downloads/x/gone.db", status: "paused" as const };
    const native = nativeSide({ [request.key]: running, gone });
    await native.downloads.load();
    expect(native.downloads.get(request.key)).toEqual({ ...running, status: "paused", downloadedBytes: 512 });
    expect(native.calls[0]).toEqual({
      key: "extensionStatDataPath",
      args: { origin: "official", localId: "velquist.ecdict", suffix: "default", path: `${running.targetPath}.part` },
    });
    expect(native.downloads.get("gone")).toBeUndefined();
  });

  // The program can end at any moment (a kill, a crash): what the page shows of a
  // download's total must be what the next start finds.
  it.each([
    ["running", false],
    ["paused before the total was kept", true],
  ])("shows a total only once it is kept, so a restart shows it too (%s)", async (_case, pausedEarly) => {
    const native = nativeSide(undefined, { holdSaves: true });
    const started = native.downloads.start(request);
    await native.landSaves();
    native.progress({ taskId: "task-1", downloadedBytes: 0, totalBytes: 1000, etag: '"v1"', lastModified: null });
    native.progress({ taskId: "task-1", downloadedBytes: 256, totalBytes: 1000 });
    await native.settle();
    const restartedNow = async () => {
      const again = nativeSide(native.saved.at(-1));
      await again.downloads.load();
      return again.downloads.get(request.key);
    };
    expect((await restartedNow())?.totalBytes).toBe(native.downloads.get(request.key)?.totalBytes);
    if (pausedEarly) {
      await native.answer({
        error: { kind: "FileAcquisition", taskId: "task-1", outcome: "paused", message: "Download paused" },
      });
    }
    for (let i = 0; i < 3; i += 1) await native.landSaves();
    if (pausedEarly) expect(await started).toMatchObject({ status: "paused", totalBytes: 1000, etag: '"v1"' });
    expect(native.downloads.get(request.key)).toMatchObject({ totalBytes: 1000, etag: '"v1"' });
    expect(await restartedNow()).toMatchObject({
      status: "paused",
      totalBytes: 1000,
      etag: '"v1"',
      downloadedBytes: 512,
    });
  });

  it("cancels a running download through the native side and a paused one by deleting its part files", async () => {
    const native = nativeSide();
    const started = native.downloads.start(request);
    await native.settle();
    await native.downloads.cancel(request.key);
    expect(native.calls.at(-1)).toEqual({ key: "extensionCancelDataFileDownload", args: { taskId: "task-1" } });
    await native.answer({ error: { outcome: "cancelled", message: "Download cancelled" } });
    await started;
    expect(native.downloads.get(request.key)).toBeUndefined();

    const again = native.downloads.start(request);
    await native.answer({ error: { outcome: "paused", message: "Download paused", etag: '"v2"' } });
    await again;
    native.calls.length = 0;
    await native.downloads.cancel(request.key);
    expect(native.calls.map((call) => call.args.path)).toEqual([
      "downloads/lookup.dictionaryFile/ecdict.db.part",
      "downloads/lookup.dictionaryFile/ecdict.db.part.resume.json",
      "downloads/lookup.dictionaryFile/ecdict.db.part.resume.json.tmp",
    ]);
    expect(native.calls.every((call) => call.key === "extensionFileDelete")).toBe(true);
    expect(native.downloads.get(request.key)).toBeUndefined();
    expect(native.saved.at(-1)).toEqual({});
  });

  it("extracts a kept archive to the first accepted file type and keeps a failure's text", async () => {
    const native = nativeSide();
    const archive = native.downloads.start({ ...request, downloadUrl: "https://example.test/r/ecdict-sqlite-28.zip" });
    await native.answer({
      value: {
        path: "downloads/lookup.dictionaryFile/ecdict-sqlite-28.zip.archive",
        filename: null,
        size: 50,
        archive: true,
      },
    });
    expect(await archive).toMatchObject({
      status: "done",
      placedPath: "downloads/lookup.dictionaryFile/ecdict-sqlite-28.db",
    });
    const prepare = native.calls.find((call) => call.key === "extensionPrepareDataFileDownload")!;
    expect(prepare.args).toMatchObject({
      sourcePath: "downloads/lookup.dictionaryFile/ecdict-sqlite-28.zip.archive",
      targetPath: "downloads/lookup.dictionaryFile/ecdict-sqlite-28.db",
      archive: true,
      accept: ".db,.sqlite",
    });

    const failing = native.downloads.start({ ...request, key: "other" });
    await native.answer({
      error: { kind: "FileAcquisition", outcome: null, message: "Download failed: too many redirects" },
    });
    expect(await failing).toMatchObject({ status: "failed", failure: "Download failed: too many redirects" });
  });

  it.each([
    ["https://example.test/files/ecdict.db", "ecdict.db"],
    ["http://127.0.0.1:8080/a%20b.zip?x=1", "a_b.zip"],
    ["https://example.test/", "download"],
    ["https://example.test/..%2F..%2Fetc", "_.._etc"],
    ["ftp://example.test/a.db", null],
    ["not an address", null],
  ])("names the file of %s", (url, name) => {
    expect(downloadFileName(url)).toBe(name);
  });

  it.each([
    ["ecdict-sqlite-28.zip", [".db", ".zip"], "ecdict-sqlite-28.db"],
    ["words.db.zip", [".db"], "words.db"],
    ["pack.zip", [], "pack"],
  ])("names what %s extracts to", (archive, accept, name) => {
    expect(extractedName(archive, accept)).toBe(name);
  });
});
