// The cursor text lookup: the word or the sentence under the pointer read by
// the native side (UI Automation where the application offers text, OCR
// where it does not), outlined on screen by the native word highlight, and
// handed on as text. Failures come back as a provider error with reason,
// stage, code and diagnostic; the log carries the start, the route and the end.
import { parseCapabilityRefKey } from "../../extensions/runtime/capabilityRef";
import type { ManagedImageHandle } from "../../core/managedImages";
import {
  autoRecognitionMode,
  nativeOcrServiceId,
  type OcrService,
  resolveOcrService,
} from "../../shared/ocrServiceResolution";
import {
  type CursorCaptureAnswer,
  type CursorTextHit,
  normalizeHighlightColor,
  readCursorCaptureAnswer,
} from "./cursorCaptureAnswer";
import { type ExtensionOcrReading, ExtensionRouteFailure, readByExtension } from "./cursorExtensionRoute";

export const lookupDeadlineMs = 5000;
const operation = "ocr-cursor-capture";

// The route a run took, for its completion line; unresolved until the lookup logs it.
interface RouteRecord {
  scope: string;
  route: "unresolved" | "native" | "extension";
  routeReason: string;
  serviceId?: string;
  language?: string;
}

export type CaptureFailureReason =
  | "not_granted"
  | "provider_unavailable"
  | "protected_content"
  | "no_frame"
  | "timed_out"
  | "network_failed"
  | "invalid_ocr_output"
  | "provider_failed"
  | "invalid_rectangle";

export class CursorCaptureProviderError extends Error {
  constructor(
    readonly reason: CaptureFailureReason,
    readonly failureStage: string,
    readonly failureCode: string,
    readonly diagnostic: string,
    readonly diagnosticId: string,
    readonly provider: "native" | "extension" | "desktop" = "native",
  ) {
    super(diagnostic);
    this.name = "CursorCaptureProviderError";
  }
  get outcome(): "timed_out" | "unavailable" | "failed" {
    if (this.reason === "timed_out") return "timed_out";
    if (this.reason === "provider_unavailable" || this.reason === "not_granted") return "unavailable";
    return "failed";
  }
}

export type CursorTextRecovery = "accessibility" | "screen_recording";

// The system keeps the text under the pointer from the program until the
// person allows it; the recoveries name what to allow.
export class CursorTextUnavailableError extends CursorCaptureProviderError {
  constructor(
    readonly recoveries: readonly CursorTextRecovery[],
    diagnosticId: string,
  ) {
    super("provider_unavailable", "capability", "cursor_text_unavailable", recoveries.join(","), diagnosticId);
    this.name = "CursorTextUnavailableError";
  }
}

export interface HighlightIdentity {
  sessionId: number;
  generation: number;
}

export interface CursorLookupParams {
  scope?: unknown;
  showHighlight?: boolean;
  highlightColor?: unknown;
  writingLayout?: unknown;
  // The OCR service to read with (else the user's default) and its recognition mode.
  service?: unknown;
  language?: unknown;
}

// The OCR services the lookup can read with, the user's default first, and
// an extension's reading of a captured region.
export interface CursorOcrServices {
  list(): Promise<OcrService[]>;
  recognize(image: ManagedImageHandle, language: string, service: OcrService): Promise<ExtensionOcrReading>;
}

export interface CursorLookupHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  cjkLatinSpace(): boolean;
  windowsUiaLookupEnabled(): boolean;
  language(): string;
  // Without it every lookup is read by the system's engine.
  ocr?: CursorOcrServices;
  log: {
    step(line: string, fields?: unknown): void;
    lifecycle(line: string, fields?: unknown): void;
    terminalResult(line: string, fields?: unknown): void;
    terminalFailure(line: string, fields?: unknown): void;
    unavailable(line: string, fields?: unknown): void;
    degraded(line: string, fields?: unknown): void;
  };
  // A usage event (sent only with the person's consent).
  track?(event: string, props: Record<string, unknown>): void;
  now(): number;
}

// The usage events' duration buckets.
export function lookupDurationBucket(ms: number): string {
  if (ms < 1000) return "lt_1s";
  if (ms < 3000) return "1s_3s";
  if (ms < 10_000) return "3s_10s";
  if (ms < 30_000) return "10s_30s";
  return "30s_plus";
}

const featureId = "cursor_ocr_lookup";
const ocrMode = "cursor_lookup";

function track(host: CursorLookupHost, event: string, props: Record<string, unknown>): void {
  try {
    host.track?.(event, { feature_id: featureId, ocr_mode: ocrMode, ...props });
  } catch (error) {
    host.log.degraded("[ocr.analytics.degraded]", { event, error });
  }
}

