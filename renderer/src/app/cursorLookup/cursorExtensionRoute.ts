// The lookup read by an OCR extension: the native side captures the region
// around the pointer, the extension reads it, and the native side finds the
// word under the pointer in the extension's text blocks. A reading whose
// places cannot be had keeps its text without an outline.
import { isManagedImageHandle, type ManagedImageHandle } from "../../core/managedImages";
import type { OcrService } from "../../shared/ocrServiceResolution";
import { type CursorCaptureAnswer, readCursorCaptureAnswer } from "./cursorCaptureAnswer";

// What an extension read: its text, a spatial service's blocks, the language it read in.
export interface ExtensionOcrReading {
  text: string;
  blocks?: unknown[];
  language?: string;
}

export interface ExtensionRouteHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  recognize(image: ManagedImageHandle, language: string, service: OcrService): Promise<ExtensionOcrReading>;
  cjkLatinSpace(): boolean;
  log: {
    step(line: string, fields?: unknown): void;
    degraded(line: string, fields?: unknown): void;
  };
  now(): number;
}

export interface ExtensionRouteRequest {
  cursor: { x: number; y: number };
  scope: "word" | "sentence";
  writingLayout: string;
  service: OcrService;
  language: string;
  // The word's place is wanted: the word scope, or an outline to draw.
  geometryNeeded: boolean;
  diagnosticId: string;
  abandoned: AbortSignal;
}

export type ExtensionRouteResult =
  | { kind: "aborted" }
  | { kind: "no_text"; language?: string }
  // The native side's hit in the blocks, applied as a native answer.
  | { kind: "answer"; answer: CursorCaptureAnswer }
  // The text alone: the reading gave no usable places.
  | { kind: "text"; text: string };

// A failure of the road: the lookup turns it into its provider error.
export class ExtensionRouteFailure extends Error {
  constructor(
    readonly reason: string,
    readonly failureStage: string,
    readonly failureCode: string,
    readonly diagnostic: string,
  ) {
    super(diagnostic);
    this.name = "ExtensionRouteFailure";
  }
}

const networkCodes = new Set([
  "EAI_AGAIN",
  "ECONNREFUSED",
  "ECONNRESET",
  "EHOSTUNREACH",
  "ENETUNREACH",
  "ENOTFOUND",
  "ERR_NETWORK",
  "ETIMEDOUT",
]);
const contractMismatchCode = "extension_output_contract_mismatch";
const captureFailureReasons = new Set([
  "not_granted",
  "provider_unavailable",
  "protected_content",
  "no_frame",
  "timed_out",
  "network_failed",
  "invalid_ocr_output",
  "provider_failed",
  "invalid_rectangle",
]);
const regionStages = new Set([
  "capability",
  "desktop_context",
  "highlight_exclusion",
  "monitor_enumeration",
  "monitor_geometry",
  "frame_capture",
  "crop",
  "ocr_engine",
  "projection",
  "artifact_write",
  "platform",
  "ipc",
]);

// The letters OCR leaves that are no text: zero-width space, non-joiner and
// joiner, the byte-order mark, the word joiner and the soft hyphen.
const invisible = /\u200B|\u200C|\u200D|\uFEFF|\u2060|\u00AD/g;
export const cleanExtensionText = (text: string) => text.normalize("NFC").replace(invisible, "").trim();

const record = (value: unknown) =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

function recognitionFailure(error: unknown): ExtensionRouteFailure {
  const code = String(record(error).code ?? "")
    .trim()
    .toUpperCase();
  const message = error instanceof Error ? error.message : String(error);
  if (code === contractMismatchCode.toUpperCase())
    return new ExtensionRouteFailure("invalid_ocr_output", "ocr_engine", contractMismatchCode, message);
  if (networkCodes.has(code))
    return new ExtensionRouteFailure("network_failed", "ocr_engine", "cursor_extension_ocr_network_failed", message);
  return new ExtensionRouteFailure("provider_failed", "ocr_engine", "capture_provider_failed", message);
}

// The extension's blocks as the native side reads them.
const regionsOf = (blocks: unknown[]) =>
  blocks.map((block) => {
    const { text, bounds, confidence, textLocations } = record(block);
    return {
      text,
      bbox: bounds,
      ...(confidence !== undefined ? { confidence } : {}),
      ...(textLocations !== undefined ? { textLocations } : {}),
    };
  });

