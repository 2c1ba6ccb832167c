// What the OCR window shows: the text read under the pointer, handed over
// by the window that had it, the road its text came by, and whether the
// window is pinned.
import { create } from "zustand";
import type { TextKey } from "../../core/i18n/en";

export interface RecognizedText {
  key: string;
  text: string;
}

// Where the text shown came from; each road has its own lead text.
export type OcrRoad = "pointer" | "screenshot" | "image" | "history";

interface OcrWindowState {
  recognized: RecognizedText | null;
  pinned: boolean;
  // What the text field holds now, the user's edits included; null before any.
  typed: string | null;
  road: OcrRoad | null;
}

export const useOcrWindow = create<OcrWindowState>(() => ({
  recognized: null,
  pinned: false,
  typed: null,
  road: null,
}));

const leadKeys: Record<OcrRoad | "none", TextKey> = {
  pointer: "ocr.lead.pointer",
  screenshot: "ocr.lead.screenshot",
  image: "ocr.lead.image",
  history: "ocr.lead.history",
  none: "ocr.lead.none",
};

export const ocrLeadKey = (road: OcrRoad | null): TextKey => leadKeys[road ?? "none"];

// {id, text}: the same id twice is one hand-over.
export function acceptRecognizedText(args: unknown, road: OcrRoad | null = "pointer"): { accepted: boolean } {
  const fragment = (args ?? {}) as Record<string, unknown>;
  const text = typeof fragment.text === "string" ? fragment.text : "";
  if (text.trim() === "") return { accepted: false };
  const key = typeof fragment.id === "string" && fragment.id !== "" ? fragment.id : crypto.randomUUID();
  if (useOcrWindow.getState().recognized?.key !== key) useOcrWindow.setState({ recognized: { key, text }, road });
  return { accepted: true };
}
