import { afterEach, describe, expect, it } from "vitest";
import { setUiLanguage, t } from "../../../src/core/i18n/textCatalogue";
import {
  executableDescriptionOf,
  executableLabelOf,
  executableParamsOf,
} from "../../../src/pages/workflows/builtInWorkflowLabels";

describe("the program's steps in the person's language", () => {
  afterEach(() => setUiLanguage("en"));

  it("names the cursor lookup step, tells what it does and lists the parameters it ran with", async () => {
    const step = {
      executableId: "app:ocr/cursor-capture",
      executableLabel: "Read the text under the pointer",
      effectiveParams: {
        scope: "sentence",
        showHighlight: false,
        highlightColor: "#00D5FF",
        service: "ext.vision:ocr",
        language: null,
      },
    };
    expect(executableLabelOf(t, step)).toBe("Read the text under the pointer");
    expect(executableDescriptionOf(t, step.executableId)).toBe(
      "Reads the word or sentence under the mouse pointer and hands it to the next step.",
    );
    // In the node's order; a parameter without a value is left out.
    expect(executableParamsOf(t, step)).toEqual([
      { label: "Read", value: "Sentence" },
      { label: "Highlight the text read", value: "Off" },
      { label: "Highlight colour", value: "#00D5FF" },
      { label: "OCR service", value: "ext.vision:ocr" },
    ]);
    expect(executableParamsOf(t, { ...step, effectiveParams: { language: "ja" } })).toEqual([
      { label: "Recognition language", value: "ja" },
    ]);
    // A person's own step keeps its stored label and shows no parameters of the program's.
    const own = {
      executableId: "app:text/translate",
      executableLabel: "Translate",
      effectiveParams: { targetLang: "fr" },
    };
    expect(executableParamsOf(t, own)).toEqual([]);
    expect(executableDescriptionOf(t, own.executableId)).toBeUndefined();
    await setUiLanguage("ja");
    expect(executableParamsOf(t, step)[0]).toEqual({ label: "読み取る範囲", value: t("panel.scope.sentence") });
    expect(executableLabelOf(t, { executableId: "app:screenCapture/capture", executableLabel: "x" })).toBe(
      "画面の領域をキャプチャ",
    );
  });
});