export async function readByExtension(
  host: ExtensionRouteHost,
  request: ExtensionRouteRequest,
): Promise<ExtensionRouteResult> {
  const { diagnosticId } = request;
  let raw: unknown;
  try {
    raw = await host.invoke("screenshotCursorRegion", {
      x: Math.round(request.cursor.x),
      y: Math.round(request.cursor.y),
      scope: request.scope,
      writingLayout: request.writingLayout,
      diagnosticId,
    });
  } catch (error) {
    throw new ExtensionRouteFailure("provider_failed", "ipc", "cursor_region_invoke_failed", String(error));
  }
  const answer = record(raw);
  const image = answer.image;
  const release = async () => {
    if (!isManagedImageHandle(image)) return;
    try {
      await host.invoke("releaseManagedImage", { handle: image });
      host.log.step("[ocr.capture.step]", { diagnosticId, stage: "artifact_cleanup", outcome: "success" });
    } catch (error) {
      host.log.degraded("[ocr.capture.degraded]", { diagnosticId, code: "temporary_image_delete_failed", error });
    }
  };
  // An image that came after the lookup was given up is only given back.
  if (request.abandoned.aborted) {
    await release();
    return { kind: "aborted" };
  }
  const malformed = (diagnostic: string) =>
    new ExtensionRouteFailure("provider_failed", "ipc", "invalid_cursor_region_response", diagnostic);
  if (answer.status === "failure") {
    const { reason, failureStage, failureCode, diagnostic } = answer;
    if (
      typeof reason !== "string" ||
      !captureFailureReasons.has(reason) ||
      typeof failureStage !== "string" ||
      !regionStages.has(failureStage) ||
      typeof failureCode !== "string" ||
      failureCode === ""
    )
      throw malformed("invalid cursor region response");
    const told = typeof diagnostic === "string" && diagnostic.trim() !== "" ? diagnostic : null;
    // Only a refusal or a missing capability may come without saying why.
    if (!told && reason !== "not_granted" && reason !== "provider_unavailable")
      throw malformed("operational capture failures must include a safe diagnostic reason");
    throw new ExtensionRouteFailure(reason, failureStage, failureCode, told ?? failureCode);
  }
  if (answer.status !== "success" || !isManagedImageHandle(image)) {
    await release();
    throw malformed("invalid cursor region response");
  }
  try {
    return await readImage(host, request, image, answer.projection);
  } finally {
    await release();
  }
}

async function readImage(
  host: ExtensionRouteHost,
  request: ExtensionRouteRequest,
  image: ManagedImageHandle,
  projection: unknown,
): Promise<ExtensionRouteResult> {
  const { diagnosticId, service } = request;
  host.log.step("[ocr.capture.step]", { diagnosticId, stage: "ocr_engine", provider: "extension", outcome: "started" });
  const started = host.now();
  let reading: ExtensionOcrReading;
  try {
    reading = await host.recognize(image, request.language, service);
  } catch (error) {
    throw recognitionFailure(error);
  }
  if (request.abandoned.aborted) return { kind: "aborted" };
  const text = cleanExtensionText(reading.text);
  host.log.step("[ocr.capture.step]", {
    diagnosticId,
    stage: "ocr_engine",
    provider: "extension",
    outcome: text === "" ? "no_text" : "success",
    durationMs: host.now() - started,
  });
  if (text === "") return { kind: "no_text", ...(reading.language ? { language: reading.language } : {}) };
  if (!request.geometryNeeded) return { kind: "text", text };
  const problem = await placeText(host, request, reading, image, projection);
  if ("answer" in problem) return { kind: "answer", answer: problem.answer };
  host.log.degraded("[ocr.capture.step]", {
    diagnosticId,
    stage: "projection",
    provider: "extension",
    outcome: "text_preserved_without_geometry",
    code: problem.code,
    diagnostic: problem.diagnostic,
  });
  return { kind: "text", text };
}

// The word's place among a spatial service's blocks, or why there is none.
async function placeText(
  host: ExtensionRouteHost,
  request: ExtensionRouteRequest,
  reading: ExtensionOcrReading,
  image: ManagedImageHandle,
  projection: unknown,
): Promise<{ answer: CursorCaptureAnswer } | { code: string; diagnostic: string }> {
  if (request.service.resultLayout !== "spatial-text")
    return {
      code: "cursor_extension_geometry_unsupported",
      diagnostic: "the selected OCR service returned text without spatial geometry support",
    };
  if (!reading.blocks || reading.blocks.length === 0)
    return {
      code: "cursor_extension_geometry_missing",
      diagnostic: "spatial OCR returned non-empty text without spatial blocks",
    };
  if (projection === undefined || projection === null)
    return {
      code: "cursor_extension_geometry_missing",
      diagnostic: "spatial OCR capture did not include the original-image projection",
    };
  let raw: unknown;
  try {
    raw = await host.invoke("finalizeCursorRegionOcr", {
      projection,
      image,
      regions: regionsOf(reading.blocks),
      recognitionLocale: reading.language ?? (request.language === "auto" ? null : request.language),
      scope: request.scope,
      cjkLatinSpace: host.cjkLatinSpace(),
      diagnosticId: request.diagnosticId,
    });
  } catch (error) {
    return { code: "cursor_extension_geometry_finalization_failed", diagnostic: String(error) };
  }
  const answer = readCursorCaptureAnswer(raw);
  if (answer?.status === "success") return { answer };
  if (answer?.status === "failure") return { code: "cursor_extension_geometry_invalid", diagnostic: answer.diagnostic };
  return {
    code: "cursor_extension_geometry_unavailable",
    diagnostic: `extension OCR geometry finalization returned ${answer?.status ?? "an unreadable answer"}`,
  };
}
