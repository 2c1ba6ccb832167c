import { Dialog } from "radix-ui";
import { ArrowDown, ArrowUp, Plus, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import type { TextKey } from "../../core/i18n/en";
import { useT } from "../../core/i18n/textCatalogue";
import {
  type DraftProblem,
  defaultServiceChoice,
  draftProblems,
  isUserStepId,
  maxWorkflowLabelLength,
  maxWorkflowSteps,
  translateStepId,
  userStepIds,
  type UserStepId,
  type UserWorkflowDraft,
} from "../../shared/userWorkflows";
import type { TranslatorService } from "../translate/translateRunner";
import { LanguageSelect } from "../translate/translateParts";
import { Button } from "../../ui/Button";
import { Field, inputClass } from "../../ui/Field";
import { ItemDialog } from "../../ui/FilteredList";
import { type DraftStep, newStep, stepKeys } from "./workflowDrafts";

const problemKeys: Readonly<Record<DraftProblem, TextKey>> = {
  "no-label": "workflows.problem.noLabel",
  "label-too-long": "workflows.problem.labelTooLong",
  "no-steps": "workflows.problem.noSteps",
  "too-many-steps": "workflows.problem.tooManySteps",
  "unknown-step": "workflows.problem.unknownStep",
};

function StepEditor(props: {
  index: number;
  count: number;
  step: DraftStep;
  services: readonly TranslatorService[];
  onChange: (step: DraftStep) => void;
  onMove: (by: -1 | 1) => void;
  onRemove: () => void;
}) {
  const t = useT();
  const { step, index } = props;
  const known = isUserStepId(step.executableId);
  const service = typeof step.params.service === "string" ? step.params.service : defaultServiceChoice;
  const serviceKnown = service === defaultServiceChoice || props.services.some((entry) => entry.refKey === service);
  return (
    <li
      className="flex flex-col gap-2 rounded-lg border border-line p-3"
      data-workflow-step={index + 1}
      data-executable={step.executableId}
    >
      <div className="flex items-center gap-2">
        <span className="font-medium">
          {t("workflows.step.numbered", {
            number: index + 1,
            name: known ? t(stepKeys[step.executableId as UserStepId]) : t("workflows.step.unknown"),
          })}
        </span>
        <span className="flex-1" />
        <Button
          variant="quiet"
          className="px-1.5 py-1"
          aria-label={t("workflows.step.moveUp")}
          data-action="move-step-up"
          disabled={index === 0}
          onClick={() => props.onMove(-1)}
        >
          <ArrowUp className="size-4" aria-hidden="true" />
        </Button>
        <Button
          variant="quiet"
          className="px-1.5 py-1"
          aria-label={t("workflows.step.moveDown")}
          data-action="move-step-down"
          disabled={index === props.count - 1}
          onClick={() => props.onMove(1)}
        >
          <ArrowDown className="size-4" aria-hidden="true" />
        </Button>
        <Button
          variant="danger"
          className="px-1.5 py-1"
          aria-label={t("workflows.step.remove")}
          data-action="remove-step"
          onClick={props.onRemove}
        >
          <Trash2 className="size-4" aria-hidden="true" />
        </Button>
      </div>
      {step.executableId === translateStepId && (
        <div className="flex flex-wrap items-end gap-3">
          <LanguageSelect
            name={`targetLang-${index + 1}`}
            label={t("workflows.step.into")}
            value={typeof step.params.targetLang === "string" ? step.params.targetLang : "en"}
            onChange={(code) => props.onChange({ ...step, params: { ...step.params, targetLang: code } })}
          />
          <Field label={t("translate.service")} className="min-w-48 flex-1">
            <select
              name={`service-${index + 1}`}
              className={inputClass}
              value={service}
              onChange={(event) => props.onChange({ ...step, params: { ...step.params, service: event.target.value } })}
            >
              <option value={defaultServiceChoice}>{t("translate.defaultServices")}</option>
              {!serviceKnown && <option value={service}>{t("workflows.step.serviceGone")}</option>}
              {props.services.map((entry) => (
                <option key={entry.refKey} value={entry.refKey}>
                  {entry.name}
                </option>
              ))}
            </select>
          </Field>
        </div>
      )}
    </li>
  );
}

// The editor of one workflow: its name, the hint for its text, its steps in order.
export function WorkflowEditor(props: {
  mode: "create" | "edit" | null;
  draft: UserWorkflowDraft;
  services: readonly TranslatorService[];
  defaultTargetLang: string;
  onSave: (draft: UserWorkflowDraft) => Promise<boolean>;
  onClose: () => void;
}) {
  const t = useT();
  const [draft, setDraft] = useState(props.draft);
  // Once a save was tried, what still stands in its way, as the person mends it.
  const [tried, setTried] = useState(false);
  const shownProblems = tried ? draftProblems(draft, isUserStepId) : [];
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    setDraft(props.draft);
    setTried(false);
  }, [props.draft]);
  const setSteps = (steps: DraftStep[]) => setDraft((current) => ({ ...current, steps }));
  const add = (executableId: UserStepId) => setSteps([...draft.steps, newStep(executableId, props.defaultTargetLang)]);
  const move = (index: number, by: -1 | 1) => {
    const steps = [...draft.steps];
    const [step] = steps.splice(index, 1);
    steps.splice(index + by, 0, step!);
    setSteps(steps);
  };
  const save = async (event: React.FormEvent) => {
    event.preventDefault();
    setTried(true);
    if (draftProblems(draft, isUserStepId).length > 0 || saving) return;
    setSaving(true);
    try {
      await props.onSave(draft);
    } finally {
      setSaving(false);
    }
  };
  return (
    <ItemDialog
      open={props.mode !== null}
      onClose={props.onClose}
      contentAttribute={{ "data-workflow-editor": props.mode ?? "" }}
      widthClass="w-[620px]"
      closeLabel={t("workflows.close")}
      title={
        <Dialog.Title className="m-0 text-base font-semibold">
          {t(props.mode === "edit" ? "workflows.edit.title" : "workflows.create.title")}
        </Dialog.Title>
      }
    >
      <Dialog.Description className="sr-only">{t("workflows.edit.lead")}</Dialog.Description>
      <form className="flex flex-col gap-3" onSubmit={(event) => void save(event)}>
        <Field label={t("workflows.edit.name")}>
          <input
            name="workflowName"
            className={inputClass}
            value={draft.label}
            maxLength={maxWorkflowLabelLength + 20}
            onChange={(event) => setDraft({ ...draft, label: event.target.value })}
          />
        </Field>
        <Field label={t("workflows.edit.hint")}>
          <input
            name="startInputHint"
            className={inputClass}
            value={draft.startInputHint}
            placeholder={t("workflows.edit.hintPlaceholder")}
            onChange={(event) => setDraft({ ...draft, startInputHint: event.target.value })}
          />
        </Field>
        <div className="flex flex-col gap-2">
          <span className="text-[13px] text-muted">{t("workflows.steps")}</span>
          {draft.steps.length === 0 && <p className="m-0 text-[13px] text-muted">{t("workflows.edit.noSteps")}</p>}
          <ol className="m-0 flex list-none flex-col gap-2 p-0">
            {draft.steps.map((step, index) => (
              <StepEditor
                // biome-ignore lint/suspicious/noArrayIndexKey: a step is its place in the list
                key={index}
                index={index}
                count={draft.steps.length}
                step={step}
                services={props.services}
                onChange={(next) => setSteps(draft.steps.map((existing, at) => (at === index ? next : existing)))}
                onMove={(by) => move(index, by)}
                onRemove={() => setSteps(draft.steps.filter((_, at) => at !== index))}
              />
            ))}
          </ol>
          <div className="flex flex-wrap gap-2">
            {userStepIds.map((id) => (
              <Button key={id} variant="secondary" data-action="add-step" data-executable={id} onClick={() => add(id)}>
                <Plus className="size-4" aria-hidden="true" />
                {t(stepKeys[id])}
              </Button>
            ))}
          </div>
        </div>
        {shownProblems.length > 0 && (
          <ul
            className="m-0 flex flex-col gap-0.5 pl-5 text-[13px] text-bad"
            role="alert"
            data-field="workflow-problems"
          >
            {shownProblems.map((problem) => (
              <li key={problem}>
                {t(problemKeys[problem], {
                  max: problem === "too-many-steps" ? maxWorkflowSteps : maxWorkflowLabelLength,
                })}
              </li>
            ))}
          </ul>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="quiet" data-action="cancel-workflow-edit" onClick={props.onClose}>
            {t("workflows.edit.cancel")}
          </Button>
          <Button type="submit" data-action="save-workflow" disabled={saving}>
            {t("workflows.edit.save")}
          </Button>
        </div>
      </form>
    </ItemDialog>
  );
}
