// The looked-up region in the OCR history: the region around the pointer
// captured once more (the program's own capture, so without its outline),
// its image kept as a history artifact, and the capture written with the
// recognised text through the history write queue.
import { invoke } from "../../core/bridge";
import { isDbInitialized } from "../../core/db";
import { log } from "../../core/log";
import { isManagedImageHandle } from "../../core/managedImages";
import { newId } from "../../history/historyIds";
import { keepOcrCaptureInHistory } from "../ocrHistory/ocrCaptureInHistory";

const record = (value: unknown) =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};

// Logs and gives up on any failure: the lookup's answer stands without it.
export async function recordCursorCaptureInHistory(input: {
  cursor: { x: number; y: number };
  diagnosticId: string;
  text: string;
  elapsedMs: number;
  // The OCR service that read it, and its recognition mode.
  serviceId: string;
  recognitionMode: string;
}): Promise<void> {
  if (!isDbInitialized()) return;
  let handle: unknown;
  try {
    const region = record(
      await invoke("screenshotCursorRegion", {
        x: Math.round(input.cursor.x),
        y: Math.round(input.cursor.y),
        scope: "word",
        writingLayout: "horizontal",
        diagnosticId: input.diagnosticId,
      }),
    );
    if (region.status !== "success" || !isManagedImageHandle(region.image)) {
      log.degraded("[ocr.history.cursor-capture.degraded]", { stage: "capture", reason: region.reason ?? "no_image" });
      return;
    }
    handle = region.image;
    const size = record(record(region.projection).imageSize);
    await keepOcrCaptureInHistory({
      captureId: newId(),
      handle,
      width: Number(size.width ?? 0),
      height: Number(size.height ?? 0),
      sourceKind: "cursor",
      result: {
        serviceId: input.serviceId,
        recognitionModeValue: input.recognitionMode,
        recognitionModeLabel: input.recognitionMode,
        text: input.text,
        elapsedMs: input.elapsedMs,
      },
    });
  } catch (error) {
    log.degraded("[ocr.history.cursor-capture.degraded]", { stage: "write", error: String(error) });
  } finally {
    if (handle !== undefined) {
      await invoke("releaseManagedImage", { handle }).catch((error: unknown) =>
        log.degraded("[ocr.capture.degraded]", { code: "temporary_image_delete_failed", error }),
      );
    }
  }
}
