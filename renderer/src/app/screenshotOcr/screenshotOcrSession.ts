// The screenshot OCR session: the overlay asked for, its one terminal event
// awaited, then the captured picture read by OCR and searched for QR codes
// side by side, the result shown in the OCR window and the capture kept in
// the OCR history. One session at a time; a start while one waits for its
// terminal event is skipped. A capture that fails is told to the user; a
// capture for a workflow answers its caller instead of showing anything.
import { isManagedImageHandle, type ManagedImageHandle } from "../../core/managedImages";
import { type OcrService, type RecognitionMode, resolveOcrService } from "../../shared/ocrServiceResolution";
import {
  type RecognitionFailure,
  RecognitionTimeoutError,
  recognitionFailureOf,
} from "../../shared/recognitionFailure";
import { durationBucket } from "../../translation/run/translationEngine";
import {
  OcrDisabledError,
  type QrCode,
  type ScreenImageAnswer,
  type ScreenImageRequest,
  type ScreenTextAnswer,
  ScreenTextError,
  type ScreenTextRequest,
} from "./screenTextCapture";

export type { QrCode } from "./screenTextCapture";

// Where a picture came from: the overlay, or the user's own images brought
// to the OCR window; the usage events and the history name it.
export type PictureSource = "screenshot" | "import";
const ocrModes: Record<PictureSource, string> = { screenshot: "screenshot", import: "image_import" };

// How long one recognition may take before it counts as failed.
export const recognitionTimeoutMs = 30_000;

export type ManagedImage = ManagedImageHandle;

// What recognised it, and what the OCR window may pick to recognise it again.
export interface RecognitionChoice {
  serviceId: string | null;
  lang: string;
  modes: RecognitionMode[];
  // The services offered, the default first, for the OCR window's list.
  services: { id: string; name: string }[];
}

// What became of the automatic copy of a result's text.
export type AutoCopyOutcome = { status: "copied"; count: number } | { status: "failed" };

export interface ScreenshotOcrResult {
  captureId: string;
  text: string;
  qrCodes: QrCode[];
  image: ManagedImage;
  status: "done" | "error" | "empty";
  failures: { facet: "text" | "qr"; error: string }[];
  recognition: RecognitionChoice;
  // Why nothing was read, when the recognition failed and no QR code stood in.
  failure?: RecognitionFailure;
  autoCopy?: AutoCopyOutcome;
  // Added to the text shown instead of taking its place.
  append?: boolean;
  source?: PictureSource;
}

export interface ReRecognizeRequest {
  serviceId: string | null;
  image: ManagedImage;
  lang: string;
  captureId: string;
}

export type ReRecognizeAnswer =
  | {
      status: "done";
      text: string;
      serviceId: string;
      lang: string;
      // The languages of the service that read it.
      modes: RecognitionMode[];
      elapsedMs: number;
      autoCopy?: AutoCopyOutcome;
    }
  | { status: "failed"; failure: RecognitionFailure };

export type TerminalEvent =
  | {
      status: "success";
      sessionId: number;
      generation: number;
      managedImage: ManagedImage;
      imageWidth: number;
      imageHeight: number;
    }
  | { status: "failure"; sessionId: number; generation: number; reason: string; diagnostic?: string }
  | { status: "user_cancelled"; sessionId: number; generation: number };

export interface HistoryCapture {
  captureId: string;
  sourceKind: PictureSource;
  image: ManagedImage;
  width: number;
  height: number;
  text: string;
  elapsedMs: number;
  serviceId: string;
  mode: RecognitionMode;
  // The workflow run and step a workflow's capture was taken for.
  workflowSource?: { runId: string; stepPath: string };
}

export interface HistoryReading {
  captureId: string;
  serviceId: string;
  mode: RecognitionMode;
  text: string;
  elapsedMs: number;
}