function trackCompleted(host: CursorLookupHost, result: "success" | "canceled" | "failed", durationMs: number) {
  track(host, "ocr_completed", {
    duration_bucket: lookupDurationBucket(durationMs),
    duration_ms: durationMs,
    has_usable_result: result === "success",
    result_bucket: result,
    terminal_reason: result === "canceled" ? "canceled" : "completed",
    ...(result === "failed" ? { error_type: "cursor_capture_failed" } : {}),
  });
}

export type CursorLookupResult =
  | {
      outcome: "text";
      text: string;
      context: string | null;
      // Where the text is on screen; an extension's reading without places has none.
      hit?: CursorTextHit;
      highlight: HighlightIdentity;
      showHighlight: boolean;
      highlightColor: string;
      // The OCR service that read it ("native": the system's engine or UI Automation), and in which mode.
      serviceId?: string;
      recognitionMode?: string;
    }
  | { outcome: "cancelled"; reason: "no_text" | "busy" | "aborted"; effectiveLanguage?: string };

// Windows names two Chinese scripts by region.
export const windowsRecognitionLanguage = (language: string) =>
  language === "zh-Hans" ? "zh-CN" : language === "zh-Hant" ? "zh-TW" : language;

const failureReason = (code: string): CaptureFailureReason =>
  code === "ocr_timed_out" || code === "structured_timed_out"
    ? "timed_out"
    : code === "adapter_unavailable" || code === "desktop_context_unavailable"
      ? "provider_unavailable"
      : "provider_failed";

// Highlight calls one after another, so a show and a hide never overlap.
function highlightChain(host: CursorLookupHost, identity: HighlightIdentity, diagnosticId: string) {
  let chain: Promise<void> = Promise.resolve();
  const queue = (step: () => Promise<void>) => {
    chain = chain.then(step, step);
    return chain;
  };
  const hide = (failureLine: string) =>
    queue(async () => {
      try {
        await host.invoke("hideOcrWordHighlight", { request: identity });
      } catch (error) {
        host.log.degraded("[ocr.capture.degraded]", {
          diagnosticId,
          stage: "highlight_hide",
          code: failureLine,
          error,
        });
      }
    });
  return {
    hide: () => hide("highlight_hide_failed"),
    show: (hit: CursorTextHit, scope: "word" | "sentence", color: string) =>
      queue(async () => {
        const selection = hit.selections[scope]!;
        try {
          await host.invoke("showOcrWordHighlight", {
            request: {
              sessionId: identity.sessionId,
              generation: identity.generation,
              writingLayout: selection.geometry.writingLayout,
              diagnosticId,
              fragments: selection.geometry.highlightFragments,
              color,
            },
          });
        } catch (error) {
          host.log.degraded("[ocr.capture.degraded]", {
            diagnosticId,
            stage: "highlight_show",
            code: "highlight_show_failed",
            error,
          });
          void hide("highlight_cleanup_after_show_failed");
        }
      }),
  };
}

function withDeadline<T>(work: Promise<T>, ms: number, onTimeout: () => Error): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(onTimeout()), ms);
  });
  return Promise.race([work, deadline]).finally(() => clearTimeout(timer));
}

// A press of the lookup shortcut draws into the highlight replacement its
// interaction began; the interaction, not the lookup, puts away what it found
// when nothing is to be shown.
export interface LookupPress {
  readonly highlight: HighlightIdentity;
}

