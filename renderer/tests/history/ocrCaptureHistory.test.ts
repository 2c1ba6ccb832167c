// The OCR history's capture writes and reads on a real client database.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { FencedSqlDatabase, SqlDatabase } from "../../src/core/db";
import { HistoryWriteQueue } from "../../src/history/historyWriteQueue";
import { KeyedSerialQueue } from "../../src/history/keyedSerialQueue";
import {
  beginOcrRecognitionHistoryAttempt,
  countOcrCaptures,
  getOcrCaptureDateSummary,
  getResultsByCapture,
  listOcrCaptures,
  localDayBounds,
  writeFenceDegradedLine,
  writeOcrCaptureHistory,
  writeOcrRecognitionHistory,
  type OcrCaptureWrite,
  type OcrHistoryContext,
  type OcrRecognitionContext,
  type OcrResultWrite,
} from "../../src/history/ocrCaptureHistory";
import type { RetentionSetting } from "../../src/history/ocrWorkflowRetention";
import {
  hasNativeClientDatabase,
  openNativeClientDatabase,
  type NativeClientDatabase,
} from "../support/nativeClientDatabase";

const hash = (c: string) => c.repeat(64);

describe.skipIf(!hasNativeClientDatabase)("OCR capture history", () => {
  let db: NativeClientDatabase;
  let retention: RetentionSetting;
  let seconds: number;
  let released: Array<[string, number]>;
  let deletedFiles: string[];
  let deletedImages: string[];
  let refreshes: string[];
  let lines: string[];

  function context(over: Partial<OcrHistoryContext> & { database?: SqlDatabase } = {}): OcrHistoryContext {
    return {
      db: over.database ?? db,
      jobs: new KeyedSerialQueue(),
      nowMs: () => seconds * 1000,
      nowSeconds: () => seconds,
      queue: new HistoryWriteQueue({
        schedule: () => () => {},
        notify: () => {},
        translate: (key) => key,
        log: (line) => lines.push(line),
      }),
      retention: () => retention,
      releaseWriteLease: async (path, lease) => void released.push([path, lease]),
      refreshViews: (reason) => void refreshes.push(reason),
      log: (line) => void lines.push(line),
      deleteFile: async (path) => {
        deletedFiles.push(path);
        return true;
      },
      deleteCaptureImage: async (id) => void deletedImages.push(id),
      ...over,
    };
  }

  const capture = (id: string, withArtifact = true): OcrCaptureWrite => ({
    id,
    imagePath: `ocr-history/${hash(id.slice(-1))}.png`,
    width: 640,
    height: 480,
    ...(withArtifact
      ? { artifact: { contentHash: hash(id.slice(-1)), mediaType: "image/png", byteSize: 10, writeLeaseId: 7 } }
      : {}),
  });
  const result = (captureId: string, text: string, mode = "en"): OcrResultWrite => ({
    captureId,
    serviceId: "tesseract",
    serviceLabel: "Tesseract",
    recognitionModeValue: mode,
    recognitionModeLabel: mode.toUpperCase(),
    text,
    regions: [{ x: 1, y: 2, text }],
    elapsedMs: 12,
  });

  beforeEach(async () => {
    db = await openNativeClientDatabase();
    retention = { policy: "limited", maxEntries: 100 };
    seconds = 1_000;
    released = [];
    deletedFiles = [];
    deletedImages = [];
    refreshes = [];
    lines = [];
  });
  afterEach(async () => {
    await db.close();
  });

  it("writes the capture with its image artifact and first result, then releases the lease", async () => {
    expect(await writeOcrCaptureHistory(context(), capture("cap-a"), result("cap-a", "Hello"))).toBe("written");
    expect(
      await db.select(
        "SELECT id, image_width, image_height, source_kind, captured_at, image_artifact_id IS NOT NULL AS has_artifact FROM ocr_captures",
      ),
    ).toEqual([
      {
        id: "cap-a",
        image_width: 640,
        image_height: 480,
        source_kind: "screenshot",
        captured_at: 1000,
        has_artifact: 1,
      },
    ]);
    expect(await db.select("SELECT owner_type, owner_id, field_path FROM history_artifact_refs")).toEqual([
      { owner_type: "ocr_capture", owner_id: "cap-a", field_path: "image" },
    ]);
    expect(released).toEqual([[capture("cap-a").imagePath, 7]]);
    expect(refreshes).toEqual(["added"]);
    const [stored] = await getResultsByCapture(context(), "cap-a");
    expect(stored).toMatchObject({
      providerRefKey: "tesseract",
      providerSource: "host",
      providerLabel: "Tesseract",
      providerMeta: { source: "host", providerId: "tesseract" },
      lang: "en",
      recognizedText: "Hello",
      regions: [{ x: 1, y: 2, text: "Hello" }],
      elapsedMs: 12,
    });
  });

  it("reads a result whose stored regions or provider cannot be parsed with those as null, and says so", async () => {
    expect(await writeOcrCaptureHistory(context(), capture("cap-p"), result("cap-p", "Hello"))).toBe("written");
    await db.execute("UPDATE ocr_recognition_results SET regions_json = '[{', provider_meta_json = '{\"source\"'");
    const [stored] = await getResultsByCapture(context(), "cap-p");
    expect(stored).toMatchObject({ recognizedText: "Hello", regions: null, providerMeta: null });
    expect(lines).toEqual(
      expect.arrayContaining([
        "[ocr-captures] failed to parse regions_json",
        "[ocr-captures] failed to parse provider_meta_json",
      ]),
    );
  });

  it("keeps one result per capture, service and mode: the newer one", async () => {
    const steps = [
      { text: "first", mode: "en", rows: [["en", "first"]] },
      { text: "second", mode: "en", rows: [["en", "second"]] },
      {
        text: "other mode",
        mode: "ja",
        rows: [
          ["en", "second"],
          ["ja", "other mode"],
        ],
      },
    ];
    for (const step of steps) {
      seconds += 1;
      expect(await writeOcrCaptureHistory(context(), capture("cap-b"), result("cap-b", step.text, step.mode))).toBe(
        "written",
      );
      const rows = (await getResultsByCapture(context(), "cap-b")).map((row) => [row.lang, row.recognizedText]);
      expect(rows, step.text).toEqual(step.rows);
    }
    expect(await db.select("SELECT COUNT(*) AS n FROM ocr_captures")).toEqual([{ n: 1 }]);
  });

  interface Case {
    name: string;
    policy: string;
    withArtifact: boolean;
    answer: string;
    captures: number;
    deletedFiles: string[];
    deletedImages: string[];
  }
  const cases: Case[] = [
    {
      name: "history kept",
      policy: "limited",
      withArtifact: true,
      answer: "written",
      captures: 1,
      deletedFiles: [],
      deletedImages: [],
    },
    {
      name: "history off, image artifact",
      policy: "none",
      withArtifact: true,
      answer: "disabled",
      captures: 0,
      deletedFiles: [`ocr-history/${hash("c")}.png`],
      deletedImages: [],
    },
    {
      name: "history off, older image",
      policy: "none",
      withArtifact: false,
      answer: "disabled",
      captures: 0,
      deletedFiles: [],
      deletedImages: ["cap-c"],
    },
  ];
  for (const c of cases) {
    it(`answers and cleans up: ${c.name}`, async () => {
      retention = { policy: c.policy, maxEntries: 100 };
      expect(await writeOcrCaptureHistory(context(), capture("cap-c", c.withArtifact), result("cap-c", "text"))).toBe(
        c.answer,
      );
      expect(await db.select("SELECT COUNT(*) AS n FROM ocr_captures")).toEqual([{ n: c.captures }]);
      expect(deletedFiles).toEqual(c.deletedFiles);
      expect(deletedImages).toEqual(c.deletedImages);
      expect(released).toEqual(c.withArtifact ? [[capture("cap-c").imagePath, 7]] : []);
    });
  }

  it("queues a write that failed and keeps the lease until the write settles", async () => {
    const failing: SqlDatabase = {
      ...db,
      select: db.select.bind(db),
      execute: db.execute.bind(db),
      executeTransaction: () => Promise.reject(new Error("disk I/O error")),
    };
    const ctx = context({ database: failing });
    expect(await writeOcrCaptureHistory(ctx, capture("cap-d"), result("cap-d", "text"))).toBe("queued");
    expect(ctx.queue.size).toBe(1);
    expect(released).toEqual([]);
  });

  it("drops the oldest capture past the entry limit and tells the views to refresh", async () => {
    retention = { policy: "limited", maxEntries: 1 };
    await writeOcrCaptureHistory(context(), capture("cap-1"), result("cap-1", "one"));
    seconds += 10;
    await writeOcrCaptureHistory(context(), capture("cap-2", false), result("cap-2", "two"));
    expect((await listOcrCaptures(context())).map((item) => item.id)).toEqual(["cap-2"]);
    expect(refreshes).toEqual(["added", "refresh"]);
  });

  it("lists captures newest first with the newest result's text, searching it literally", async () => {
    for (const [id, text] of [
      ["cap-x", "100% sure"],
      ["cap-y", "1000 sure"],
      ["cap-z", "plain_text"],
    ] as const) {
      seconds += 5;
      await writeOcrCaptureHistory(context(), capture(id, false), result(id, text));
    }
    const searches = [
      { search: undefined, ids: ["cap-z", "cap-y", "cap-x"] },
      { search: "0%", ids: ["cap-x"] },
      { search: "n_t", ids: ["cap-z"] },
      { search: "sure", ids: ["cap-y", "cap-x"] },
    ];
    for (const { search, ids } of searches) {
      expect(
        (await listOcrCaptures(context(), { search })).map((item) => item.id),
        search,
      ).toEqual(ids);
      expect(await countOcrCaptures(context(), { search }), search).toBe(ids.length);
    }
    const [first] = await listOcrCaptures(context(), { limit: 1 });
    expect(first).toMatchObject({ id: "cap-z", previewText: "plain_text", resultCount: 1, imageWidth: 640 });
  });

  it("counts captures per local date and bounds a list to one date", async () => {
    const at = (day: number, hour: number, minute = 0) =>
      Math.floor(new Date(2026, 2, day, hour, minute).getTime() / 1000);
    for (const [id, time, text] of [
      ["cap-a", at(14, 0, 0), "first of the 14th"],
      ["cap-b", at(14, 23, 59), "last of the 14th"],
      ["cap-c", at(15, 0, 0), "first of the 15th"],
      ["cap-d", at(16, 12), "noon of the 16th"],
    ] as const) {
      seconds = time;
      await writeOcrCaptureHistory(context(), capture(id, false), result(id, text));
    }
    expect(await getOcrCaptureDateSummary(context())).toEqual([
      { date: "2026-03-16", count: 1 },
      { date: "2026-03-15", count: 1 },
      { date: "2026-03-14", count: 2 },
    ]);
    expect(await getOcrCaptureDateSummary(context(), { search: "first" })).toEqual([
      { date: "2026-03-15", count: 1 },
      { date: "2026-03-14", count: 1 },
    ]);
    const day = localDayBounds("2026-03-14")!;
    expect((await listOcrCaptures(context(), day)).map((item) => item.id)).toEqual(["cap-b", "cap-a"]);
    expect(await countOcrCaptures(context(), { ...day, search: "last" })).toBe(1);
    expect(localDayBounds("14.03.2026")).toBeNull();
  });

  // Re-recognitions: each attempt writes under a fence of the capture, service and mode.
  function recognitionContext(database: FencedSqlDatabase = db): OcrRecognitionContext {
    let token = 0;
    return { ...context(), db: database, newToken: () => `token-${(token += 1)}` };
  }

  interface RecognitionCase {
    name: string;
    // The attempts begun, in order, then the order in which they write.
    attempts: string[];
    writes: Array<{ attempt: number; answer: string }>;
    stored: string;
  }
  const recognitionCases: RecognitionCase[] = [
    {
      name: "one attempt replaces the first result",
      attempts: ["again"],
      writes: [{ attempt: 0, answer: "written" }],
      stored: "again",
    },
    {
      name: "overlapping attempts: the older one writes first and commits nothing",
      attempts: ["older", "newer"],
      writes: [
        { attempt: 0, answer: "skipped" },
        { attempt: 1, answer: "written" },
      ],
      stored: "newer",
    },
    {
      name: "overlapping attempts: the older one writes last and commits nothing",
      attempts: ["older", "newer"],
      writes: [
        { attempt: 1, answer: "written" },
        { attempt: 0, answer: "skipped" },
      ],
      stored: "newer",
    },
  ];
  for (const c of recognitionCases) {
    it(`stores only the attempt that holds the fence: ${c.name}`, async () => {
      await writeOcrCaptureHistory(context(), capture("cap-r"), result("cap-r", "first"));
      refreshes = [];
      const ctx = recognitionContext();
      const attempts = [];
      for (const _ of c.attempts)
        attempts.push(
          await beginOcrRecognitionHistoryAttempt(ctx, {
            captureId: "cap-r",
            serviceId: "tesseract",
            recognitionModeValue: "en",
          }),
        );
      for (const write of c.writes) {
        seconds += 1;
        expect(
          await writeOcrRecognitionHistory(ctx, result("cap-r", c.attempts[write.attempt]!), attempts[write.attempt]!),
          `attempt ${write.attempt}`,
        ).toBe(write.answer);
      }
      expect((await getResultsByCapture(context(), "cap-r")).map((row) => row.recognizedText)).toEqual([c.stored]);
      expect(refreshes).toEqual(["added"]);
      // Every attempt let go of its fence: nothing is left to clear.
      for (const attempt of attempts) expect(await db.clearWriteFence(attempt.fence)).toBe(false);
    });
  }

  it("skips a re-recognition of a capture that is not stored and one whose history is off", async () => {
    const ctx = recognitionContext();
    const missing = await beginOcrRecognitionHistoryAttempt(ctx, {
      captureId: "cap-gone",
      serviceId: "tesseract",
      recognitionModeValue: "en",
    });
    expect(await writeOcrRecognitionHistory(ctx, result("cap-gone", "text"), missing)).toBe("skipped");
    expect(lines).toContain("[ocr.history.persist.deferred]");
    await writeOcrCaptureHistory(context(), capture("cap-off"), result("cap-off", "first"));
    retention = { policy: "none", maxEntries: 100 };
    const off = await beginOcrRecognitionHistoryAttempt(ctx, {
      captureId: "cap-off",
      serviceId: "tesseract",
      recognitionModeValue: "en",
    });
    expect(await writeOcrRecognitionHistory(ctx, result("cap-off", "second"), off)).toBe("disabled");
    expect((await getResultsByCapture(context(), "cap-off")).map((row) => row.recognizedText)).toEqual(["first"]);
  });

  it("cannot persist when its fence could not be registered, and says so", async () => {
    const refusing: FencedSqlDatabase = {
      ...db,
      select: db.select.bind(db),
      execute: db.execute.bind(db),
      executeTransaction: db.executeTransaction.bind(db),
      registerWriteFence: () => Promise.reject(new Error("database is closed")),
      executeFenced: db.executeFenced.bind(db),
      clearWriteFence: db.clearWriteFence.bind(db),
    };
    await writeOcrCaptureHistory(context(), capture("cap-f"), result("cap-f", "first"));
    const ctx = recognitionContext(refusing);
    const attempt = await beginOcrRecognitionHistoryAttempt(ctx, {
      captureId: "cap-f",
      serviceId: "tesseract",
      recognitionModeValue: "en",
    });
    expect(attempt.canPersist()).toBe(false);
    expect(await writeOcrRecognitionHistory(ctx, result("cap-f", "second"), attempt)).toBe("skipped");
    expect(lines).toContain(writeFenceDegradedLine);
    expect((await getResultsByCapture(context(), "cap-f")).map((row) => row.recognizedText)).toEqual(["first"]);
  });
});
