import { Dialog } from "radix-ui";
import { Pencil, Play, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { showFailureNotice } from "../../core/failureNotice";
import { useT } from "../../core/i18n/textCatalogue";
import { textGap } from "../../core/i18n/displayFormats";
import { readSetting } from "../../core/settingsSchema";
import { settingsStore } from "../../core/stores";
import { whenMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import { destinationSections, useNavigation } from "../../shared/navigationStore";
import { dropWorkflowLeftovers } from "../../shared/workflowLeftovers";
import { readWorkflowShortcuts, shortcutBindingsKey } from "../../shared/shortcutBindings";
import {
  isUserStepId,
  translateStepId,
  type UserStepId,
  type UserWorkflow,
  type UserWorkflowDraft,
  userWorkflowStore,
  userWorkflowsKey,
} from "../../shared/userWorkflows";
import { useStoredWorkflows } from "../../shared/storedWorkflows";
import { trackAnalyticsEvent } from "../../observability/analyticsBus";
import type { TextKey } from "../../core/i18n/en";
import { type TranslatorService, translatorServices } from "../translate/translateRunner";
import { Button } from "../../ui/Button";
import { Card, PageHeading } from "../../ui/Card";
import { ItemDialog, ListRow } from "../../ui/FilteredList";
import { WorkflowCreateMenu } from "./WorkflowCreateMenu";
import { WorkflowEditor } from "./WorkflowEditor";
import { WorkflowRunDialog } from "./WorkflowRunDialog";
import { draftOf, type Starter, starterDraft, starterKeys, stepKeys } from "./workflowDrafts";

const store = userWorkflowStore({
  read: () => settingsStore.get(userWorkflowsKey),
  write: (entries) => settingsStore.set(userWorkflowsKey, entries),
  newId: () => crypto.randomUUID(),
  now: Date.now,
  knownStep: isUserStepId,
});

// The translation services a step can name, once the extension runtime is up.
function useServices(): TranslatorService[] {
  const [services, setServices] = useState<TranslatorService[]>(() => translatorServices());
  useEffect(() => {
    let live = true;
    void whenMainExtensionRuntime().then((started) =>
      started?.bootstrap.finally(() => live && setServices(translatorServices())),
    );
    return () => {
      live = false;
    };
  }, []);
  return services;
}

function stepSummary(
  t: (key: TextKey, params?: Record<string, string | number>) => string,
  step: UserWorkflow["steps"][number],
  services: readonly TranslatorService[],
): string {
  if (!isUserStepId(step.executableId)) return t("workflows.step.unknown");
  if (step.executableId !== translateStepId) return t(stepKeys[step.executableId as UserStepId]);
  const language = t(`lang.${String(step.params.targetLang)}` as TextKey);
  const service = services.find((entry) => entry.refKey === step.params.service)?.name;
  return service
    ? t("workflows.step.translateIntoWith", { language, service })
    : t("workflows.step.translateInto", { language });
}

// The workflows' shortcuts as the setting has them now.
function useWorkflowShortcuts(workflowIds: readonly string[]): ReadonlyMap<string, string> {
  const [stored, setStored] = useState(() => settingsStore.get<unknown>(shortcutBindingsKey));
  useEffect(() => settingsStore.subscribe(shortcutBindingsKey, setStored), []);
  return readWorkflowShortcuts(stored, workflowIds);
}

type Editing = { mode: "create"; draft: UserWorkflowDraft } | { mode: "edit"; id: string; draft: UserWorkflowDraft };

// The person's own workflows: made from a starting point, changed, run on a text, deleted.
export function WorkflowSettings() {
  const t = useT();
  const workflows = useStoredWorkflows();
  const services = useServices();
  const shortcuts = useWorkflowShortcuts(workflows.map((workflow) => workflow.id));
  const [editing, setEditing] = useState<Editing | null>(null);
  const [running, setRunning] = useState<UserWorkflow | null>(null);
  const [deleting, setDeleting] = useState<UserWorkflow | null>(null);
  const defaultTargetLang = readSetting("translation.defaultTargetLang");

  const create = (starter: Starter) =>
    setEditing({
      mode: "create",
      draft: starterDraft(starter, defaultTargetLang, starter === "empty" ? "" : t(starterKeys[starter])),
    });
  const save = async (draft: UserWorkflowDraft): Promise<boolean> => {
    if (!editing) return false;
    try {
      if (editing.mode === "create") {
        const made = await store.create(draft);
        trackAnalyticsEvent("workflow_created", { step_count: made.steps.length });
        toast.success(t("workflows.created", { name: made.label }));
      } else {
        const changed = await store.update(editing.id, draft);
        trackAnalyticsEvent("workflow_edited", { step_count: changed.steps.length });
        toast.success(t("workflows.saved", { name: changed.label }));
      }
      setEditing(null);
      return true;
    } catch (error) {
      showFailureNotice("workflows.saveFailed", error, "[workflows] a workflow could not be stored");
      return false;
    }
  };
  const remove = async (workflow: UserWorkflow) => {
    try {
      if (await store.remove(workflow.id)) {
        await dropWorkflowLeftovers(settingsStore, workflow.id);
        trackAnalyticsEvent("workflow_deleted", { step_count: workflow.steps.length });
        toast.success(t("workflows.removed", { name: workflow.label }));
      }
      setDeleting(null);
    } catch (error) {
      showFailureNotice("workflows.removeFailed", error, "[workflows] a workflow could not be deleted");
    }
  };

  return (
    <div className="mb-8" data-page-section="workflow-settings">
      <PageHeading
        title={t("workflows.mine.title")}
        lead={t("workflows.mine.lead")}
        aside={<WorkflowCreateMenu onCreate={create} />}
      />
      <Card label={t("workflows.mine.title")} className="max-w-[880px]">
        {workflows.length === 0 ? (
          <p className="m-0 text-muted" data-field="no-workflows">
            {t("workflows.mine.none")}
          </p>
        ) : (
          <ul className="m-0 list-none p-0">
            {workflows.map((workflow) => (
              <ListRow
                key={workflow.id}
                rowAttribute={{ "data-user-workflow": workflow.id }}
                actions={
                  <>
                    <Button data-action="run-workflow" onClick={() => setRunning(workflow)}>
                      <Play className="size-4" aria-hidden="true" />
                      {t("workflows.run.action")}
                    </Button>
                    <Button
                      variant="quiet"
                      className="px-2"
                      aria-label={t("workflows.edit.action", { name: workflow.label })}
                      data-action="edit-workflow"
                      onClick={() => setEditing({ mode: "edit", id: workflow.id, draft: draftOf(workflow) })}
                    >
                      <Pencil className="size-4" aria-hidden="true" />
                    </Button>
                    <Button
                      variant="danger"
                      className="px-2"
                      aria-label={t("workflows.remove.action", { name: workflow.label })}
                      data-action="delete-workflow"
                      onClick={() => setDeleting(workflow)}
                    >
                      <Trash2 className="size-4" aria-hidden="true" />
                    </Button>
                  </>
                }
              >
                <div className="flex min-w-0 items-center gap-2">
                  <span className="truncate font-medium" data-field="user-workflow-label">
                    {workflow.label}
                  </span>
                  {shortcuts.has(workflow.id) && (
                    <kbd
                      className="shrink-0 rounded border border-line bg-page px-1.5 py-0.5 font-sans text-xs text-muted"
                      aria-label={t("workflows.shortcut.label", { shortcut: shortcuts.get(workflow.id)! })}
                      data-field="user-workflow-shortcut"
                    >
                      {shortcuts.get(workflow.id)}
                    </kbd>
                  )}
                </div>
                <div className="truncate text-[13px] text-muted" data-field="user-workflow-steps">
                  {workflow.steps.map((step) => stepSummary(t, step, services)).join(" → ")}
                </div>
              </ListRow>
            ))}
          </ul>
        )}
      </Card>
      {workflows.length > 0 && (
        <p className="m-0 mt-2 max-w-[880px] text-[13px] text-muted" data-field="workflow-start-hint">
          {t("workflows.mine.startHint")}
          {textGap(t("workflows.mine.startHint"))}
          {t("workflows.mine.startSettings")}
          {textGap(t("workflows.mine.startSettings"))}
          <SettingsLink action="open-workflow-start-settings" destination="shortcuts" label={t("settings.shortcuts")} />
          {" · "}
          <SettingsLink action="open-workflow-capsule-settings" destination="capsule" label={t("settings.capsule")} />
        </p>
      )}
      <WorkflowEditor
        mode={editing?.mode ?? null}
        draft={editing?.draft ?? { label: "", startInputHint: "", steps: [] }}
        services={services}
        defaultTargetLang={defaultTargetLang}
        onSave={save}
        onClose={() => setEditing(null)}
      />
      <WorkflowRunDialog workflow={running} onClose={() => setRunning(null)} />
      <ItemDialog
        open={deleting !== null}
        onClose={() => setDeleting(null)}
        contentAttribute={{ "data-workflow-delete": deleting?.id ?? "" }}
        widthClass="w-[420px]"
        closeLabel={t("workflows.close")}
        title={
          <Dialog.Title className="m-0 text-base font-semibold break-words">
            {t("workflows.remove.confirm", { name: deleting?.label ?? "" })}
          </Dialog.Title>
        }
      >
        <Dialog.Description className="m-0 text-[13px] text-muted">{t("workflows.remove.lead")}</Dialog.Description>
        <div className="flex justify-end gap-2">
          <Button variant="quiet" data-action="keep-workflow" onClick={() => setDeleting(null)}>
            {t("workflows.remove.keep")}
          </Button>
          <Button
            className="border-red-600 bg-red-600 hover:bg-red-700"
            data-action="confirm-delete-workflow"
            onClick={() => deleting && void remove(deleting)}
          >
            {t("workflows.remove.delete")}
          </Button>
        </div>
      </ItemDialog>
    </div>
  );
}

function SettingsLink(props: { action: string; destination: "shortcuts" | "capsule"; label: string }) {
  return (
    <button
      type="button"
      className="cursor-pointer border-0 bg-transparent p-0 font-[inherit] text-accent underline"
      data-action={props.action}
      onClick={() => {
        const target = destinationSections[props.destination]!;
        useNavigation.getState().open(target.section, target.subsection);
      }}
    >
      {props.label}
    </button>
  );
}