async function lookUp(
  host: CursorLookupHost,
  params: CursorLookupParams,
  cursor: { x: number; y: number },
  diagnosticId: string,
  route: RouteRecord,
  abandoned: AbortSignal,
  press?: LookupPress,
): Promise<CursorLookupResult> {
  const scopeParam = params.scope ?? "word";
  const writingLayout = params.writingLayout ?? "horizontal";
  const fail = (reason: CaptureFailureReason, stage: string, code: string, diagnostic: string) =>
    new CursorCaptureProviderError(reason, stage, code, diagnostic, diagnosticId);
  let identity: HighlightIdentity;
  if (press) identity = press.highlight;
  else {
    try {
      identity = { sessionId: Number(await host.invoke("beginOcrHighlightSession")), generation: 1 };
    } catch (error) {
      throw fail("provider_failed", "ipc", "highlight_session_begin_failed", String(error));
    }
  }
  const highlight = highlightChain(host, identity, diagnosticId);
  if (scopeParam !== "word" && scopeParam !== "sentence") {
    throw fail("invalid_rectangle", "projection", "unsupported_scope", `unsupported scope ${String(scopeParam)}`);
  }
  const scope: "word" | "sentence" = scopeParam;
  if (writingLayout !== "horizontal" && writingLayout !== "vertical-rl" && writingLayout !== "vertical-lr") {
    throw fail("invalid_rectangle", "projection", "unsupported_writing_layout", "unsupported writing layout");
  }
  if (abandoned.aborted) {
    if (!press) void highlight.hide();
    return { outcome: "cancelled", reason: "aborted" };
  }
  const requested = configuredService(params);
  let services: OcrService[] = [];
  if (host.ocr) {
    try {
      services = await host.ocr.list();
    } catch (error) {
      host.log.degraded("[ocr.capture.degraded]", { diagnosticId, code: "ocr_registry_unavailable", error });
    }
  }
  const service = requested ? services.find((entry) => entry.id === requested) : services[0];
  if (requested && !service) {
    void highlight.hide();
    Object.assign(route, {
      route: requested === nativeOcrServiceId ? "native" : isServiceInstance(requested) ? "extension" : "unresolved",
      routeReason: "requested_service_unavailable",
      serviceId: requested,
    });
    host.log.step("[ocr.capture.route]", { diagnosticId, ...routeFields(route) });
    throw fail("provider_unavailable", "capability", "ocr_service_unavailable", `service=${requested}`);
  }
  if (service?.source === "extension" && host.ocr) {
    const answer = await readWithExtension(host, host.ocr, service, params, {
      cursor,
      scope,
      writingLayout,
      diagnosticId,
      route,
      abandoned,
      fail,
      hide: () => void highlight.hide(),
      identity,
      press,
    });
    if (answer.kind === "done") return answer.result;
    return applyAnswer(answer.answer);
  }
  // The system engine's mode for the language asked; "auto" and none read in the user's default.
  const asked = typeof params.language === "string" && params.language.trim() !== "" ? params.language.trim() : null;
  const nativeService = services.find((entry) => entry.source === "native");
  let mode: string | null = null;
  if (asked && nativeService) {
    const resolved = resolveOcrService([nativeService], { serviceId: nativeService.id, lang: asked });
    if (!resolved.ok) {
      void highlight.hide();
      Object.assign(route, {
        route: "native",
        routeReason: "no_extension_service_requested",
        serviceId: nativeService.id,
      });
      host.log.step("[ocr.capture.route]", { diagnosticId, ...routeFields(route) });
      throw fail(
        "provider_unavailable",
        "capability",
        "ocr_recognition_mode_unavailable",
        `recognition-mode=${asked} service=${nativeService.id}`,
      );
    }
    if (resolved.mode.value !== autoRecognitionMode) mode = resolved.mode.value;
  }
  const language = windowsRecognitionLanguage(mode ?? host.language());
  Object.assign(route, {
    route: "native",
    routeReason: "no_extension_service_requested",
    serviceId: "native",
    language,
  });
  host.log.step("[ocr.capture.route]", {
    diagnosticId,
    route: route.route,
    routeReason: route.routeReason,
    serviceId: route.serviceId,
    language,
  });
  let raw: unknown;
  try {
    raw = await withDeadline(
      host.invoke("ocrCursorCapture", {
        x: Math.round(cursor.x),
        y: Math.round(cursor.y),
        scope,
        writingLayout,
        lang: language,
        cjkLatinSpace: host.cjkLatinSpace(),
        windowsUiaLookupEnabled: host.windowsUiaLookupEnabled(),
        diagnosticId,
      }),
      lookupDeadlineMs,
      () =>
        fail(
          "timed_out",
          "ocr_engine",
          "cursor_native_lookup_timed_out",
          `native cursor lookup exceeded ${lookupDeadlineMs}ms`,
        ),
    );
  } catch (error) {
    void highlight.hide();
    if (error instanceof CursorCaptureProviderError) throw error;
    throw fail("provider_failed", "ipc", "cursor_capture_invoke_failed", String(error));
  }
  // The run gave up at its deadline: what came after is not shown.
  if (abandoned.aborted) {
    if (!press) void highlight.hide();
    return { outcome: "cancelled", reason: "aborted" };
  }
  const answer: CursorCaptureAnswer | null = readCursorCaptureAnswer(raw);
  if (!answer) {
    void highlight.hide();
    throw fail("invalid_ocr_output", "ipc", "invalid_cursor_capture_response", "invalid cursor capture response");
  }
  return applyAnswer(answer);

  async function applyAnswer(answer: CursorCaptureAnswer): Promise<CursorLookupResult> {
    switch (answer.status) {
      case "no_text":
      case "busy":
        if (!press) void highlight.hide();
        return answer.status === "no_text" && answer.effectiveLanguage
          ? { outcome: "cancelled", reason: "no_text", effectiveLanguage: answer.effectiveLanguage }
          : { outcome: "cancelled", reason: answer.status };
      case "unavailable":
        void highlight.hide();
        throw new CursorTextUnavailableError(answer.recoveries, diagnosticId);
      case "failure": {
        void highlight.hide();
        const stage = answer.failureStage ?? (answer.code.startsWith("structured_") ? "platform" : "ocr_engine");
        const lines = [
          answer.diagnostic,
          answer.failureStage && `stage=${answer.failureStage}`,
          answer.failureCode && `failureCode=${answer.failureCode}`,
          answer.nativeErrorCode && `nativeErrorCode=${answer.nativeErrorCode}`,
        ].filter((line): line is string => typeof line === "string");
        throw fail(failureReason(answer.code), stage, answer.failureCode ?? answer.code, lines.join("\n"));
      }
      case "success":
        break;
    }
    const selection = answer.hit.selections[scope];
    if (!selection) {
      void highlight.hide();
      throw fail(
        "invalid_ocr_output",
        "projection",
        "requested_scope_missing",
        "cursor text hit omitted the requested selection",
      );
    }
    const showHighlight = params.showHighlight ?? true;
    const highlightColor = normalizeHighlightColor(params.highlightColor);
    if (showHighlight) await highlight.show(answer.hit, scope, highlightColor);
    else await highlight.hide();
    const sentence = answer.hit.selections.sentence?.queryText;
    const context = scope === "word" && sentence && sentence !== selection.queryText ? sentence : null;
    return {
      outcome: "text",
      text: selection.queryText,
      context,
      hit: answer.hit,
      highlight: identity,
      showHighlight,
      highlightColor,
      serviceId: route.serviceId ?? nativeOcrServiceId,
      recognitionMode: route.language || autoRecognitionMode,
    };
  }
}

