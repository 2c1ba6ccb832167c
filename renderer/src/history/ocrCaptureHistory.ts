// A recognised screenshot in the OCR history: its capture row (with the image
// as a history artifact) and one result per service and recognition mode,
// written together through the history write queue; and the reads of the
// OCR history views.
import type { FencedSqlDatabase, SqlStatement, WriteFence } from "../core/db";
import { artifactJobKey, normalizeArtifactLocator, registerHistoryArtifactRefStatements } from "./historyArtifacts";
import { newId } from "./historyIds";
import type { HistoryWriteQueue } from "./historyWriteQueue";
import { estimateRecordBytes } from "./historyWriteQueue";
import { historyJobs } from "./keyedSerialQueue";
import {
  deleteOcrCaptureHistory,
  runOcrHistoryRetention,
  type OcrWorkflowContext,
  type RetentionSetting,
} from "./ocrWorkflowRetention";

export interface OcrCaptureWrite {
  id: string;
  imagePath: string;
  width: number;
  height: number;
  sourceKind?: string;
  artifact?: { contentHash: string; mediaType?: string | null; byteSize: number; writeLeaseId: number };
}

export interface OcrResultWrite {
  captureId: string;
  serviceId: string;
  serviceLabel?: string;
  providerSnapshot?: {
    providerRefKey: string;
    providerSource: "service-capability" | "workflow" | "host";
    providerLabel?: string;
    providerMeta?: unknown;
  };
  recognitionModeValue: string;
  recognitionModeLabel: string;
  detectedLanguage?: string | null;
  text?: string | null;
  regions?: unknown;
  elapsedMs?: number | null;
  workflowSource?: { runId: string; stepPath: string } | null;
}

export type OcrWriteAnswer = "written" | "skipped" | "disabled" | "queued";

export interface OcrHistoryContext extends OcrWorkflowContext {
  readonly queue: HistoryWriteQueue;
  readonly retention: () => RetentionSetting;
  readonly releaseWriteLease: (managedPath: string, writeLeaseId: number) => Promise<unknown>;
  readonly refreshViews: (reason: "added" | "refresh") => void;
  readonly log: (line: string, fields?: Record<string, unknown>) => void;
  readonly nowSeconds?: () => number;
}

export const deferredResultLine = "[ocr.history.persist.deferred]";
export const retentionDegradedLine = "[ocr.history-retention.degraded]";
const parentMissing = "FOREIGN KEY constraint failed";
const fallbackBytes = 1024 * 1024;

export const ocrCaptureIdempotencyKey = (captureId: string, serviceId: string, modeValue: string) =>
  JSON.stringify(["ocr", captureId, serviceId, modeValue]);

// A service the capability table does not describe is a host provider of its own id.
function providerOf(result: OcrResultWrite): {
  providerRefKey: string;
  providerSource: string;
  providerLabel: string | null;
  providerMeta: unknown;
} {
  const snapshot = result.providerSnapshot;
  if (snapshot)
    return {
      providerRefKey: snapshot.providerRefKey,
      providerSource: snapshot.providerSource,
      providerLabel: snapshot.providerLabel ?? result.serviceLabel ?? null,
      providerMeta: snapshot.providerMeta ?? null,
    };
  return {
    providerRefKey: result.serviceId,
    providerSource: "host",
    providerLabel: result.serviceLabel ?? null,
    providerMeta: { source: "host", providerId: result.serviceId },
  };
}

export function captureStatements(capture: OcrCaptureWrite, nowSeconds: number, nowMs: number): SqlStatement[] {
  const imagePath = capture.artifact ? normalizeArtifactLocator(capture.imagePath) : capture.imagePath;
  const values = [capture.id, imagePath, capture.width, capture.height, capture.sourceKind ?? "screenshot", nowSeconds];
  if (!capture.artifact) {
    return [
      {
        query:
          "INSERT INTO ocr_captures (id, image_path, image_width, image_height, source_kind, captured_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO NOTHING",
        values,
      },
    ];
  }
  const { contentHash, mediaType, byteSize } = capture.artifact;
  return [
    ...registerHistoryArtifactRefStatements(
      {
        contentHash,
        managedPath: imagePath,
        mediaType,
        byteSize,
        ownerType: "ocr_capture",
        ownerId: capture.id,
        fieldPath: "image",
      },
      nowMs,
    ),
    {
      query:
        "INSERT INTO ocr_captures (id, image_path, image_artifact_id, image_width, image_height, source_kind, captured_at) SELECT ?, ?, id, ?, ?, ?, ? FROM history_artifacts WHERE content_hash = ? AND state = 'available' " +
        "ON CONFLICT(id) DO UPDATE SET image_path = excluded.image_path, image_artifact_id = excluded.image_artifact_id",
      values: [
        capture.id,
        imagePath,
        capture.width,
        capture.height,
        capture.sourceKind ?? "screenshot",
        nowSeconds,
        contentHash,
      ],
    },
  ];
}