export interface ScreenshotOcrHost {
  // OCR switched on in the settings; a text capture is refused without it.
  ocrEnabled(): boolean;
  // The user's notice that OCR is switched off.
  notifyDisabled(): void;
  // The mouse shortcuts act on nothing while the overlay has the screen.
  suspendMouseShortcuts?(): void;
  resumeMouseShortcuts?(): void;
  // The OCR window is left out of the captured screen when it asked for the screenshot.
  startOverlay(sessionId: number, excludedSourceWindow: "ocr" | null): Promise<unknown>;
  // The OCR services that can read a picture, the default first.
  services(): Promise<OcrService[]>;
  recognize(image: ManagedImage, lang: string, service: OcrService): Promise<{ text: string }>;
  // The condition of a service's usage rules that fails for this operation
  // and kind of picture, or null when it may read.
  failedUsageCondition?(service: OcrService, operation: "recognize", sourceKind: string): Promise<string | null>;
  // Counts one reading by an extension's service against its usage rules.
  recordUsage?(service: OcrService): Promise<void>;
  // Builds the OCR window while the person drags, so the result shows at
  // once; answers the preparation's lease, given back with the release.
  prepareOcrWindow?(): Promise<number>;
  releaseOcrWindowPreparation?(lease: number): Promise<unknown>;
  detectQr(image: ManagedImage): Promise<QrCode[]>;
  // Resolves once the OCR window took the result (it has read the picture).
  show(result: ScreenshotOcrResult): Promise<void>;
  release(image: ManagedImage): Promise<unknown>;
  // The OCR history's retention setting; "none" keeps nothing.
  historyRetention(): string;
  // Copies the image into the history before it is released.
  keepInHistory(capture: HistoryCapture): Promise<string>;
  // A stored capture's new reading.
  keepReadingInHistory(reading: HistoryReading): Promise<string>;
  // The user's notice that the screen area was not captured.
  notifyCaptureFailed(failure: CaptureFailureNotice): void;
  // The user's notice that the OCR window did not open for a result.
  notifyShowFailed(error: unknown): void;
  // Whether a result's text goes to the clipboard by itself.
  autoCopy(): boolean;
  copyText(text: string): Promise<unknown>;
  // A usage event; nothing leaves without the user's consent.
  track(event: string, props: Record<string, unknown>): void;
  newId(): string;
  now(): number;
  log: {
    step(line: string, fields?: Record<string, unknown>): void;
    expectedSkip(line: string, fields?: Record<string, unknown>): void;
    terminalResult(line: string, fields?: Record<string, unknown>): void;
    terminalFailure(line: string, fields?: Record<string, unknown>): void;
    unavailable(line: string, fields?: Record<string, unknown>): void;
    degraded(line: string, fields?: Record<string, unknown>): void;
    safetyRejected(line: string, fields?: Record<string, unknown>): void;
  };
}

export type StartOutcome = "started" | "in-progress" | "failed" | "disabled";

interface Session {
  id: number;
  generation: number;
  captureId: string;
  startedAt: number;
  terminalAccepted: boolean;
  // Started again after the system refused the capture.
  permissionRetry?: boolean;
  fromOcrWindow?: boolean;
  // A workflow's capture: its text goes back to the workflow, nothing is shown.
  forWorkflow?: WorkflowWaiter;
  // A workflow's picture: the captured image itself goes back, nothing is read.
  forImage?: ImageWaiter;
  onPresentationReady?: () => void;
  // The mouse shortcuts were suspended for this session's overlay.
  shortcutsSuspended?: boolean;
  // The OCR window being prepared for the result, until the overlay ends.
  preparation?: Promise<number | null>;
}

interface WorkflowWaiter {
  request: ScreenTextRequest;
  answer(answer: ScreenTextAnswer): void;
  fail(error: ScreenTextError): void;
}

interface ImageWaiter {
  answer(answer: ScreenImageAnswer): void;
  fail(error: ScreenTextError): void;
}

// An image capture logs under its own name; everything else under OCR's.
const lineNames = {
  ocr: { started: "[ocr.capture.started]", completed: "[ocr.capture.completed]", failed: "[ocr.capture.failed]" },
  image: {
    started: "[screen.capture.started]",
    completed: "[screen.capture.completed]",
    failed: "[screen.capture.failed]",
  },
} as const;
const linesOf = (session: { forImage?: ImageWaiter }) => lineNames[session.forImage ? "image" : "ocr"];

// The cause a capture for a workflow is rejected with when its failures gave none.
export const recognitionFailedCause = "OCR recognition failed";

// A capture that failed: the cause (for developers), the reason the system
// gave, and whether the screen-capture recovery is offered (the system's
// settings and one more try; not again after a retry refused again).
export interface CaptureFailureNotice {
  id: string;
  detail: string;
  reason: string | null;
  recovery: boolean;
}

// Why a start answered without starting: the system's reason with its words.
class StartRefusedError extends Error {
  constructor(
    message: string,
    readonly reason: string | null,
  ) {
    super(message);
  }
}

const isCount = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value) && value >= 0;

