// A failed recognition, by kind, and the notice a person reads for it: the
// message from the text catalogue, the engine's own words only as details
// (shown in developer mode).
import type { TextKey } from "../core/i18n/en";
import type { DocumentationLinkId } from "./documentationLinks";

export const recognitionFailureKinds = [
  "conditions_failed",
  "engine_unavailable",
  "extension_error",
  "file_read_failed",
  "lang_pack_missing",
  "mode_unavailable",
  "no_service",
  "qr_detect_failed",
  "recognize_failed",
  "recognize_timeout",
] as const;
export type RecognitionFailureKind = (typeof recognitionFailureKinds)[number];

export interface RecognitionFailure {
  kind: RecognitionFailureKind;
  message?: string;
  lang?: string;
  timeoutMs?: number;
  diagnostic?: string;
  // An extension's own further words on its failure.
  details?: string;
}

export class RecognitionTimeoutError extends Error {
  constructor(readonly timeoutMs: number) {
    super(`OCR recognition timed out after ${timeoutMs}ms`);
    this.name = "RecognitionTimeoutError";
  }
}

const isKind = (value: unknown): value is RecognitionFailureKind =>
  typeof value === "string" && (recognitionFailureKinds as readonly string[]).includes(value);
const textOf = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

// What the engine's failures of these kinds say when it gave no words (an
// extension's failure without words says "OCR extension error" where it is read).
const defaultMessages: Partial<Record<RecognitionFailureKind, string>> = {
  engine_unavailable: "Native OCR engine unavailable",
  recognize_failed: "OCR recognize failed",
};

// The native engine rejects with {code, message?, lang?}; anything else thrown
// is an extension's error with its message.
export function recognitionFailureOf(error: unknown): RecognitionFailure {
  if (error instanceof RecognitionTimeoutError) return { kind: "recognize_timeout", timeoutMs: error.timeoutMs };
  if (typeof error === "object" && error !== null && !(error instanceof Error)) {
    const record = error as Record<string, unknown>;
    const kind = isKind(record.code) ? record.code : "extension_error";
    const failure: RecognitionFailure = { kind };
    const message = textOf(record.message) ?? defaultMessages[kind];
    if (message) failure.message = message;
    if (kind === "lang_pack_missing") failure.lang = textOf(record.lang) ?? "unknown";
    const diagnostic = textOf(record.diagnostic);
    if (diagnostic) failure.diagnostic = diagnostic;
    return failure;
  }
  const message = error instanceof Error ? error.message : textOf(error);
  const failure: RecognitionFailure = message ? { kind: "extension_error", message } : { kind: "extension_error" };
  const details = error instanceof Error ? textOf((error as { details?: unknown }).details) : undefined;
  if (details) failure.details = details;
  return failure;
}

export interface RecognitionNotice {
  key: TextKey;
  params: Record<string, string | number>;
  details: string[];
  // An extension's failure in its own words, shown as it gave them.
  asGiven?: { message: string; details: string[] };
  // Where the person reads how to mend it.
  help?: DocumentationLinkId;
}

// "HTTP 503: Service busy" keeps "HTTP 503" in the message and sends the rest,
// with any further lines, to the details.
function splitHttpStatus(message: string): { head: string; rest: string[] } {
  const [first = "", ...lines] = message.split("\n");
  const match = /^(HTTP \d{3}): (.*)$/.exec(first);
  if (!match) return { head: message, rest: [] };
  return { head: match[1] ?? first, rest: [match[2] ?? "", ...lines].filter((line) => line.trim() !== "") };
}

export function recognitionNotice(failure: RecognitionFailure): RecognitionNotice {
  const details: string[] = [];
  const add = (line: string | undefined) => {
    if (line && !details.includes(line)) details.push(line);
  };
  switch (failure.kind) {
    case "lang_pack_missing":
      // "auto" reads in the user profile's languages: none of them is installed.
      if (failure.lang === "auto")
        return { key: "ocr.error.langPackMissingSystem", params: {}, details, help: "windows-ocr-language-support" };
      return {
        key: "ocr.error.langPackMissing",
        params: { lang: failure.lang ?? "unknown" },
        details,
        help: "windows-ocr-language-support",
      };
    case "file_read_failed":
      return { key: "ocr.error.fileReadFailed", params: {}, details };
    case "engine_unavailable":
    case "no_service":
      add(failure.message);
      return { key: "ocr.error.noService", params: {}, details };
    case "mode_unavailable":
      return { key: "ocr.error.modeUnavailable", params: { lang: failure.lang ?? "unknown" }, details };
    case "conditions_failed":
      return { key: "ocr.error.conditionsFailed", params: {}, details };
    case "extension_error": {
      const given = (failure.details ?? "").split("\n").filter((line) => line.trim() !== "");
      if (!failure.message) return { key: "ocr.error.recognizeFailed", params: {}, details: given };
      const { head, rest } = splitHttpStatus(failure.message);
      for (const line of [head, ...rest, ...given]) add(line);
      return {
        key: "ocr.error.recognizeFailed",
        params: {},
        details,
        asGiven: { message: head, details: [...rest, ...given] },
      };
    }
    case "recognize_timeout":
      return {
        key: "ocr.error.recognizeTimeout",
        params: { seconds: Math.ceil((failure.timeoutMs ?? 0) / 1000) },
        details,
      };
    default: {
      const { head, rest } = splitHttpStatus(failure.message ?? "");
      add(head);
      for (const line of rest) add(line);
      add(failure.diagnostic);
      return { key: "ocr.error.recognizeFailed", params: {}, details };
    }
  }
}