const configuredService = (params: CursorLookupParams) =>
  typeof params.service === "string" && params.service.trim() !== "" ? params.service.trim() : null;

// A capability instance a service owns names an extension's OCR.
const isServiceInstance = (id: string) => parseCapabilityRefKey(id)?.ownerType === "service";

const routeFields = (route: RouteRecord) => ({
  route: route.route,
  routeReason: route.routeReason,
  serviceId: route.serviceId,
  language: route.language,
});

// The extension road: its failures become the lookup's provider errors (of
// the extension), and a reading without places keeps its text, unoutlined.
async function readWithExtension(
  host: CursorLookupHost,
  ocr: CursorOcrServices,
  service: OcrService,
  params: CursorLookupParams,
  at: {
    cursor: { x: number; y: number };
    scope: "word" | "sentence";
    writingLayout: string;
    diagnosticId: string;
    route: RouteRecord;
    abandoned: AbortSignal;
    fail: (reason: CaptureFailureReason, stage: string, code: string, diagnostic: string) => CursorCaptureProviderError;
    hide: () => void;
    identity: HighlightIdentity;
    press?: LookupPress;
  },
): Promise<{ kind: "done"; result: CursorLookupResult } | { kind: "apply"; answer: CursorCaptureAnswer }> {
  const extensionError = (reason: string, stage: string, code: string, diagnostic: string) =>
    new CursorCaptureProviderError(
      reason as CaptureFailureReason,
      stage,
      code,
      diagnostic,
      at.diagnosticId,
      "extension",
    );
  const lang = typeof params.language === "string" ? params.language : null;
  const resolved = resolveOcrService([service], { serviceId: service.id, lang });
  if (!resolved.ok) {
    at.hide();
    Object.assign(at.route, { route: "extension", routeReason: "extension_service_selected", serviceId: service.id });
    host.log.step("[ocr.capture.route]", { diagnosticId: at.diagnosticId, ...routeFields(at.route) });
    throw extensionError(
      "provider_unavailable",
      "capability",
      "ocr_recognition_mode_unavailable",
      `recognition-mode=${lang ?? "auto"} service=${service.id}`,
    );
  }
  const language = resolved.mode.value;
  Object.assign(at.route, {
    route: "extension",
    routeReason: "extension_service_selected",
    serviceId: service.id,
    language,
  });
  host.log.step("[ocr.capture.route]", { diagnosticId: at.diagnosticId, ...routeFields(at.route) });
  const showHighlight = params.showHighlight ?? true;
  let read: Awaited<ReturnType<typeof readByExtension>>;
  try {
    read = await readByExtension(
      {
        invoke: host.invoke,
        recognize: ocr.recognize,
        cjkLatinSpace: host.cjkLatinSpace,
        log: host.log,
        now: host.now,
      },
      {
        cursor: at.cursor,
        scope: at.scope,
        writingLayout: at.writingLayout,
        service,
        language,
        geometryNeeded: at.scope === "word" || showHighlight,
        diagnosticId: at.diagnosticId,
        abandoned: at.abandoned,
      },
    );
  } catch (error) {
    if (!at.press) at.hide();
    if (error instanceof ExtensionRouteFailure)
      throw extensionError(error.reason, error.failureStage, error.failureCode, error.diagnostic);
    throw error;
  }
  switch (read.kind) {
    case "aborted":
      if (!at.press) at.hide();
      return { kind: "done", result: { outcome: "cancelled", reason: "aborted" } };
    case "no_text":
      if (!at.press) at.hide();
      return {
        kind: "done",
        result: {
          outcome: "cancelled",
          reason: "no_text",
          ...(read.language ? { effectiveLanguage: read.language } : {}),
        },
      };
    case "answer":
      return { kind: "apply", answer: read.answer };
    case "text":
      // Nothing to outline: the word's place is not known.
      at.hide();
      return {
        kind: "done",
        result: {
          outcome: "text",
          text: read.text,
          context: null,
          highlight: at.identity,
          showHighlight: false,
          highlightColor: normalizeHighlightColor(params.highlightColor),
          serviceId: service.id,
          recognitionMode: language,
        },
      };
  }
}