// The event's payload when it has the shape its status promises; null otherwise.
export function parseTerminalEvent(payload: unknown): TerminalEvent | null {
  const v = (payload ?? {}) as Record<string, unknown>;
  if (!isCount(v.sessionId) || !isCount(v.generation)) return null;
  if (v.status === "user_cancelled")
    return { status: "user_cancelled", sessionId: v.sessionId, generation: v.generation };
  if (v.status === "failure" && typeof v.reason === "string") {
    const diagnostic = typeof v.diagnostic === "string" ? v.diagnostic : undefined;
    return {
      status: "failure",
      sessionId: v.sessionId,
      generation: v.generation,
      reason: v.reason,
      ...(diagnostic ? { diagnostic } : {}),
    };
  }
  if (
    v.status === "success" &&
    isManagedImageHandle(v.managedImage) &&
    isCount(v.imageWidth) &&
    v.imageWidth > 0 &&
    isCount(v.imageHeight) &&
    v.imageHeight > 0 &&
    Array.isArray(v.segments) &&
    v.segments.length > 0
  ) {
    return {
      status: "success",
      sessionId: v.sessionId,
      generation: v.generation,
      managedImage: v.managedImage,
      imageWidth: v.imageWidth,
      imageHeight: v.imageHeight,
    };
  }
  return null;
}

// The copyable text: the recognised text when it is not blank, else the QR
// codes' contents one a line.
export function settle(
  text: { ok: true; text: string } | { ok: false; error: string },
  qr: { ok: true; codes: QrCode[] } | { ok: false; error: string },
): Pick<ScreenshotOcrResult, "text" | "qrCodes" | "status" | "failures"> {
  const failures: ScreenshotOcrResult["failures"] = [];
  if (!text.ok) failures.push({ facet: "text", error: text.error });
  if (!qr.ok) failures.push({ facet: "qr", error: qr.error });
  const recognised = text.ok ? text.text : "";
  const qrCodes = qr.ok ? qr.codes : [];
  const copyable =
    recognised.trim() !== ""
      ? recognised
      : qrCodes
          .map((code) => code.text)
          .filter((t) => t !== "")
          .join("\n");
  const status = copyable !== "" ? "done" : failures.length > 0 ? "error" : "empty";
  return { text: copyable, qrCodes, status, failures };
}

const errorText = (error: unknown) =>
  error instanceof Error
    ? error.message
    : typeof error === "object" && error !== null
      ? JSON.stringify(error)
      : String(error);

export class ScreenshotOcrController {
  private current: Session | null = null;
  private starting = false;
  private counter = 0;

  constructor(private readonly host: ScreenshotOcrHost) {}

  get busy(): boolean {
    return this.starting || (this.current !== null && !this.current.terminalAccepted);
  }

  // `fromOcrWindow`: the OCR window's "New screenshot"; it is kept out of the picture.
  // `permissionRetry`: the try again after the system refused the capture.
  async start(
    options: {
      fromOcrWindow?: boolean;
      permissionRetry?: boolean;
      forWorkflow?: WorkflowWaiter;
      forImage?: ImageWaiter;
      onPresentationReady?: () => void;
    } = {},
  ): Promise<StartOutcome> {
    const lines = linesOf(options);
    if (!options.forImage && !this.host.ocrEnabled()) {
      this.host.log.unavailable("[ocr.capture.failed]", { stage: "preflight", reason: "disabled" });
      if (options.forWorkflow) options.forWorkflow.fail(new OcrDisabledError());
      else this.callback(() => this.host.notifyDisabled());
      return "disabled";
    }
    if (this.busy) {
      this.host.log.expectedSkip(lines.completed, {
        outcome: "skipped",
        stage: "preflight",
        reason: "already-in-progress",
      });
      const busy = new ScreenTextError("in-progress", "a screenshot is already being taken");
      options.forWorkflow?.fail(busy);
      options.forImage?.fail(busy);
      return "in-progress";
    }
    this.counter += 1;
    const session: Session = {
      id: this.counter,
      generation: this.counter,
      captureId: this.host.newId(),
      startedAt: this.host.now(),
      terminalAccepted: false,
      ...(options.permissionRetry ? { permissionRetry: true } : {}),
      ...(options.fromOcrWindow ? { fromOcrWindow: true } : {}),
      ...(options.forWorkflow ? { forWorkflow: options.forWorkflow } : {}),
      ...(options.forImage ? { forImage: options.forImage } : {}),
      ...(options.onPresentationReady ? { onPresentationReady: options.onPresentationReady } : {}),
    };
    this.current = session;
    this.starting = true;
    const captureOnly = session.forWorkflow !== undefined || session.forImage !== undefined;
    this.host.log.step(lines.started, { mode: captureOnly ? "capture-only" : "ocr", sessionId: session.id });
    try {
      this.suspendMouseShortcuts(session);
      const answer = (await this.host.startOverlay(session.id, options.fromOcrWindow ? "ocr" : null)) as Record<
        string,
        unknown
      > | null;
      if (answer?.status !== "started")
        throw new StartRefusedError(
          typeof answer?.diagnostic === "string" ? answer.diagnostic : String(answer?.reason ?? "start failed"),
          typeof answer?.reason === "string" ? answer.reason : null,
        );
      if (answer.sessionId !== session.id)
        throw new Error(`capture start session mismatch: expected ${session.id}, received ${String(answer.sessionId)}`);
      if (isCount(answer.generation)) session.generation = answer.generation;
      if (!captureOnly && this.host.prepareOcrWindow)
        session.preparation = this.host.prepareOcrWindow().catch((error: unknown) => {
          this.host.log.degraded("[ocr.capture-prewarm.degraded]", { error: errorText(error) });
          return null;
        });
      return "started";
    } catch (error) {
      const reason = error instanceof StartRefusedError ? error.reason : null;
      const line = reason === "not_granted" || reason === "provider_unavailable" ? "unavailable" : "terminalFailure";
      this.host.log[line](lines.failed, { stage: "overlay_start", reason, error: errorText(error) });
      this.resumeMouseShortcuts(session);
      if (this.current === session) this.current = null;
      this.notifyCaptureFailed(session, errorText(error), reason);
      return "failed";
    } finally {
      this.starting = false;
    }
  }

