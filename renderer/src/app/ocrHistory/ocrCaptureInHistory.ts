// A recognised capture kept in the OCR history: its managed image copied
// into the history as an artifact, then the capture and its first result
// written through the history write queue. The caller keeps and releases
// the managed image.
import { invoke } from "../../core/bridge";
import { log } from "../../core/log";
import { readSetting } from "../../core/settingsSchema";
import { releaseHistoryArtifactWriteLease } from "../../history/historyArtifactFiles";
import { useHistoryViews } from "../../history/historyStore";
import { historyWriteQueue, mainArtifactContext } from "../../history/mainHistory";
import { getDb } from "../../core/db";
import {
  beginOcrRecognitionHistoryAttempt,
  type OcrHistoryContext,
  type OcrResultWrite,
  type OcrWriteAnswer,
  writeOcrCaptureHistory,
  writeOcrRecognitionHistory,
} from "../../history/ocrCaptureHistory";

const record = (value: unknown) =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};

export function ocrHistoryContext(): OcrHistoryContext {
  return {
    ...mainArtifactContext(),
    queue: historyWriteQueue(),
    retention: () => ({
      policy: readSetting("ocr.historyRetention"),
      maxEntries: readSetting("ocr.historyMaxEntries"),
    }),
    releaseWriteLease: (managedPath, writeLeaseId) => releaseHistoryArtifactWriteLease({ managedPath, writeLeaseId }),
    refreshViews: (reason) => useHistoryViews.getState().changed(reason === "refresh" ? "deleted" : "added"),
    log: (line, fields) => log.degraded(line, fields ?? {}),
  };
}

export async function keepOcrCaptureInHistory(input: {
  captureId: string;
  handle: unknown;
  width: number;
  height: number;
  sourceKind: string;
  result: Omit<OcrResultWrite, "captureId">;
}): Promise<OcrWriteAnswer> {
  const written = record(await invoke("snapshotManagedImageToHistory", { handle: input.handle }));
  if (
    typeof written.managedPath !== "string" ||
    typeof written.contentHash !== "string" ||
    !Number.isInteger(written.byteSize) ||
    !Number.isInteger(written.writeLeaseId)
  ) {
    throw new Error("history artifact write answer is malformed");
  }
  return writeOcrCaptureHistory(
    ocrHistoryContext(),
    {
      id: input.captureId,
      imagePath: written.managedPath,
      width: input.width,
      height: input.height,
      sourceKind: input.sourceKind,
      artifact: {
        contentHash: written.contentHash,
        mediaType: typeof written.mediaType === "string" ? written.mediaType : null,
        byteSize: Number(written.byteSize),
        writeLeaseId: Number(written.writeLeaseId),
      },
    },
    { ...input.result, captureId: input.captureId },
  );
}

// A stored capture read again: its result added, or replacing the one of the
// same service and mode, unless a newer reading of it is on its way.
export async function keepOcrRecognitionInHistory(result: OcrResultWrite): Promise<OcrWriteAnswer> {
  const context = { ...ocrHistoryContext(), db: getDb() };
  const attempt = await beginOcrRecognitionHistoryAttempt(context, {
    captureId: result.captureId,
    serviceId: result.serviceId,
    recognitionModeValue: result.recognitionModeValue,
  });
  return writeOcrRecognitionHistory(context, result, attempt);
}
