// The OCR capabilities of the user's enabled extension instances as OCR
// services beside the system's engine, the user's default among them first
// (`ocr.defaultSet`), and one recognition through such a capability: it runs
// in the extension's sandbox like a translation, and only the picture's
// bytes cross into it, never the managed image.
import type { CapabilityDeclaration, CapabilityTerminal } from "../../extensions/runtime/types";
import { parseDefaultSet } from "../../translation/defaultSets";
import type { OcrService, RecognitionMode } from "../../shared/ocrServiceResolution";

export interface ExtensionOcrSource {
  refKey: string;
  instanceId: string;
  extensionId: string;
  capabilityId: string;
  name: string;
  capability: CapabilityDeclaration;
}

// The capability's declared recognition modes, its default first; a
// capability that declares none reads in "auto".
export function extensionOcrService(source: ExtensionOcrSource, label: (text: string) => string): OcrService {
  const declared = source.capability.recognitionModes;
  const modes: RecognitionMode[] = [];
  for (const option of declared?.options ?? []) {
    if (typeof option?.value !== "string" || option.value === "" || modes.some((m) => m.value === option.value))
      continue;
    modes.push({ value: option.value, label: label(option.label) || option.value });
  }
  const first = modes.findIndex((mode) => mode.value === declared?.default);
  if (first > 0) modes.unshift(...modes.splice(first, 1));
  if (modes.length === 0) modes.push({ value: "auto", label: "auto" });
  const layout = source.capability.resultLayout;
  return {
    id: source.refKey,
    source: "extension",
    name: source.name,
    modes,
    ...(layout === "plain-text" || layout === "spatial-text" ? { resultLayout: layout } : {}),
  };
}

// The first enabled member of the OCR default set that is offered leads; the
// others keep their order (the system's engine first).
export function orderByDefaultSet(services: OcrService[], stored: unknown): OcrService[] {
  const set = parseDefaultSet(stored, "ocr");
  const chosen = set?.members.find(
    (member) => member.enabled && services.some((service) => service.id === member.capabilityInstanceRefKey),
  );
  if (!chosen) return services;
  const index = services.findIndex((service) => service.id === chosen.capabilityInstanceRefKey);
  return [services[index]!, ...services.filter((_, at) => at !== index)];
}

// A failed reading of an extension: its own message and details, as the
// recognition failure the OCR window shows.
export class ExtensionRecognitionError extends Error {
  constructor(
    message: string,
    readonly details: string | undefined,
    // The failure's code as the extension or its host gave it.
    readonly code?: string,
  ) {
    super(message);
    this.name = "ExtensionRecognitionError";
  }
}

const textOf = (value: unknown): string | undefined =>
  typeof value === "string" && value.trim() !== "" ? value : undefined;

export interface ExtensionReading {
  text: string;
  // A spatial capability's text blocks, in the input image's pixels.
  blocks?: unknown[];
  language?: string;
}

// The capability's answer as the text read (with a spatial capability's
// blocks); a failure or a cancel is the extension's error with its own words.
export function readingOfTerminal(terminal: CapabilityTerminal): ExtensionReading {
  if (terminal.kind === "success") {
    const value = terminal.value?.value as Record<string, unknown> | undefined;
    return {
      text: typeof value?.text === "string" ? value.text : "",
      ...(Array.isArray(value?.blocks) ? { blocks: value.blocks } : {}),
      ...(textOf(value?.language) ? { language: value!.language as string } : {}),
    };
  }
  if (terminal.kind === "failure") {
    const { message, details, code } = terminal.error;
    throw new ExtensionRecognitionError(textOf(message) ?? "OCR extension error", textOf(details), textOf(code));
  }
  throw new ExtensionRecognitionError(textOf(terminal.feedback?.message) ?? "OCR extension error", undefined);
}