  private suspendMouseShortcuts(session: Session): void {
    if (!this.host.suspendMouseShortcuts) return;
    this.host.suspendMouseShortcuts();
    session.shortcutsSuspended = true;
  }

  // Once per session, whichever way its overlay ended.
  private resumeMouseShortcuts(session: Session): void {
    if (!session.shortcutsSuspended) return;
    session.shortcutsSuspended = false;
    try {
      this.host.resumeMouseShortcuts?.();
    } catch (error) {
      this.host.log.degraded("[ocr.capture-cleanup.degraded]", { stage: "mouse-shortcuts", error: errorText(error) });
    }
  }

  // The overlay has ended for this session: the person has the screen again.
  private accept(session: Session): void {
    session.terminalAccepted = true;
    this.resumeMouseShortcuts(session);
    const ready = session.onPresentationReady;
    if (ready) this.callback(ready);
  }

  // A caller's callback that throws is logged; the capture goes on.
  private callback(run: () => void): void {
    try {
      run();
    } catch (error) {
      this.host.log.degraded("[ocr.capture-callback.degraded]", { error: errorText(error) });
    }
  }

  // Both terminal events come here.
  async onTerminal(payload: unknown): Promise<void> {
    const event = parseTerminalEvent(payload);
    const session = this.current;
    if (event === null) {
      const raw = (payload ?? {}) as { sessionId?: unknown; managedImage?: unknown };
      if (session === null || session.terminalAccepted || raw.sessionId !== session.id) {
        this.host.log.safetyRejected("[ocr.capture-terminal.invalid]");
        return;
      }
      // The overlay has ended; a capture waiting on it would block every later one.
      this.accept(session);
      this.releasePreparation(session);
      this.host.log.terminalFailure(linesOf(session).failed, { stage: "terminal_parse", sessionId: raw.sessionId });
      if (isManagedImageHandle(raw.managedImage)) await this.releaseQuietly(raw.managedImage);
      this.end(session);
      this.notifyCaptureFailed(session, "the capture's terminal event was malformed", null);
      return;
    }
    if (session === null || event.sessionId !== session.id || event.generation !== session.generation) {
      this.host.log.expectedSkip("[ocr.capture-terminal.skipped]", {
        reason: "stale-session",
        sessionId: event.sessionId,
      });
      if (event.status === "success") await this.releaseQuietly(event.managedImage);
      return;
    }
    if (session.terminalAccepted) {
      this.host.log.expectedSkip("[ocr.capture-terminal.skipped]", {
        reason: "duplicate-terminal",
        sessionId: event.sessionId,
      });
      return;
    }
    this.accept(session);
    this.releasePreparation(session);
    const lines = linesOf(session);
    if (event.status === "failure") {
      this.host.log.terminalFailure(lines.failed, {
        stage: "capture_terminal",
        reason: event.reason,
        diagnostic: event.diagnostic,
      });
      this.host.log.terminalFailure("[ocr.capture-terminal.failed]", { reason: event.reason });
      this.end(session);
      this.notifyCaptureFailed(session, event.diagnostic ?? event.reason, event.reason);
      return;
    }
    if (event.status === "user_cancelled") {
      this.host.log.expectedSkip(lines.completed, { outcome: "skipped", reason: "user_cancelled" });
      this.end(session);
      session.forWorkflow?.answer({ kind: "cancelled" });
      session.forImage?.answer({ kind: "cancelled" });
      return;
    }
    if (session.forImage) {
      // The picture is the caller's now: it gives it back when done with it.
      this.host.log.terminalResult(lines.completed, {
        outcome: "success",
        stage: "capture",
        width: event.imageWidth,
        height: event.imageHeight,
      });
      this.end(session);
      session.forImage.answer({ kind: "success", image: event.managedImage });
      return;
    }
    if (session.forWorkflow) await this.readForWorkflow(session, event, session.forWorkflow);
    else await this.recognise(session, event);
  }

