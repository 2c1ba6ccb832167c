// A workflow started on the person's selection (its shortcut pressed, its
// button on the capsule clicked): it runs on the text selected in the
// application in front, and a notice tells the person what came of it (the
// result, why there is none, or that nothing was selected), since no window
// of the program need be open.
import { failureWords, shownFailureOf } from "../core/failureKinds";
import type { TextKey } from "../core/i18n/en";
import type { TranslateParams } from "../core/i18n/textCatalogue";
import type { PageWorkflowAnswer, PageWorkflowRun } from "./workflowRunner";

export type NoticeTone = "done" | "failed";

export interface WorkflowOnSelectionDeps {
  // The selected text, "" when there is none.
  readSelection(): Promise<string>;
  // The workflow's name, undefined when it is gone.
  labelOf(workflowId: string): string | undefined;
  // Whether its first step reads the screen, so that it needs no selection.
  startsFromScreen(workflowId: string): boolean;
  run(request: PageWorkflowRun): Promise<PageWorkflowAnswer>;
  notify(message: string, tone: NoticeTone): Promise<void>;
  t(key: TextKey, params?: TranslateParams): string;
  // A text that may be a catalogue key (a step's stored error) in the person's language.
  tKey(text: string): string;
  degraded(line: string, error: unknown): void;
}

// A notice is one line: a longer result is cut, the whole of it is in the run's record.
export const noticeResultChars = 80;
const cut = (text: string) => {
  const line = text.replace(/\s+/g, " ").trim();
  return line.length > noticeResultChars ? `${line.slice(0, noticeResultChars - 1)}…` : line;
};

export async function runWorkflowOnSelection(
  deps: WorkflowOnSelectionDeps,
  workflowId: string,
  trigger: NonNullable<PageWorkflowRun["trigger"]>,
): Promise<PageWorkflowAnswer | null> {
  const name = deps.labelOf(workflowId);
  if (name === undefined) return null;
  const fromScreen = deps.startsFromScreen(workflowId);
  const text = fromScreen ? "" : (await deps.readSelection()).trim();
  if (text === "" && !fromScreen) {
    await deps.notify(deps.t("workflows.shortcut.noSelection", { name }), "failed");
    return null;
  }
  let answer: PageWorkflowAnswer;
  try {
    answer = await deps.run({ workflowId, text, trigger });
  } catch (error) {
    deps.degraded(`[workflow] a run from the ${trigger} could not be made`, error);
    const { reason } = failureWords(shownFailureOf(error), deps.t, false);
    await deps.notify(deps.t("workflows.shortcut.failed", { name, cause: reason }), "failed");
    return null;
  }
  if (answer.status === "success")
    await deps.notify(
      answer.text.trim() === ""
        ? deps.t("workflows.shortcut.doneEmpty", { name })
        : deps.t("workflows.shortcut.done", { name, result: cut(answer.text) }),
      "done",
    );
  else if (answer.status === "failure")
    await deps.notify(deps.t("workflows.shortcut.failed", { name, cause: deps.tKey(answer.error) }), "failed");
  else if (answer.status === "busy") await deps.notify(deps.t("workflows.run.busy"), "failed");
  return answer;
}
