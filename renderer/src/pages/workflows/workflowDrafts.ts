// The starting points of a new workflow, and how a step reads in a list.
import type { TextKey } from "../../core/i18n/en";
import {
  askTextStepId,
  copyStepId,
  defaultServiceChoice,
  captureRegionStepId,
  readScreenStepId,
  translateStepId,
  type UserStepId,
  type UserWorkflow,
  type UserWorkflowDraft,
} from "../../shared/userWorkflows";

export type DraftStep = UserWorkflowDraft["steps"][number];

export const starters = ["translate", "translate-copy", "empty"] as const;
export type Starter = (typeof starters)[number];

export const starterKeys: Readonly<Record<Starter, TextKey>> = {
  translate: "workflows.create.translate",
  "translate-copy": "workflows.create.translateCopy",
  empty: "workflows.create.empty",
};

export const stepKeys: Readonly<Record<UserStepId, TextKey>> = {
  [readScreenStepId]: "workflows.step.readScreen",
  [translateStepId]: "workflows.step.translate",
  [askTextStepId]: "workflows.step.askText",
  [copyStepId]: "workflows.step.copy",
  [captureRegionStepId]: "feature.app.screenCapture.capture",
};

export function newStep(executableId: UserStepId, targetLang: string): DraftStep {
  return executableId === translateStepId
    ? { executableId, params: { targetLang, service: defaultServiceChoice } }
    : { executableId, params: {} };
}

// A starting point's draft, in the person's language.
export function starterDraft(starter: Starter, targetLang: string, label: string): UserWorkflowDraft {
  const steps =
    starter === "translate"
      ? [newStep(translateStepId, targetLang)]
      : starter === "translate-copy"
        ? [newStep(translateStepId, targetLang), newStep(copyStepId, targetLang)]
        : [];
  return { label, startInputHint: "", steps };
}

export const draftOf = (workflow: UserWorkflow): UserWorkflowDraft => ({
  label: workflow.label,
  startInputHint: workflow.startInputHint,
  steps: workflow.steps.map((step) => ({ executableId: step.executableId, params: step.params })),
});