  // A capture for a workflow: the person drags a box and its text comes back;
  // a cancel answers "cancelled", a failure rejects. Nothing is shown.
  captureText(request: ScreenTextRequest = {}): Promise<ScreenTextAnswer> {
    const { onPresentationReady, ...rest } = request;
    return new Promise(
      (answer, fail) =>
        void this.start({
          forWorkflow: { request: rest, answer, fail },
          ...(onPresentationReady ? { onPresentationReady } : {}),
        }),
    );
  }

  // A picture of the area the person selects, for a workflow: answered as
  // captured, nothing read; a cancel answers "cancelled", a failure rejects.
  captureImage(request: ScreenImageRequest = {}): Promise<ScreenImageAnswer> {
    const { onPresentationReady } = request;
    return new Promise(
      (answer, fail) =>
        void this.start({ forImage: { answer, fail }, ...(onPresentationReady ? { onPresentationReady } : {}) }),
    );
  }

  private async readForWorkflow(
    session: Session,
    event: TerminalEvent & { status: "success" },
    waiter: WorkflowWaiter,
  ): Promise<void> {
    const image = event.managedImage;
    let ended: () => void;
    try {
      ended = await this.readText(session, event, waiter.request);
    } catch (error) {
      ended = () =>
        waiter.fail(new ScreenTextError("recognition", errorText(error), null, recognitionFailureOf(error)));
    }
    await this.releaseQuietly(image);
    this.end(session);
    ended();
  }

  // What to tell the workflow once the picture is given back.
  private async readText(
    session: Session,
    event: TerminalEvent & { status: "success" },
    request: ScreenTextRequest,
  ): Promise<() => void> {
    const waiter = session.forWorkflow!;
    const image = event.managedImage;
    const resolved = await this.resolve(
      { serviceId: request.serviceId ?? null, lang: request.lang ?? null },
      "workflow_capture",
    );
    if (!resolved.ok) {
      const failure = resolved.failure;
      return () => waiter.fail(new ScreenTextError("recognition", failure.kind, null, failure));
    }
    const started = this.host.now();
    let textFailure: RecognitionFailure | undefined;
    const [text, qr] = await Promise.all([
      this.recognizeInTime(image, resolved.mode.value, resolved.service, "screenshot")
        .then((answer) => ({ ok: true as const, text: answer.text }))
        .catch((error: unknown) => {
          textFailure = recognitionFailureOf(error);
          return { ok: false as const, error: errorText(error) };
        }),
      this.host
        .detectQr(image)
        .then((codes) => ({ ok: true as const, codes }))
        .catch((error: unknown) => ({ ok: false as const, error: errorText(error) })),
    ]);
    const elapsedMs = this.host.now() - started;
    const settled = settle(text, qr);
    if (settled.status === "error") {
      const failure = textFailure ?? { kind: "qr_detect_failed" as const };
      this.host.log.terminalFailure("[ocr.capture.failed]", {
        stage: text.ok ? "qr_detect" : "recognize",
        reason: failure.kind,
        purpose: "workflow",
      });
      const cause = settled.failures[0]?.error || recognitionFailedCause;
      return () => waiter.fail(new ScreenTextError("recognition", cause, null, failure));
    }
    this.host.log.terminalResult("[ocr.capture.completed]", {
      stage: "recognition",
      resultLength: settled.text.length,
      outcome: settled.status === "empty" ? "no_result" : "success",
      purpose: "workflow",
    });
    if (request.saveHistory && settled.text !== "")
      await this.keepInHistory({
        captureId: session.captureId,
        sourceKind: "screenshot",
        image,
        width: event.imageWidth,
        height: event.imageHeight,
        text: settled.text,
        elapsedMs,
        serviceId: resolved.serviceId,
        mode: resolved.mode,
        ...(request.workflowSource ? { workflowSource: request.workflowSource } : {}),
      });
    const execution = { serviceId: resolved.serviceId, language: resolved.mode.value };
    return settled.text === ""
      ? () => waiter.answer({ kind: "no_result", text: "", qrCodes: [], execution })
      : () => waiter.answer({ kind: "success", text: settled.text, qrCodes: settled.qrCodes, execution });
  }

