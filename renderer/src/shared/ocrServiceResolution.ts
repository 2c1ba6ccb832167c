// Which OCR service reads a picture, and in which recognition mode: the
// requested service (else the default, the first), and the requested
// language among its modes (else "auto"). The services are the system's own
// engine and the OCR capabilities of the user's extensions.
import type { RecognitionFailure } from "./recognitionFailure";

export const nativeOcrServiceId = "native";
export const ocrDefaultSetKey = "ocr.defaultSet";

// The user's OCR service, as the OCR window's service list stores it: the
// OCR default set leads with it.
export function ocrDefaultSetOf(serviceId: string): Record<string, unknown> {
  return { capability: "ocr", strategy: "primary", members: [{ capabilityInstanceRefKey: serviceId, enabled: true }] };
}
export const autoRecognitionMode = "auto";

export interface RecognitionMode {
  value: string;
  label: string;
}

export interface OcrService {
  id: string;
  source: "native" | "extension";
  // As the user's lists show it; the system's engine has none of its own.
  name?: string;
  modes: RecognitionMode[];
  // An extension's declared result: text alone, or text blocks with their places.
  resultLayout?: "plain-text" | "spatial-text";
}

export interface OcrResolutionRequest {
  serviceId?: string | null;
  lang?: string | null;
}

export type OcrResolution =
  | { ok: true; service: OcrService; mode: RecognitionMode; warnings: string[] }
  | { ok: false; failure: RecognitionFailure; serviceId: string | null };

// native_ocr_supported_languages answers {languages: [{code, label}], ...}.
export function nativeOcrService(answer: unknown): OcrService {
  const list = (answer as { languages?: unknown } | null)?.languages;
  const modes: RecognitionMode[] = [{ value: autoRecognitionMode, label: autoRecognitionMode }];
  for (const entry of Array.isArray(list) ? list : []) {
    const { code, label } = (entry ?? {}) as Record<string, unknown>;
    if (typeof code !== "string" || code === "" || modes.some((mode) => mode.value === code)) continue;
    modes.push({ value: code, label: typeof label === "string" && label !== "" ? label : code });
  }
  return { id: nativeOcrServiceId, source: "native", modes };
}

const primary = (tag: string) => tag.toLowerCase().split("-")[0] ?? "";

export function resolveOcrService(services: readonly OcrService[], request: OcrResolutionRequest): OcrResolution {
  const requestedId = request.serviceId?.trim() || null;
  const service = requestedId ? services.find((entry) => entry.id === requestedId) : services[0];
  if (!service)
    return {
      ok: false,
      serviceId: requestedId,
      failure: requestedId ? { kind: "no_service", message: `service=${requestedId}` } : { kind: "no_service" },
    };
  const lang = request.lang?.trim() || autoRecognitionMode;
  const warnings: string[] = [];
  let mode = service.modes.find((entry) => entry.value.toLowerCase() === lang.toLowerCase());
  // "auto" on a service that has no such mode: its own default, listed first.
  if (!mode && lang === autoRecognitionMode) mode = service.modes[0];
  if (!mode) {
    // "en" finds "en-US": the same language, written as the engine names it.
    mode = service.modes.find((entry) => entry.value !== autoRecognitionMode && primary(entry.value) === primary(lang));
    if (mode) warnings.push(`recognition mode ${lang} read as ${mode.value}`);
  }
  if (!mode) return { ok: false, serviceId: service.id, failure: { kind: "mode_unavailable", lang } };
  return { ok: true, service, mode, warnings };
}