// One run: the lookup under its deadline, logged from start to end.
export async function runCursorTextLookup(
  host: CursorLookupHost,
  params: CursorLookupParams,
  cursor: { x: number; y: number },
  diagnosticId: string,
  origin: "direct" | "workflow" = "direct",
  press?: LookupPress,
): Promise<CursorLookupResult> {
  const started = host.now();
  const scope = params.scope ?? "word";
  const route: RouteRecord = {
    scope: scope === "word" || scope === "sentence" ? scope : "invalid",
    route: "unresolved",
    routeReason: "unresolved",
  };
  host.log.lifecycle("[ocr.capture.started]", {
    diagnosticId,
    operation,
    scope: route.scope,
    origin,
    extensionServiceConfigured: configuredService(params) !== null,
    highlightRequested: params.showHighlight ?? true,
  });
  track(host, "ocr_triggered", {});
  try {
    // The run's own deadline, from its start (before the native call's own):
    // the lookup is abandoned there.
    const abandoned = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A service the workflow names may take its time: no deadline here.
    const deadline = new Promise<never>((_, reject) => {
      if (configuredService(params) !== null) return;
      timer = setTimeout(() => {
        abandoned.abort();
        reject(
          new CursorCaptureProviderError(
            "timed_out",
            "ipc",
            "cursor_native_lookup_timed_out",
            `cursor lookup exceeded its ${lookupDeadlineMs}ms task deadline`,
            diagnosticId,
          ),
        );
      }, lookupDeadlineMs);
    });
    const result = await Promise.race([
      lookUp(host, params, cursor, diagnosticId, route, abandoned.signal, press),
      deadline,
    ]).finally(() => clearTimeout(timer));
    const empty = result.outcome !== "text" || result.text === "";
    trackCompleted(host, empty ? "canceled" : "success", host.now() - started);
    host.log.terminalResult("[ocr.capture.completed]", {
      diagnosticId,
      operation,
      outcome: empty ? "no_text" : "success",
      reason: empty ? "no_text" : "completed",
      stage: "complete",
      route,
      durationMs: host.now() - started,
    });
    return result;
  } catch (error) {
    const provider =
      error instanceof CursorCaptureProviderError
        ? error
        : new CursorCaptureProviderError(
            "provider_failed",
            "unclassified",
            "unexpected_capture_error",
            String(error),
            diagnosticId,
          );
    const fields = {
      diagnosticId,
      operation,
      outcome: provider.outcome,
      stage: "capture",
      route,
      reason: provider.reason,
      failureStage: provider.failureStage,
      failureCode: provider.failureCode,
      provider: error instanceof CursorCaptureProviderError ? provider.provider : "unresolved",
      cause: provider.diagnostic.slice(0, 300),
      durationMs: host.now() - started,
    };
    trackCompleted(host, "failed", host.now() - started);
    if (provider.outcome === "unavailable") host.log.unavailable("[ocr.capture.completed]", fields);
    else host.log.terminalFailure("[ocr.capture.completed]", fields);
    throw provider;
  }
}
