// The main window's screenshot OCR: the controller over the native commands,
// its two terminal events, the system OCR engine, the OCR window, the OCR
// history and the notice of a failed capture.
import { toast } from "sonner";
import { invoke, listen } from "../../core/bridge";
import { commandBus } from "../../core/bus/windowBus";
import { getDb, isDbInitialized } from "../../core/db";
import { t } from "../../core/i18n/textCatalogue";
import { noticeFailure } from "../../core/failureNotice";
import { log } from "../../core/log";
import { isManagedImageHandle, releaseManagedImage, retainManagedImage } from "../../core/managedImages";
import { readSetting } from "../../core/settingsSchema";
import { settingsStore } from "../../core/stores";
import {
  deliverToOcrWindow,
  ocrCaptureFailedCommand,
  ocrDisabledReason,
  ocrHistoryRestoreCommand,
  ocrScreenshotCaptureCommand,
} from "../../shared/ocrWindowHandOver";
import { cjkLatinSpaceKey } from "../cursorLookup/mainCursorLookup";
import { importHistoryArtifactAsManagedImage } from "../../history/historyArtifactFiles";
import { getResultsByCapture } from "../../history/ocrCaptureHistory";
import { keepOcrCaptureInHistory, keepOcrRecognitionInHistory } from "../ocrHistory/ocrCaptureInHistory";
import { openStoredCapture } from "../ocrHistory/ocrCaptureRestore";
import { recognizeWithExtension } from "./extensionOcrRuntime";
import { failedOcrUsageCondition, type OcrUsageDeps, recordOcrUsage } from "./ocrUsageConditions";
import { allCapabilityInstances } from "../../extensions/instances/instanceRecords";
import { windowBrowserContext, windowUsageRecorder } from "../../translation/routingFacts";
import { ocrServices } from "./ocrServiceRegistry";
import { trackAnalyticsEvent } from "../../observability/analyticsBus";
import {
  type ManagedImage,
  type QrCode,
  type ReRecognizeAnswer,
  type ReRecognizeRequest,
  ScreenshotOcrController,
  type StartOutcome,
} from "./screenshotOcrSession";
import type { ScreenImageAnswer, ScreenImageRequest, ScreenTextAnswer, ScreenTextRequest } from "./screenTextCapture";

const terminalEvents = ["ocr:capture:done", "ocr:capture:cancel"] as const;

// qr_detect answers [{content, bbox {x, y, width, height}}].
function qrCodesOf(answer: unknown): QrCode[] {
  const list: unknown[] = Array.isArray(answer) ? answer : [];
  return list.flatMap((entry) => {
    const code = (entry ?? {}) as Record<string, unknown>;
    if (typeof code.content !== "string") return [];
    const box = (code.bbox ?? {}) as Record<string, unknown>;
    const n = (value: unknown) => (typeof value === "number" ? value : 0);
    // A code without a box gets an empty one.
    return [{ text: code.content, box: { x: n(box.x), y: n(box.y), width: n(box.width), height: n(box.height) } }];
  });
}

const usageDeps = (): OcrUsageDeps => ({
  conditionsOf: (refKey) => allCapabilityInstances().find((record) => record.refKey === refKey)?.conditions,
  browserContext: windowBrowserContext(),
  usage: windowUsageRecorder(),
  isOnline: () => navigator.onLine,
  now: Date.now,
});

// The capture's failure shown where its result would have been; the main
// window's notice only when the OCR window cannot open.
const showCaptureFailure = (failure: { id: string; detail: string; reason: string | null; recovery: boolean }) =>
  void deliverToOcrWindow(commandBus(), ocrCaptureFailedCommand, { ...failure }).catch((error: unknown) => {
    log.degraded("[ocr.capture-callback.degraded] the OCR window did not take the capture failure", error);
    if (failure.reason === ocrDisabledReason) {
      toast.error(t("ocr.error.disabled"), { id: "screenshot-capture-failed" });
      return;
    }
    // The cause is for developers and the log; a person reads what to do.
    toast.error(t("ocr.screenshot.captureFailed"), {
      id: "screenshot-capture-failed",
      description: readSetting("app.developerMode") ? failure.detail : t("ocr.screenshot.captureFailedAction"),
    });
  });

