// Which OCR service reads a picture, and in which recognition mode: the
// requested service (else the default, the first), and the requested
// language among its modes (else "auto"). The system's own engine is the
// only service here: no extension recognises pictures yet.
import type { RecognitionFailure } from "./recognitionFailure";

export const nativeOcrServiceId = "native";
export const autoRecognitionMode = "auto";

export interface RecognitionMode {
  value: string;
  label: string;
}

export interface OcrService {
  id: string;
  source: "native" | "extension";
  modes: RecognitionMode[];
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
  if (!mode) {
    // "en" finds "en-US": the same language, written as the engine names it.
    mode = service.modes.find((entry) => entry.value !== autoRecognitionMode && primary(entry.value) === primary(lang));
    if (mode) warnings.push(`recognition mode ${lang} read as ${mode.value}`);
  }
  if (!mode) return { ok: false, serviceId: service.id, failure: { kind: "mode_unavailable", lang } };
  return { ok: true, service, mode, warnings };
}