  // The service and mode for a recognition, with the choices the OCR window offers.
  private async resolve(
    request: { serviceId: string | null; lang: string | null },
    stage: string,
  ): Promise<
    | { ok: true; service: OcrService; serviceId: string; mode: RecognitionMode; choice: RecognitionChoice }
    | { ok: false; failure: RecognitionFailure; choice: RecognitionChoice }
  > {
    const services = await this.host.services().catch((error: unknown) => {
      this.host.log.degraded("[ocr.service-resolution.degraded]", { stage, error: errorText(error) });
      return [] as OcrService[];
    });
    const resolution = resolveOcrService(services, request);
    const service = resolution.ok ? resolution.service : services.find((entry) => entry.id === resolution.serviceId);
    const choice: RecognitionChoice = {
      serviceId: service?.id ?? null,
      lang: resolution.ok ? resolution.mode.value : (request.lang ?? "auto"),
      modes: service?.modes ?? [],
      services: services.map((entry) => ({ id: entry.id, name: entry.name ?? entry.id })),
    };
    if (!resolution.ok) {
      this.host.log.unavailable("[ocr.capture.failed]", {
        stage: "service_resolution",
        reason: resolution.failure.kind,
        serviceId: resolution.serviceId,
      });
      return { ok: false, failure: resolution.failure, choice };
    }
    if (resolution.warnings.length > 0)
      this.host.log.degraded("[ocr.service-resolution.degraded]", { count: resolution.warnings.length });
    return { ok: true, service: resolution.service, serviceId: resolution.service.id, mode: resolution.mode, choice };
  }

