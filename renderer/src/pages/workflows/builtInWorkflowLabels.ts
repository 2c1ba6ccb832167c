// The program's own workflows and steps are named in the user's language; a
// user's workflow keeps the label it was stored with.
import type { TextKey } from "../../core/i18n/en";

const workflowKeys: Record<string, TextKey> = {
  "app:cursor-lookup": "workflows.builtin.cursorLookup",
};

const executableKeys: Record<string, TextKey> = {
  "app:ocr/cursor-capture": "feature.app.ocr.cursorCapture",
  "app:translation/panel": "feature.app.translation.panel",
  "app:text/translate": "workflows.step.translate",
  "app:text/ask": "workflows.step.askText",
  "app:text/copy": "workflows.step.copy",
  "app:screenCapture/capture": "feature.app.screenCapture.capture",
};

// What a program's step does, told beside its name.
const executableDescriptionKeys: Record<string, TextKey> = {
  "app:ocr/cursor-capture": "feature.app.ocr.cursorCaptureDesc",
};

// A program's step's parameters, in the order it takes them, by their names in the catalogue.
const executableParamKeys: Record<string, ReadonlyArray<readonly [string, TextKey]>> = {
  "app:ocr/cursor-capture": [
    ["scope", "workflow.param.ocrCursorScope"],
    ["showHighlight", "workflow.param.ocrCursorShowHighlight"],
    ["highlightColor", "workflow.param.ocrCursorHighlightColor"],
    ["service", "workflow.param.ocrService"],
    ["language", "workflow.param.recognitionMode"],
  ],
};

type Translate = (key: TextKey) => string;

export const executableDescriptionOf = (t: Translate, executableId: string): string | undefined =>
  Object.hasOwn(executableDescriptionKeys, executableId) ? t(executableDescriptionKeys[executableId]!) : undefined;

const scopeKeys: Readonly<Record<string, TextKey>> = { word: "panel.scope.word", sentence: "panel.scope.sentence" };

// "Label: value" for each parameter a program's step ran with; a parameter
// without a value (no service chosen) is left out.
export function executableParamsOf(
  t: Translate,
  step: { executableId: string; effectiveParams: Readonly<Record<string, unknown>> },
): { label: string; value: string }[] {
  const keys = Object.hasOwn(executableParamKeys, step.executableId) ? executableParamKeys[step.executableId]! : [];
  return keys.flatMap(([name, key]) => {
    const value = step.effectiveParams[name];
    if (value === null || value === undefined || value === "") return [];
    const shown =
      typeof value === "boolean"
        ? t(value ? "workflows.param.on" : "workflows.param.off")
        : name === "scope" && typeof value === "string" && Object.hasOwn(scopeKeys, value)
          ? t(scopeKeys[value]!)
          : String(value);
    return [{ label: t(key), value: shown }];
  });
}

export const workflowLabelOf = (t: Translate, entry: { workflowId: string; workflowLabel: string }) =>
  Object.hasOwn(workflowKeys, entry.workflowId) ? t(workflowKeys[entry.workflowId]!) : entry.workflowLabel;

export const executableLabelOf = (t: Translate, step: { executableId: string; executableLabel: string }) =>
  Object.hasOwn(executableKeys, step.executableId) ? t(executableKeys[step.executableId]!) : step.executableLabel;