const controller = new ScreenshotOcrController({
  ocrEnabled: () => readSetting("ocr.enabled"),
  notifyDisabled: () =>
    showCaptureFailure({ id: crypto.randomUUID(), detail: "", reason: ocrDisabledReason, recovery: false }),
  startOverlay: (sessionId, excludedSourceWindow) =>
    invoke("startScreenshotOverlay", { sessionId, excludedSourceWindow, outputKind: "managed_image" }),
  services: ocrServices,
  recognize: async (image, lang, service) => {
    if (service.source === "extension") return recognizeWithExtension(image, lang, service.id);
    const answer =
      (await invoke<Record<string, unknown>>("nativeOcr", {
        handle: image,
        // "auto": the user profile's languages, as the system's OCR picks them.
        lang,
        cjkLatinSpace: settingsStore.get<unknown>(cjkLatinSpaceKey) !== false,
        useNativeTextJoin: false,
      })) ?? {};
    return { text: typeof answer.text === "string" ? answer.text : "" };
  },
  failedUsageCondition: (service, _operation, sourceKind) =>
    failedOcrUsageCondition(service.id, sourceKind, usageDeps()),
  recordUsage: (service) => recordOcrUsage(service.id, usageDeps()),
  prepareOcrWindow: () => invoke<number>("ensureOcrWindow"),
  releaseOcrWindowPreparation: (lease) => invoke("finishOcrWindowPreparation", { activityLeaseId: lease }),
  detectQr: async (image) => qrCodesOf(await invoke("qrDetect", { handle: image })),
  show: (result) =>
    deliverToOcrWindow(commandBus(), ocrScreenshotCaptureCommand, {
      id: result.captureId,
      text: result.text,
      image: result.image,
      qrCodes: result.qrCodes,
      recognition: result.recognition,
      ...(result.failure ? { failure: result.failure } : {}),
      ...(result.autoCopy ? { autoCopy: result.autoCopy } : {}),
      ...(result.append ? { append: true } : {}),
      ...(result.source === "import" ? { source: "import" } : {}),
    }),
  release: (image) => releaseManagedImage(image),
  // Without the client database there is no history to keep it in.
  historyRetention: () => (isDbInitialized() ? readSetting("ocr.historyRetention") : "none"),
  keepInHistory: (capture) =>
    keepOcrCaptureInHistory({
      captureId: capture.captureId,
      handle: capture.image,
      width: capture.width,
      height: capture.height,
      sourceKind: capture.sourceKind,
      result: {
        serviceId: capture.serviceId,
        recognitionModeValue: capture.mode.value,
        recognitionModeLabel: capture.mode.label,
        text: capture.text,
        elapsedMs: capture.elapsedMs,
        ...(capture.workflowSource ? { workflowSource: capture.workflowSource } : {}),
      },
    }),
  keepReadingInHistory: (reading) =>
    keepOcrRecognitionInHistory({
      captureId: reading.captureId,
      serviceId: reading.serviceId,
      recognitionModeValue: reading.mode.value,
      recognitionModeLabel: reading.mode.label,
      text: reading.text,
      elapsedMs: reading.elapsedMs,
    }),
  notifyCaptureFailed: showCaptureFailure,
  notifyShowFailed: (error) => noticeFailure("panel.openInOcrFailed", error),
  autoCopy: () => readSetting("ocr.autoCopy"),
  copyText: (text) => invoke("writeClipboard", { text }),
  track: trackAnalyticsEvent,
  newId: () => crypto.randomUUID(),
  now: () => Date.now(),
  log: {
    step: (line, fields) => log.step(line, fields),
    expectedSkip: (line, fields) => log.expectedSkip(line, fields),
    terminalResult: (line, fields) => log.terminalResult(line, fields),
    terminalFailure: (line, fields) => log.terminalFailure(line, fields),
    unavailable: (line, fields) => log.unavailable(line, fields),
    degraded: (line, fields) => log.degraded(line, fields),
    safetyRejected: (line, fields) => log.safetyRejected(line, fields),
  },
});

let listening: Promise<void> | undefined;
// Sessions started for their selection alone (a region to watch), whose
// terminal event goes to their starter instead of the OCR controller.
const selections = new Map<number, (payload: Record<string, unknown>) => void>();
// Apart from the controller's own ids, which count up from 1.
let selectionIds = 2 ** 40;

// The listeners once per page, before the first start.
function listenForTerminalEvents(): Promise<void> {
  listening ??= Promise.all(
    terminalEvents.map((event) =>
      listen<unknown>(event, ({ payload }) => {
        const fields = (payload ?? {}) as Record<string, unknown>;
        const waiting = typeof fields.sessionId === "number" ? selections.get(fields.sessionId) : undefined;
        if (waiting) waiting(fields);
        else void controller.onTerminal(payload);
      }),
    ),
  ).then(() => undefined);
  return listening;
}