export function resultStatement(result: OcrResultWrite, nowSeconds: number, id: string = newId()): SqlStatement {
  const provider = providerOf(result);
  return {
    query:
      "INSERT INTO ocr_recognition_results (id, capture_id, provider_ref_key, provider_source, provider_label, provider_meta_json, lang, recognition_mode_value, recognition_mode_label, detected_language, recognized_text, regions_json, elapsed_ms, source_workflow_run_id, source_workflow_step_path, created_at) " +
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) " +
      "ON CONFLICT(capture_id, provider_ref_key, recognition_mode_value) WHERE recognition_mode_value IS NOT NULL DO UPDATE SET " +
      "provider_source = excluded.provider_source, provider_label = excluded.provider_label, provider_meta_json = excluded.provider_meta_json, lang = excluded.lang, " +
      "recognition_mode_label = excluded.recognition_mode_label, detected_language = excluded.detected_language, recognized_text = excluded.recognized_text, " +
      "regions_json = excluded.regions_json, elapsed_ms = excluded.elapsed_ms, created_at = excluded.created_at, " +
      "source_workflow_run_id = COALESCE(excluded.source_workflow_run_id, source_workflow_run_id), source_workflow_step_path = COALESCE(excluded.source_workflow_step_path, source_workflow_step_path)",
    values: [
      id,
      result.captureId,
      provider.providerRefKey,
      provider.providerSource,
      provider.providerLabel,
      provider.providerMeta === null ? null : JSON.stringify(provider.providerMeta),
      result.recognitionModeValue,
      result.recognitionModeValue,
      result.recognitionModeLabel,
      result.detectedLanguage ?? null,
      result.text ?? null,
      result.regions === undefined || result.regions === null ? null : JSON.stringify(result.regions),
      result.elapsedMs ?? null,
      result.workflowSource?.runId ?? null,
      result.workflowSource?.stepPath ?? null,
      nowSeconds,
    ],
  };
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

// The capture and its first result. The image's write lease is released however
// the write ends; a write that never lands takes its image with it.
export async function writeOcrCaptureHistory(
  context: OcrHistoryContext,
  capture: OcrCaptureWrite,
  result: OcrResultWrite,
  onSuccess?: () => void,
): Promise<OcrWriteAnswer> {
  const nowSeconds = () => context.nowSeconds?.() ?? Math.floor(Date.now() / 1000);
  const nowMs = () => context.nowMs?.() ?? Date.now();
  let answer: OcrWriteAnswer = "written";
  let released = false;
  const releaseLease = async () => {
    if (released || !capture.artifact) return;
    released = true;
    await context
      .releaseWriteLease(capture.imagePath, capture.artifact.writeLeaseId)
      .catch((error: unknown) => context.log("[ocr.history.lease-release.degraded]", { cause: errorText(error) }));
  };
  const cleanUpImage = async () => {
    await releaseLease();
    if (await deleteOcrCaptureHistory(context, capture.id)) return;
    if (capture.artifact) await context.deleteFile(normalizeArtifactLocator(capture.imagePath));
    else await context.deleteCaptureImage(capture.id);
  };
  let retentionDeleted = 0;
  let estimatedBytes = fallbackBytes;
  try {
    estimatedBytes = estimateRecordBytes({ capture, result });
  } catch {
    // The fallback stands.
  }
  const written = await context.queue.writeHistoryOnce({
    idempotencyKey: ocrCaptureIdempotencyKey(capture.id, result.serviceId, result.recognitionModeValue),
    estimatedBytes,
    failureStage: "ocr-capture",
    write: async () => {
      if (context.retention().policy === "none") {
        answer = "disabled";
        return;
      }
      await (context.jobs ?? historyJobs).run(artifactJobKey, () =>
        context.db.executeTransaction(captureStatements(capture, nowSeconds(), nowMs())),
      );
      // An image being collected right now cannot be referenced: the write waits and tries again.
      if (capture.artifact) {
        const stored = await context.db.select<{ n: number }>("SELECT COUNT(*) AS n FROM ocr_captures WHERE id = ?", [
          capture.id,
        ]);
        if (Number(stored[0]?.n ?? 0) === 0) throw new Error("history_artifact_busy");
      }
      const statement = resultStatement(result, nowSeconds());
      try {
        await context.db.execute(statement.query, statement.values);
      } catch (error) {
        if (!errorText(error).includes(parentMissing)) throw error;
        context.log(deferredResultLine, { reason: "parent-not-committed", captureId: capture.id });
        answer = "skipped";
        return;
      }
      try {
        retentionDeleted = await runOcrHistoryRetention(context, context.retention());
      } catch (error) {
        context.log(retentionDegradedLine, { cause: errorText(error) });
      }
    },
    onSuccess: async () => {
      if (answer === "disabled") {
        await cleanUpImage();
        return;
      }
      await releaseLease();
      if (answer !== "written") return;
      context.refreshViews(retentionDeleted > 0 ? "refresh" : "added");
      onSuccess?.();
    },
    dispose: cleanUpImage,
  });
  if (!written) return "queued";
  return answer;
}

