// The OCR bus commands the main window owns: a capture the OCR window shows,
// read again by the service and recognition language the user picked; a
// capture of the OCR history opened in the OCR window, or read by the OCR
// window (the record and its readings); a screenshot the OCR window asks for;
// the OCR window's own images read in turn, and whether readings add up; the
// recovery of a capture the system refused.
import type { BusCommandDefinition } from "../core/bus/commandBus";
import { isManagedImageHandle, type ManagedImageHandle } from "../core/managedImages";
import type { StoredOcrCapture, StoredOcrResult } from "../history/ocrCaptureHistory";
import type { ReRecognizeAnswer, ReRecognizeRequest, StartOutcome } from "./screenshotOcr/screenshotOcrSession";

export interface OcrBusDeps {
  reRecognize(request: ReRecognizeRequest): Promise<ReRecognizeAnswer>;
  restoreCapture(captureId: string): Promise<unknown>;
  captureById(captureId: string): Promise<StoredOcrCapture | null>;
  resultsByCapture(captureId: string): Promise<StoredOcrResult[]>;
  startScreenshot(): Promise<StartOutcome>;
  // Answers how many of the images are queued to be read.
  queueImages(images: ManagedImageHandle[]): Promise<number>;
  setAppendMode(enabled: boolean): unknown;
}

export type CaptureRecoveryAction = "open_settings" | "retry";

// At most this many images are read on one request.
export const maxQueuedImages = 20;

// {serviceId, image, lang, captureId, forceRefresh}; results are not cached,
// so every request reads the picture anew and forceRefresh changes nothing.
export function reRecognizeRequestOf(args: unknown): ReRecognizeRequest {
  const record = (args && typeof args === "object" ? args : {}) as Record<string, unknown>;
  if (!isManagedImageHandle(record.image)) throw new Error("ocr.reRecognize requires a managed image");
  if (typeof record.captureId !== "string" || record.captureId === "")
    throw new Error("ocr.reRecognize requires a capture id");
  if (record.serviceId !== null && record.serviceId !== undefined && typeof record.serviceId !== "string")
    throw new Error("ocr.reRecognize requires a text service id");
  return {
    serviceId: typeof record.serviceId === "string" && record.serviceId !== "" ? record.serviceId : null,
    image: record.image,
    lang: typeof record.lang === "string" && record.lang !== "" ? record.lang : "auto",
    captureId: record.captureId,
  };
}

// {captureId}: a non-empty text, or the command refuses.
export function captureIdOf(command: string, args: unknown): string {
  const captureId = (args && typeof args === "object" ? (args as Record<string, unknown>) : {}).captureId;
  if (typeof captureId !== "string" || captureId === "") throw new Error(`${command} requires a capture id`);
  return captureId;
}

// {images}: one to twenty managed images, every one of them a handle.
export function queuedImagesOf(args: unknown): ManagedImageHandle[] {
  const images = (args && typeof args === "object" ? (args as Record<string, unknown>) : {}).images;
  if (
    !Array.isArray(images) ||
    images.length === 0 ||
    images.length > maxQueuedImages ||
    !images.every(isManagedImageHandle)
  )
    throw new Error(`ocr.queueCaptures requires one to ${maxQueuedImages} managed images`);
  return images;
}

// Nothing, or an empty record.
export function noArgumentsOf(command: string, args: unknown): void {
  const empty =
    args === undefined ||
    args === null ||
    (typeof args === "object" && !Array.isArray(args) && Object.keys(args).length === 0);
  if (!empty) throw new Error(`${command} takes no arguments`);
}

export function ocrBusCommands(deps: OcrBusDeps): BusCommandDefinition[] {
  return [
    { id: "ocr.reRecognize", senders: ["ocr"], run: (args) => deps.reRecognize(reRecognizeRequestOf(args)) },
    // The History page's "Open": the main window's own.
    {
      id: "ocr.restoreCapture",
      senders: [],
      run: (args) => deps.restoreCapture(captureIdOf("ocr.restoreCapture", args)),
    },
    // The stored record, or null when the capture is not (or no longer) kept.
    {
      id: "ocr.getCaptureById",
      senders: ["ocr"],
      run: (args) => deps.captureById(captureIdOf("ocr.getCaptureById", args)),
    },
    // Its readings, oldest first; none for a capture not kept.
    {
      id: "ocr.getResultsByCapture",
      senders: ["ocr"],
      run: (args) => deps.resultsByCapture(captureIdOf("ocr.getResultsByCapture", args)),
    },
    // "New screenshot" in the OCR window: the overlay, as the shortcut opens it.
    {
      id: "ocr.startPanelCapture",
      senders: ["ocr"],
      run: async (args) => {
        noArgumentsOf("ocr.startPanelCapture", args);
        return { outcome: await deps.startScreenshot() };
      },
    },
    // "Read the images": the OCR window's images read one after another.
    {
      id: "ocr.queueCaptures",
      senders: ["ocr"],
      run: async (args) => ({ queued: await deps.queueImages(queuedImagesOf(args)) }),
    },
    // Whether each new reading is added to the OCR window's text.
    {
      id: "ocr.setAppendMode",
      senders: ["ocr"],
      run: (args) => {
        const enabled = (args && typeof args === "object" ? (args as Record<string, unknown>) : {}).enabled;
        if (typeof enabled !== "boolean") throw new Error("ocr.setAppendMode requires enabled as true or false");
        return deps.setAppendMode(enabled);
      },
    },
  ];
}