// "ocr.restoreCapture": a capture of the OCR history in the OCR window.
export function restoreStoredCapture(captureId: string): Promise<{ opened: true }> {
  return openStoredCapture(captureId, {
    db: getDb,
    results: (id) => getResultsByCapture({ db: getDb(), log: (line) => log.degraded(line) }, id),
    importImage: (managedPath) => importHistoryArtifactAsManagedImage(managedPath),
    release: (image) => releaseManagedImage(image),
    services: ocrServices,
    deliver: (payload) => deliverToOcrWindow(commandBus(), ocrHistoryRestoreCommand, payload),
  });
}

// "ocr.reRecognize": the OCR window's capture read again.
export function reRecognizeScreenshot(request: ReRecognizeRequest): Promise<ReRecognizeAnswer> {
  return controller.reRecognize(request);
}

// "ocr.queueCaptures": the OCR window's images, each read on a lease of our own.
export async function recognizeImportedImages(images: ManagedImage[]): Promise<number> {
  const retained: ManagedImage[] = [];
  for (const image of images) {
    try {
      retained.push(await retainManagedImage(image));
    } catch (error) {
      log.degraded("[ocr.import.degraded] an image could not be kept for reading", error);
    }
  }
  void controller.recognizeImages(retained);
  return retained.length;
}

// "ocr.setAppendMode".
export function setAppendMode(enabled: boolean): { enabled: boolean } {
  controller.appendMode = enabled;
  return { enabled };
}

export async function startScreenshotOcr(): Promise<StartOutcome> {
  await listenForTerminalEvents();
  return controller.start();
}

// The screen-capture recovery the OCR window offers after the system refused
// the capture: the system's settings for it, or one more try.
export async function recoverRefusedCapture(action: "open_settings" | "retry"): Promise<unknown> {
  if (action === "retry") {
    await listenForTerminalEvents();
    return { outcome: await controller.retryCapture() };
  }
  const answer = await invoke<Record<string, unknown>>("performMacosPermissionAction", {
    permission: "screen_recording",
    action: "open_settings",
  });
  if (answer?.status !== "dispatched")
    throw new Error(typeof answer?.cause === "string" ? answer.cause : "the system settings could not be opened");
  return { opened: true };
}

// A workflow's screenshot: the text of the area the person selects.
export async function captureScreenText(request: ScreenTextRequest): Promise<ScreenTextAnswer> {
  await listenForTerminalEvents();
  return controller.captureText(request);
}

// A workflow's picture of the area the person selects; the caller gives the image back.
export async function captureScreenImage(request: ScreenImageRequest = {}): Promise<ScreenImageAnswer> {
  await listenForTerminalEvents();
  return controller.captureImage(request);
}

// "ocr.startPanelCapture": the OCR window's own screenshot, without the OCR window in it.
export async function startScreenshotFromOcrWindow(): Promise<StartOutcome> {
  await listenForTerminalEvents();
  return controller.start({ fromOcrWindow: true });
}

export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type ScreenSelection =
  { status: "selected"; region: ScreenRect } | { status: "cancelled" } | { status: "failed"; detail: string };

const isRect = (value: unknown): value is ScreenRect => {
  const rect = (value ?? {}) as Record<string, unknown>;
  return (
    [rect.x, rect.y, rect.width, rect.height].every((n) => typeof n === "number" && Number.isInteger(n)) &&
    (rect.width as number) > 0 &&
    (rect.height as number) > 0
  );
};

// The screenshot overlay for a rectangle alone: the person drags a box (or
// takes a whole monitor) and the selected rectangle, in physical pixels of
// the virtual screen, comes back; the captured picture is given back at once.
export async function selectScreenRegion(): Promise<ScreenSelection> {
  await listenForTerminalEvents();
  if (controller.busy) return { status: "failed", detail: "a screenshot is being taken" };
  selectionIds += 1;
  const sessionId = selectionIds;
  const ended = new Promise<Record<string, unknown>>((done) => selections.set(sessionId, done));
  try {
    const answer = (await invoke<Record<string, unknown>>("startScreenshotOverlay", {
      sessionId,
      excludedSourceWindow: null,
      outputKind: "managed_image",
    })) as Record<string, unknown> | null;
    if (answer?.status !== "started")
      return {
        status: "failed",
        detail: typeof answer?.diagnostic === "string" ? answer.diagnostic : String(answer?.reason ?? "start failed"),
      };
    const event = await ended;
    if (isManagedImageHandle(event.managedImage)) await releaseManagedImage(event.managedImage).catch(() => undefined);
    if (event.status === "success" && isRect(event.selectedRegion))
      return { status: "selected", region: event.selectedRegion };
    if (event.status === "user_cancelled") return { status: "cancelled" };
    return { status: "failed", detail: String(event.diagnostic ?? event.reason ?? event.status) };
  } catch (error) {
    return { status: "failed", detail: error instanceof Error ? error.message : String(error) };
  } finally {
    selections.delete(sessionId);
  }
}
