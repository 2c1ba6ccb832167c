// The steps a person's workflow is made of: read the text of a screen area,
// translate the text it carries into a language, let the person check and
// change it, copy it to the clipboard. Each takes the text the step before it
// gave (the run's own text for the first) and gives a text on.
import { failureKindKeys, failureKindOf, KindedError } from "../../core/failureKinds";
import { t } from "../../core/i18n/textCatalogue";
import { recognitionNotice } from "../../shared/recognitionFailure";
import {
  askTextStepId,
  captureRegionStepId,
  copyStepId,
  defaultServiceChoice,
  readScreenStepId,
  translateStepId,
} from "../../shared/userWorkflows";
import {
  ocrDisabledKey,
  type ScreenImageAnswer,
  type ScreenTextAnswer,
  ScreenTextError,
} from "../screenshotOcr/screenTextCapture";
import { imageArtifactScopeOf, type WorkflowExecutable, type WorkflowNodeContext } from "./workflowEngine";

// A step's failure in the person's words: a catalogue key or a service's own message.
export class StepFailure extends Error {
  constructor(readonly shownText: string) {
    super(shownText);
    this.name = "StepFailure";
  }
}

export const noTextKey = "workflows.run.noText";
export const askTextMessageKey = "workflows.ask.message";

export interface TranslateStepRequest {
  readonly text: string;
  readonly targetLang: string;
  readonly service: string;
  readonly signal: AbortSignal;
}

export interface UserStepDeps {
  // The translation, or a StepFailure / KindedError that says why there is none.
  translate(request: TranslateStepRequest): Promise<string>;
  writeClipboard(text: string): Promise<void>;
  // The screenshot overlay for the person's box, and the text read in it.
  captureScreenText(workflowSource: { runId: string; stepPath: string }): Promise<ScreenTextAnswer>;
  // The screenshot overlay for the person's box, and its picture unread.
  captureScreenImage(): Promise<ScreenImageAnswer>;
  // Shows the person the prompt the run opened (the run waits on it).
  presentPrompt(runId: string): Promise<void>;
  defaultTargetLang(): string;
  isLanguageCode(code: unknown): code is string;
  // The raw cause of a failure the person reads in other words.
  logFailure(line: string, fields: Record<string, unknown>): void;
}

function inputText(context: WorkflowNodeContext): string {
  const value = context.input?.value;
  const text = typeof value === "string" ? value.trim() : "";
  if (text === "") throw new StepFailure(noTextKey);
  return text;
}

// What a step's record keeps as its error: a text the pages show in the
// person's language; anything else is logged and stored as its kind's text.
export function stepErrorText(deps: Pick<UserStepDeps, "logFailure">, executableId: string, error: unknown): string {
  if (error instanceof StepFailure) return error.shownText;
  if (error instanceof ScreenTextError) return screenTextErrorText(deps, executableId, error);
  const kind = failureKindOf(error);
  deps.logFailure("[workflow] a step failed", {
    executableId,
    kind,
    cause: error instanceof Error ? error.message : String(error),
  });
  return failureKindKeys[error instanceof KindedError ? error.kind : kind];
}

// A key where the words need no value of the moment, else the line in the
// person's language as the OCR window would say it.
function screenTextErrorText(
  deps: Pick<UserStepDeps, "logFailure">,
  executableId: string,
  error: ScreenTextError,
): string {
  deps.logFailure("[workflow] the screen text step failed", {
    executableId,
    kind: error.kind,
    reason: error.reason,
    cause: error.message,
  });
  if (error.kind === "disabled") return ocrDisabledKey;
  if (error.kind === "in-progress") return "ocr.error.captureInProgress";
  if (error.kind === "capture" || !error.recognition) return "ocr.screenshot.captureFailed";
  const notice = recognitionNotice(error.recognition);
  return Object.keys(notice.params).length === 0 ? notice.key : t(notice.key, notice.params);
}

export function userStepExecutables(deps: UserStepDeps): WorkflowExecutable[] {
  const readScreen: WorkflowExecutable = {
    id: readScreenStepId,
    label: "Read text from the screen",
    safeParamKeys: [],
    effectiveParams: () => ({}),
    errorText: (error) => stepErrorText(deps, readScreenStepId, error),
    async execute(context) {
      const answer = await deps.captureScreenText({ runId: context.runId, stepPath: context.stepPath });
      if (context.signal.aborted) return { outcome: "cancelled", reason: "aborted" };
      if (answer.kind === "cancelled") return { outcome: "cancelled", reason: "user_cancelled" };
      if (answer.kind === "no_result") throw new StepFailure("ocr.screenshot.noText");
      return { outcome: "output", output: { type: "text", value: answer.text } };
    },
  };
  const translate: WorkflowExecutable = {
    id: translateStepId,
    label: "Translate",
    safeParamKeys: ["targetLang", "service"],
    effectiveParams: (params) => ({
      targetLang: deps.isLanguageCode(params.targetLang) ? params.targetLang : deps.defaultTargetLang(),
      service: typeof params.service === "string" ? params.service : defaultServiceChoice,
    }),
    errorText: (error) => stepErrorText(deps, translateStepId, error),
    async execute(context) {
      const text = inputText(context);
      const translated = await deps.translate({
        text,
        targetLang: context.params.targetLang as string,
        service: context.params.service as string,
        signal: context.signal,
      });
      if (context.signal.aborted) return { outcome: "cancelled", reason: "aborted" };
      return { outcome: "output", output: { type: "text", value: translated } };
    },
  };
  const copy: WorkflowExecutable = {
    id: copyStepId,
    label: "Copy to the clipboard",
    safeParamKeys: [],
    effectiveParams: () => ({}),
    errorText: (error) => stepErrorText(deps, copyStepId, error),
    async execute(context) {
      const text = inputText(context);
      await deps.writeClipboard(text);
      return { outcome: "output", output: { type: "text", value: text } };
    },
  };
  const ask: WorkflowExecutable = {
    id: askTextStepId,
    label: "Let me check the text",
    safeParamKeys: [],
    effectiveParams: () => ({}),
    errorText: (error) => stepErrorText(deps, askTextStepId, error),
    async execute(context) {
      const text = inputText(context);
      const answered = context.prompt({ kind: "text", messageKey: askTextMessageKey, initialText: text });
      // Its end (an answer, a cancel) is read below, once the surface is up.
      void answered.catch(() => undefined);
      await deps.presentPrompt(context.runId).catch((error: unknown) =>
        deps.logFailure("[workflow] the prompt could not be shown", {
          executableId: askTextStepId,
          cause: error instanceof Error ? error.message : String(error),
        }),
      );
      const given = (await answered).trim();
      if (given === "") throw new StepFailure(noTextKey);
      return { outcome: "output", output: { type: "text", value: given } };
    },
  };
  const captureRegion: WorkflowExecutable = {
    id: captureRegionStepId,
    label: "Capture a screen region",
    safeParamKeys: [],
    effectiveParams: () => ({}),
    errorText: (error) => stepErrorText(deps, captureRegionStepId, error),
    async execute(context) {
      const answer = await deps.captureScreenImage();
      if (answer.kind === "cancelled") return { outcome: "cancelled", reason: "user_cancelled" };
      // Given back with the run that holds it, whatever becomes of the run.
      imageArtifactScopeOf(context.workflowState).register(answer.image);
      if (context.signal.aborted) return { outcome: "cancelled", reason: "aborted" };
      return { outcome: "output", output: { type: "image", value: answer.image, sourceKind: "screenshot" } };
    },
  };
  return [readScreen, translate, ask, copy, captureRegion];
}
