// What the OCR window shows: the text read under the pointer, handed over
// by the window that had it, and whether the window is pinned.
import { create } from "zustand";

export interface RecognizedText {
  key: string;
  text: string;
}

interface OcrWindowState {
  recognized: RecognizedText | null;
  pinned: boolean;
  // What the text field holds now, the user's edits included; null before any.
  typed: string | null;
}

export const useOcrWindow = create<OcrWindowState>(() => ({ recognized: null, pinned: false, typed: null }));

// {id, text}: the same id twice is one hand-over.
export function acceptRecognizedText(args: unknown): { accepted: boolean } {
  const fragment = (args ?? {}) as Record<string, unknown>;
  const text = typeof fragment.text === "string" ? fragment.text : "";
  if (text.trim() === "") return { accepted: false };
  const key = typeof fragment.id === "string" && fragment.id !== "" ? fragment.id : crypto.randomUUID();
  if (useOcrWindow.getState().recognized?.key !== key) useOcrWindow.setState({ recognized: { key, text } });
  return { accepted: true };
}
