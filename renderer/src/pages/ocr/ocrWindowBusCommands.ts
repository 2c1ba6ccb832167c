// The OCR bus commands the OCR window owns: what it shows, asked by the main
// window (a summary first, to know the page is up, and the whole of it); a
// capture of the OCR history put in its place; and images brought into its
// list: the clipboard's, a drop's managed images, or those picked in the
// system's open-file dialog (no path crosses the bus).
import type { BusCommandDefinition } from "../../core/bus/commandBus";
import { isManagedImageHandle } from "../../core/managedImages";
import { pasteImages, pickImages, takeDroppedImages } from "./droppedImages";
import { ocrHistoryRestoreCommand, ocrWindowStateCommand } from "../../shared/ocrWindowHandOver";
import { acceptRecognizedText, useOcrWindow } from "./ocrWindowState";
import {
  acceptCaptureFailure,
  acceptScreenshotCapture,
  type ScreenshotCaptureDeps,
  useScreenshotCapture,
} from "./screenshotCapture";

const record = (args: unknown) =>
  args && typeof args === "object" && !Array.isArray(args) ? (args as Record<string, unknown>) : null;

function noArguments(command: string, args: unknown): void {
  const given = record(args);
  if (args !== undefined && args !== null && (given === null || Object.keys(given).length > 0))
    throw new Error(`${command} takes no arguments`);
}

export function ocrWindowState() {
  const { capture, captureFailure } = useScreenshotCapture.getState();
  const { recognized, typed, pinned } = useOcrWindow.getState();
  return {
    captureId: capture?.key ?? null,
    recognizing: capture?.recognizing ?? false,
    failed: captureFailure !== null || (capture?.failure ?? null) !== null,
    hasText: (typed ?? recognized?.text ?? "").trim() !== "",
    pinned,
  };
}

export function ocrWindowSnapshot() {
  const { capture, captureFailure } = useScreenshotCapture.getState();
  const { recognized, typed } = useOcrWindow.getState();
  return {
    // What the field holds, the user's edits included.
    text: typed ?? recognized?.text ?? "",
    capture: capture
      ? {
          captureId: capture.key,
          width: capture.width,
          height: capture.height,
          qrCodes: capture.qrCodes,
          serviceId: capture.serviceId,
          lang: capture.lang,
          failure: capture.failure,
          autoCopy: capture.autoCopy,
          recognizing: capture.recognizing,
        }
      : null,
    captureFailure: captureFailure ? { key: captureFailure.key } : null,
  };
}

// What the window displays now, as a person sees it: the text in its field,
// the picture's size, whether a failure is shown, and whether it is pinned.
export function ocrDisplaySnapshot() {
  const { capture, captureFailure } = useScreenshotCapture.getState();
  const { recognized, typed, pinned } = useOcrWindow.getState();
  return {
    text: typed ?? recognized?.text ?? "",
    captureId: capture?.key ?? null,
    image: capture ? { width: capture.width, height: capture.height } : null,
    recognizing: capture?.recognizing ?? false,
    failure: captureFailure !== null || (capture?.failure ?? null) !== null,
    pinned,
  };
}

// One part of another window's OCR state taken into this window's, through
// the job that takes it when delivered: {text} (a reading), {capture} (a
// screenshot with its result) or {captureFailure} (a screenshot not taken).
export function syncOcrStore(
  args: unknown,
  deps?: ScreenshotCaptureDeps,
): Promise<{ accepted: boolean }> | { accepted: boolean } {
  const given = record(args);
  const parts = ["text", "capture", "captureFailure"].filter((key) => given?.[key] !== undefined);
  if (given === null || parts.length !== 1 || Object.keys(given).length !== 1)
    throw new Error("ocr.syncStore takes one of text, capture or captureFailure");
  if (given.text !== undefined) {
    if (typeof given.text !== "string") throw new Error("ocr.syncStore takes its text as a text");
    return acceptRecognizedText({ text: given.text });
  }
  if (given.capture !== undefined) {
    const capture = record(given.capture);
    if (typeof capture?.id !== "string" || !isManagedImageHandle(capture.image))
      throw new Error("ocr.syncStore requires a capture with its id and managed image");
    return acceptScreenshotCapture(capture, deps);
  }
  if (record(given.captureFailure) === null) throw new Error("ocr.syncStore takes a capture failure as a record");
  return acceptCaptureFailure(given.captureFailure);
}

// {id, text, image, recognition}: a stored capture needs its id and picture.
export function acceptHistoryRestore(args: unknown, deps?: ScreenshotCaptureDeps): Promise<{ accepted: boolean }> {
  const given = record(args);
  if (typeof given?.id !== "string" || given.id === "")
    throw new Error(`${ocrHistoryRestoreCommand} requires a capture id`);
  if (!isManagedImageHandle(given.image)) throw new Error(`${ocrHistoryRestoreCommand} requires a managed image`);
  if (given.text !== undefined && typeof given.text !== "string")
    throw new Error(`${ocrHistoryRestoreCommand} takes its text as a text`);
  return acceptScreenshotCapture(given, deps, true);
}

// {images, rejectedCount?}: managed images only.
export function droppedBatchOf(args: unknown): { images: unknown[]; rejectedCount: number } {
  const given = record(args);
  const images = given?.images;
  if (!Array.isArray(images) || images.length === 0 || !images.every(isManagedImageHandle))
    throw new Error("ocr.importDroppedFiles requires managed images");
  const rejected = given?.rejectedCount ?? 0;
  if (typeof rejected !== "number" || !Number.isInteger(rejected) || rejected < 0)
    throw new Error("ocr.importDroppedFiles takes rejectedCount as a count");
  return { images, rejectedCount: rejected };
}

export function ocrWindowBusCommands(): BusCommandDefinition[] {
  return [
    {
      id: ocrWindowStateCommand,
      senders: ["main"],
      run: (args) => {
        noArguments(ocrWindowStateCommand, args);
        return ocrWindowState();
      },
    },
    {
      id: "ocr.getStateSnapshot",
      senders: ["main"],
      run: (args) => {
        noArguments("ocr.getStateSnapshot", args);
        return ocrWindowSnapshot();
      },
    },
    {
      id: "ocr.takeDisplaySnapshot",
      senders: ["main"],
      run: (args) => {
        noArguments("ocr.takeDisplaySnapshot", args);
        return ocrDisplaySnapshot();
      },
    },
    { id: "ocr.syncStore", senders: ["main"], run: (args) => syncOcrStore(args) },
    { id: ocrHistoryRestoreCommand, senders: ["main"], run: (args) => acceptHistoryRestore(args) },
    {
      id: "ocr.importClipboardImages",
      senders: ["main"],
      run: (args) => {
        noArguments("ocr.importClipboardImages", args);
        return pasteImages();
      },
    },
    { id: "ocr.importDroppedFiles", senders: ["main"], run: (args) => takeDroppedImages(droppedBatchOf(args)) },
    {
      id: "ocr.importFiles",
      senders: ["main"],
      run: (args) => {
        noArguments("ocr.importFiles", args);
        return pickImages();
      },
    },
  ];
}