// A re-recognition of a stored capture: only the newest attempt for the same
// capture, service and mode may store its result.
export interface OcrRecognitionAttempt {
  readonly fence: WriteFence;
  canPersist(): boolean;
  release(): Promise<void>;
}

export type OcrRecognitionContext = OcrHistoryContext & {
  readonly db: FencedSqlDatabase;
  readonly newToken?: () => string;
};

export const writeFenceDegradedLine = "[ocr.history-write-fence.degraded]";
export const ocrRecognitionFenceKey = (captureId: string, serviceId: string, modeValue: string) =>
  JSON.stringify(["ocr-recognition-result", captureId, serviceId, modeValue]);
export const ocrRecognitionIdempotencyKey = (captureId: string, serviceId: string, modeValue: string, token: string) =>
  JSON.stringify(["ocr-result", captureId, serviceId, modeValue, token]);

export async function beginOcrRecognitionHistoryAttempt(
  context: OcrRecognitionContext,
  key: { captureId: string; serviceId: string; recognitionModeValue: string },
): Promise<OcrRecognitionAttempt> {
  const fence: WriteFence = {
    key: ocrRecognitionFenceKey(key.captureId, key.serviceId, key.recognitionModeValue),
    token: context.newToken?.() ?? newId(),
  };
  let registered = true;
  try {
    await context.db.registerWriteFence(fence);
  } catch (error) {
    registered = false;
    context.log(writeFenceDegradedLine, { stage: "register", cause: errorText(error) });
  }
  let released = !registered;
  return {
    fence,
    canPersist: () => registered && !released,
    release: async () => {
      if (released) return;
      released = true;
      try {
        await context.db.clearWriteFence(fence);
      } catch (error) {
        context.log(writeFenceDegradedLine, { stage: "clear", cause: errorText(error) });
      }
    },
  };
}

