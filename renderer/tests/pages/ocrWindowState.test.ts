// The text read under the pointer travels from the panel to the OCR window;
// the panel knows which of its texts came from there.
import { describe, expect, it } from "vitest";
import { acceptRecognizedText, useOcrWindow } from "../../src/pages/ocr/ocrWindowState";
import { acceptCapturedFragment, usePanel } from "../../src/pages/translation/translationPanelState";

describe("the OCR window's text", () => {
  it("takes a non-blank text once per id", () => {
    const cases: Array<{ args: unknown; accepted: boolean; text: string | null }> = [
      { args: { id: "a", text: "brown" }, accepted: true, text: "brown" },
      { args: { id: "a", text: "brown again" }, accepted: true, text: "brown" },
      { args: { id: "b", text: "   " }, accepted: false, text: "brown" },
      { args: { id: "b", text: 7 }, accepted: false, text: "brown" },
      { args: { id: "b", text: "quick" }, accepted: true, text: "quick" },
    ];
    useOcrWindow.setState({ recognized: null });
    for (const c of cases) {
      expect(acceptRecognizedText(c.args)).toEqual({ accepted: c.accepted });
      expect(useOcrWindow.getState().recognized?.text ?? null).toBe(c.text);
    }
  });

  it("marks the panel's text read under the pointer, and only that", () => {
    acceptCapturedFragment({ id: "w1", text: "brown", source: "cursor-lookup" });
    expect(usePanel.getState().captured).toEqual({ key: "w1", text: "brown", fromCursorLookup: true });
    acceptCapturedFragment({ id: "s1", text: "a selection" });
    expect(usePanel.getState().captured).toEqual({ key: "s1", text: "a selection" });
  });
});