  // One recognition under the time-out; the timer never outlives it. A
  // service other than the system's reads only when its usage conditions
  // hold, and an extension's reading counts against its usage rules.
  private async recognizeInTime(
    image: ManagedImage,
    lang: string,
    service: OcrService,
    sourceKind: string,
  ): Promise<{ text: string }> {
    if (service.source !== "native" && this.host.failedUsageCondition) {
      const field = await this.host.failedUsageCondition(service, "recognize", sourceKind);
      if (field !== null) {
        this.host.log.expectedSkip("[ocr.stage.skipped]", {
          reason: "conditions-not-met",
          serviceId: service.id,
          field,
        });
        throw { code: "conditions_failed", message: `OCR service usage conditions not met: ${field}` };
      }
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<never>((_, fail) => {
      timer = setTimeout(() => fail(new RecognitionTimeoutError(recognitionTimeoutMs)), recognitionTimeoutMs);
    });
    const answer = await Promise.race([this.host.recognize(image, lang, service), late]).finally(() =>
      clearTimeout(timer),
    );
    if (service.source === "extension")
      void this.host
        .recordUsage?.(service)
        .catch((error: unknown) => this.host.log.degraded("[ocr.usage.degraded]", { error: errorText(error) }));
    return answer;
  }

  // A capture already shown, read again by the service and language picked.
  async reRecognize(request: ReRecognizeRequest): Promise<ReRecognizeAnswer> {
    const resolved = await this.resolve({ serviceId: request.serviceId, lang: request.lang }, "re_recognize");
    if (!resolved.ok) return { status: "failed", failure: resolved.failure };
    const started = this.host.now();
    try {
      const answer = await this.recognizeInTime(request.image, resolved.mode.value, resolved.service, "screenshot");
      const elapsedMs = this.host.now() - started;
      this.host.log.step("[ocr.re-recognize.completed]", { captureId: request.captureId, durationMs: elapsedMs });
      if (this.host.historyRetention() !== "none")
        await this.host
          .keepReadingInHistory({
            captureId: request.captureId,
            serviceId: resolved.serviceId,
            mode: resolved.mode,
            text: answer.text,
            elapsedMs,
          })
          .catch((error: unknown) =>
            this.host.log.degraded("[ocr.history.persist.failed]", {
              captureId: request.captureId,
              error: errorText(error),
            }),
          );
      const autoCopy = await this.copyAutomatically(answer.text);
      return {
        status: "done",
        text: answer.text,
        serviceId: resolved.serviceId,
        lang: resolved.mode.value,
        modes: resolved.service.modes,
        elapsedMs,
        ...(autoCopy ? { autoCopy } : {}),
      };
    } catch (error) {
      const failure = recognitionFailureOf(error);
      this.host.log.degraded("[ocr.re-recognize.degraded]", { captureId: request.captureId, reason: failure.kind });
      return { status: "failed", failure };
    }
  }

  // Whether each new reading is added to the OCR window's text.
  appendMode = false;
  private imports: Promise<void> = Promise.resolve();

  // Pictures the user brought to the OCR window, read one after another, each
  // a capture of its own; each is given back once read. Resolves once all are.
  recognizeImages(images: ManagedImage[]): Promise<void> {
    const run = async () => {
      for (const image of images) {
        const session: Session = {
          id: 0,
          generation: 0,
          captureId: this.host.newId(),
          startedAt: this.host.now(),
          terminalAccepted: true,
        };
        await this.recognise(
          session,
          {
            status: "success",
            sessionId: 0,
            generation: 0,
            managedImage: image,
            imageWidth: image.width,
            imageHeight: image.height,
          },
          "import",
        ).catch((error: unknown) =>
          this.host.log.degraded("[ocr.import.degraded]", { captureId: session.captureId, error: errorText(error) }),
        );
      }
    };
    this.imports = this.imports.then(run);
    return this.imports;
  }

  private async recognise(
    session: Session,
    event: TerminalEvent & { status: "success" },
    source: PictureSource = "screenshot",
  ): Promise<void> {
    const ocrMode = ocrModes[source];
    const image = event.managedImage;
    const resolved = await this.resolve({ serviceId: null, lang: null }, "capture");
    if (!resolved.ok) {
      // The window shows the picture and why it was not read.
      await this.present(session, {
        captureId: session.captureId,
        image,
        text: "",
        qrCodes: [],
        status: "error",
        failures: [],
        recognition: resolved.choice,
        failure: resolved.failure,
      });
      await this.releaseQuietly(image);
      this.end(session);
      return;
    }
    const started = this.host.now();
    this.track("ocr_triggered", { ocr_mode: ocrMode });
    const keep = (text: string) =>
      this.keepInHistory({
        captureId: session.captureId,
        sourceKind: source,
        image,
        width: event.imageWidth,
        height: event.imageHeight,
        text,
        elapsedMs: textMs,
        serviceId: resolved.serviceId,
        mode: resolved.mode,
      });
    let kept: Promise<void> | undefined;
    let textFailure: RecognitionFailure | undefined;
    let textMs = 0;
    let qrMs = 0;
    const [text, qr] = await Promise.all([
      this.recognizeInTime(image, resolved.mode.value, resolved.service, source)
        .finally(() => {
          textMs = this.host.now() - started;
        })
        .then((answer) => {
          // Kept at once; a picture without text waits for its QR codes.
          if (answer.text.trim() !== "") kept = keep(answer.text);
          return { ok: true as const, text: answer.text };
        })
        .catch((error: unknown) => {
          textFailure = recognitionFailureOf(error);
          return { ok: false as const, error: errorText(error) };
        }),
      this.host
        .detectQr(image)
        .finally(() => {
          qrMs = this.host.now() - started;
        })
        .then((codes) => ({ ok: true as const, codes }))
        .catch((error: unknown) => ({ ok: false as const, error: errorText(error) })),
    ]);
    if (text.ok) this.host.log.step("[ocr.recognize.completed]", { durationMs: textMs });
    else if (textFailure?.kind === "conditions_failed")
      this.host.log.unavailable("[ocr.recognize.unavailable]", { error: text.error });
    else this.host.log.degraded("[ocr.recognize.degraded]", { error: text.error });
    // A newer capture owns the OCR window now: this one is kept, not shown.
    if (source === "screenshot" && this.current !== session) {
      this.host.log.expectedSkip("[ocr.recognize.skipped]", { reason: "stale-session", sessionId: session.id });
      if (text.ok && kept === undefined) kept = keep(settle(text, qr).text);
      await kept;
      await this.releaseQuietly(image);
      return;
    }
    if (qr.ok) this.host.log.step("[ocr.qr-detect.completed]", { count: qr.codes.length });
    else this.host.log.degraded("[ocr.qr-detect.degraded]", { stage: "pipeline", error: qr.error });
    this.host.log.step("[ocr.pipeline-timing.completed]", {
      bottleneck: textMs >= qrMs ? "recognize" : "qr_detect",
      recognizeMs: textMs,
      qrDetectMs: qrMs,
    });
    const settled = settle(text, qr);
    const failure = settled.status === "error" ? (textFailure ?? { kind: "qr_detect_failed" as const }) : undefined;
    // A picture whose only content is a QR code is kept with the code's
    // content as its text, so that the history shows what was found.
    if (text.ok && kept === undefined) kept = keep(settled.text);
    const durationMs = this.host.now() - started;
    let autoCopy: AutoCopyOutcome | undefined;
    if (failure) {
      this.host.log.terminalFailure("[ocr.capture.failed]", {
        stage: text.ok ? "qr_detect" : "recognize",
        reason: failure.kind,
      });
      this.track("ocr_completed", {
        result: "failed",
        ocr_mode: ocrMode,
        error_type: failure.kind,
        duration_ms: durationMs,
      });
    } else {
      const outcome =
        settled.status === "empty" ? "no_result" : settled.failures.length > 0 ? "partial_success" : "success";
      this.host.log.terminalResult("[ocr.capture.completed]", {
        stage: "recognition",
        resultLength: settled.text.length,
        outcome,
      });
      const errorType = !text.ok ? (textFailure?.kind ?? "recognize_failed") : !qr.ok ? "qr_detect_failed" : undefined;
      this.track("ocr_completed", {
        duration_bucket: durationBucket(durationMs),
        duration_ms: durationMs,
        has_usable_result: settled.text !== "",
        ocr_mode: ocrMode,
        result_bucket: outcome,
        terminal_reason: "completed",
        ...(errorType ? { error_type: errorType } : {}),
      });
      autoCopy = await this.copyAutomatically(settled.text);
    }
    await this.present(session, {
      captureId: session.captureId,
      image,
      ...settled,
      recognition: resolved.choice,
      ...(failure ? { failure } : {}),
      ...(autoCopy ? { autoCopy } : {}),
      ...(this.appendMode ? { append: true } : {}),
      source,
    });
    await kept;
    await this.releaseQuietly(image);
    this.end(session);
  }

  private async present(session: Session, result: ScreenshotOcrResult): Promise<void> {
    try {
      await this.host.show(result);
      this.host.log.step("[ocr.display.completed]", { durationMs: this.host.now() - session.startedAt });
    } catch (error) {
      this.host.log.degraded("[ocr.display.failed]", { operation: "show-panel", error: errorText(error) });
      try {
        this.host.notifyShowFailed(error);
      } catch (noticeError) {
        this.host.log.degraded("[ocr.capture-callback.degraded]", { error: errorText(noticeError) });
      }
    }
  }

  // The text on the clipboard unless the user turned that off; nothing for no text.
  private async copyAutomatically(text: string): Promise<AutoCopyOutcome | undefined> {
    if (text.trim() === "" || !this.host.autoCopy()) return undefined;
    try {
      await this.host.copyText(text);
      this.host.log.step("[ocr.auto-copy.completed]", { length: text.length });
      return { status: "copied", count: [...text].length };
    } catch (error) {
      this.host.log.degraded("[ocr.auto-copy.failed]", { error: errorText(error) });
      return { status: "failed" };
    }
  }

  private track(event: string, props: Record<string, unknown>): void {
    try {
      this.host.track(event, props);
    } catch (error) {
      this.host.log.degraded("[ocr.analytics.degraded]", { event, error: errorText(error) });
    }
  }

  // The try again the screen-capture recovery offers: the same capture, marked
  // as the retry so that a second refusal offers no recovery.
  retryCapture(): Promise<StartOutcome> {
    return this.start({ fromOcrWindow: true, permissionRetry: true });
  }

  private notifyCaptureFailed(session: Session, detail: string, reason: string | null): void {
    const waiter = session.forWorkflow ?? session.forImage;
    if (waiter) {
      waiter.fail(new ScreenTextError("capture", detail, reason));
      return;
    }
    const recovery = reason === "not_granted" && !session.permissionRetry;
    try {
      this.host.notifyCaptureFailed({
        id: recovery ? `screen-capture:${session.id}` : this.host.newId(),
        detail,
        reason,
        recovery,
      });
    } catch (error) {
      this.host.log.degraded("[ocr.capture-callback.degraded]", { error: errorText(error) });
    }
  }

  // Logs and gives up on any failure: the result on screen stands without it.
  private async keepInHistory(capture: HistoryCapture): Promise<void> {
    if (this.host.historyRetention() === "none") return;
    try {
      const answer = await this.host.keepInHistory(capture);
      this.host.log.step("[ocr.history.persisted]", { captureId: capture.captureId, answer });
    } catch (error) {
      this.host.log.degraded("[ocr.history.persist.failed]", { captureId: capture.captureId, error: errorText(error) });
    }
  }

  // The overlay has ended: the result's own delivery shows the window.
  private releasePreparation(session: Session): void {
    const preparation = session.preparation;
    if (!preparation) return;
    session.preparation = undefined;
    void preparation.then((lease) => {
      if (lease === null || !this.host.releaseOcrWindowPreparation) return;
      return this.host
        .releaseOcrWindowPreparation(lease)
        .catch((error: unknown) =>
          this.host.log.degraded("[ocr.window-preparation.release.failed]", { error: errorText(error) }),
        );
    });
  }

  private end(session: Session): void {
    if (this.current === session) this.current = null;
  }

  private async releaseQuietly(image: ManagedImage): Promise<void> {
    await this.host
      .release(image)
      .catch((error) => this.host.log.degraded("[ocr.managed-image-release.degraded]", { error: errorText(error) }));
  }
}