// The result of a re-recognition, stored only while its attempt still holds
// the fence; a newer attempt makes this one's write commit nothing.
export async function writeOcrRecognitionHistory(
  context: OcrRecognitionContext,
  result: OcrResultWrite,
  attempt: OcrRecognitionAttempt,
): Promise<OcrWriteAnswer> {
  if (!attempt.canPersist()) {
    await attempt.release();
    return "skipped";
  }
  const nowSeconds = () => context.nowSeconds?.() ?? Math.floor(Date.now() / 1000);
  let answer: OcrWriteAnswer = "written";
  let estimatedBytes = fallbackBytes;
  try {
    estimatedBytes = estimateRecordBytes({ result });
  } catch {
    // The fallback stands.
  }
  const written = await context.queue.writeHistoryOnce({
    idempotencyKey: ocrRecognitionIdempotencyKey(
      result.captureId,
      result.serviceId,
      result.recognitionModeValue,
      attempt.fence.token,
    ),
    estimatedBytes,
    failureStage: "ocr-recognition",
    write: async () => {
      if (context.retention().policy === "none") {
        answer = "disabled";
        return;
      }
      const statement = resultStatement(result, nowSeconds());
      try {
        const done = await context.db.executeFenced(statement.query, [...(statement.values ?? [])], attempt.fence);
        if (!done.committed) answer = "skipped";
      } catch (error) {
        if (!errorText(error).includes(parentMissing)) throw error;
        context.log(deferredResultLine, { reason: "parent-not-committed", captureId: result.captureId });
        answer = "skipped";
      }
    },
    onSuccess: async () => {
      await attempt.release();
      if (answer === "written") context.refreshViews("added");
    },
    dispose: () => attempt.release(),
  });
  if (!written) return "queued";
  return answer;
}

export interface OcrCaptureListItem {
  id: string;
  imagePath: string;
  imageWidth: number | null;
  imageHeight: number | null;
  capturedAt: number;
  previewText: string | null;
  resultCount: number;
}

export interface OcrCaptureFilters {
  search?: string;
  dateFrom?: number;
  dateTo?: number;
  limit?: number;
  offset?: number;
}

const likeEscaped = (text: string) => text.replace(/[\\%_]/g, (found) => `\\${found}`);

function filterClause(filters: OcrCaptureFilters): { where: string; values: unknown[] } {
  const parts: string[] = [];
  const values: unknown[] = [];
  if (filters.search && filters.search.trim() !== "") {
    parts.push(
      "EXISTS (SELECT 1 FROM ocr_recognition_results s WHERE s.capture_id = c.id AND s.recognized_text LIKE ? ESCAPE '\\')",
    );
    values.push(`%${likeEscaped(filters.search.trim())}%`);
  }
  if (filters.dateFrom !== undefined) {
    parts.push("c.captured_at >= ?");
    values.push(filters.dateFrom);
  }
  if (filters.dateTo !== undefined) {
    parts.push("c.captured_at <= ?");
    values.push(filters.dateTo);
  }
  return { where: parts.length > 0 ? `WHERE ${parts.join(" AND ")}` : "", values };
}

// Newest first; the preview is the newest result's text.
export async function listOcrCaptures(
  context: Pick<OcrHistoryContext, "db">,
  filters: OcrCaptureFilters = {},
): Promise<OcrCaptureListItem[]> {
  const { where, values } = filterClause(filters);
  const rows = await context.db.select<{
    id: string;
    image_path: string;
    image_width: number | null;
    image_height: number | null;
    captured_at: number;
    preview_text: string | null;
    result_count: number;
  }>(
    "SELECT c.id, c.image_path, c.image_width, c.image_height, c.captured_at, " +
      "(SELECT r.recognized_text FROM ocr_recognition_results r WHERE r.capture_id = c.id ORDER BY r.created_at DESC, r.id DESC LIMIT 1) AS preview_text, " +
      "(SELECT COUNT(*) FROM ocr_recognition_results r WHERE r.capture_id = c.id) AS result_count " +
      `FROM ocr_captures c ${where} ORDER BY c.captured_at DESC, c.id DESC LIMIT ? OFFSET ?`,
    [...values, filters.limit ?? 50, filters.offset ?? 0],
  );
  return rows.map((row) => ({
    id: row.id,
    imagePath: row.image_path,
    imageWidth: row.image_width,
    imageHeight: row.image_height,
    capturedAt: row.captured_at,
    previewText: row.preview_text,
    resultCount: Number(row.result_count),
  }));
}

