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

type Translate = (key: TextKey) => string;

export const workflowLabelOf = (t: Translate, entry: { workflowId: string; workflowLabel: string }) =>
  Object.hasOwn(workflowKeys, entry.workflowId) ? t(workflowKeys[entry.workflowId]!) : entry.workflowLabel;

export const executableLabelOf = (t: Translate, step: { executableId: string; executableLabel: string }) =>
  Object.hasOwn(executableKeys, step.executableId) ? t(executableKeys[step.executableId]!) : step.executableLabel;