export async function countOcrCaptures(
  context: Pick<OcrHistoryContext, "db">,
  filters: OcrCaptureFilters = {},
): Promise<number> {
  const { where, values } = filterClause(filters);
  const rows = await context.db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ocr_captures c ${where}`, values);
  return Number(rows[0]?.n ?? 0);
}

// Captures per local date ("YYYY-MM-DD"), newest date first.
export async function getOcrCaptureDateSummary(
  context: Pick<OcrHistoryContext, "db">,
  filters: OcrCaptureFilters = {},
): Promise<{ date: string; count: number }[]> {
  const { where, values } = filterClause(filters);
  const rows = await context.db.select<{ date: string; n: number }>(
    `SELECT date(c.captured_at, 'unixepoch', 'localtime') AS date, COUNT(*) AS n FROM ocr_captures c ${where} GROUP BY date ORDER BY date DESC`,
    values,
  );
  return rows.map((row) => ({ date: String(row.date), count: Number(row.n) }));
}

// The first and last second of a local date, as the capture times count them.
export function localDayBounds(date: string): { dateFrom: number; dateTo: number } | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  const start = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  const end = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]) + 1);
  return { dateFrom: Math.floor(start.getTime() / 1000), dateTo: Math.floor(end.getTime() / 1000) - 1 };
}

export interface StoredOcrCapture {
  id: string;
  imagePath: string;
  imageWidth: number | null;
  imageHeight: number | null;
  sourceKind: string;
  capturedAt: number;
}

export async function getOcrCaptureById(
  context: Pick<OcrHistoryContext, "db">,
  id: string,
): Promise<StoredOcrCapture | null> {
  const [row] = await context.db.select<{
    id: string;
    image_path: string;
    image_width: number | null;
    image_height: number | null;
    source_kind: string;
    captured_at: number;
  }>("SELECT id, image_path, image_width, image_height, source_kind, captured_at FROM ocr_captures WHERE id = ?", [id]);
  if (!row) return null;
  return {
    id: row.id,
    imagePath: row.image_path,
    imageWidth: row.image_width,
    imageHeight: row.image_height,
    sourceKind: row.source_kind,
    capturedAt: Number(row.captured_at),
  };
}

export interface StoredOcrResult {
  id: string;
  captureId: string;
  providerRefKey: string;
  providerSource: string;
  providerLabel: string | null;
  // What the provider was when it read: its source and id, for the host's own engine.
  providerMeta: unknown;
  lang: string;
  legacyLang: string;
  recognitionModeLabel: string | null;
  detectedLanguage: string | null;
  recognizedText: string | null;
  regions: unknown;
  elapsedMs: number | null;
  createdAt: number;
  workflowSource?: { runId: string; stepPath: string };
}

export const unknownProviderSourceText = (value: unknown) =>
  `ocr-captures: unknown provider_source ${JSON.stringify(value)}`;

function parsedOrNull(text: string | null, line: string, log: (line: string) => void): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    log(line);
    return null;
  }
}

// Oldest first.
export async function getResultsByCapture(
  context: Pick<OcrHistoryContext, "db" | "log">,
  captureId: string,
): Promise<StoredOcrResult[]> {
  const rows = await context.db.select<Record<string, unknown>>(
    "SELECT * FROM ocr_recognition_results WHERE capture_id = ? ORDER BY created_at ASC, id ASC",
    [captureId],
  );
  return rows.map((row) => {
    const source = String(row.provider_source);
    if (!["service-capability", "workflow", "host"].includes(source))
      throw new Error(unknownProviderSourceText(row.provider_source));
    const mode = row.recognition_mode_value as string | null;
    const runId = row.source_workflow_run_id as string | null;
    const stepPath = row.source_workflow_step_path as string | null;
    return {
      id: String(row.id),
      captureId: String(row.capture_id),
      providerRefKey: String(row.provider_ref_key),
      providerSource: source,
      providerLabel: (row.provider_label as string | null) ?? null,
      providerMeta: parsedOrNull(
        row.provider_meta_json as string | null,
        "[ocr-captures] failed to parse provider_meta_json",
        (line) => context.log(line),
      ),
      lang: mode ?? String(row.lang),
      legacyLang: String(row.lang),
      recognitionModeLabel: (row.recognition_mode_label as string | null) ?? null,
      detectedLanguage: (row.detected_language as string | null) ?? null,
      recognizedText: (row.recognized_text as string | null) ?? null,
      regions: parsedOrNull(row.regions_json as string | null, "[ocr-captures] failed to parse regions_json", (line) =>
        context.log(line),
      ),
      elapsedMs: row.elapsed_ms === null ? null : Number(row.elapsed_ms),
      createdAt: Number(row.created_at),
      ...(runId && stepPath ? { workflowSource: { runId, stepPath } } : {}),
    };
  });
}
