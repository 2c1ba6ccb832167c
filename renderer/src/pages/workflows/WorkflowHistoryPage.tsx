import { Dialog } from "radix-ui";
import { showFailureNotice } from "../../core/failureNotice";
import { Eraser, RotateCw, Trash2 } from "lucide-react";
import { useDeferredValue, useEffect, useState } from "react";
import { toast } from "sonner";
import { getDb, isDbInitialized } from "../../core/db";
import type { TextKey } from "../../core/i18n/en";
import { useTimeAgo } from "../../core/i18n/displayFormats";
import { tKey, useT, useUiLanguage } from "../../core/i18n/textCatalogue";
import { useHistoryViews } from "../../history/historyStore";
import { useNavigation } from "../../shared/navigationStore";
import { mainArtifactContext } from "../../history/mainHistory";
import { clearCompletedWorkflowHistory, deleteWorkflowRun } from "../../history/ocrWorkflowRetention";
import {
  getClearableWorkflowRunCount,
  getWorkflowRunDetail,
  getWorkflowRunHistoryView,
  getWorkflowRunTopLevelSummary,
  getWorkflowRunTotal,
  isWorkflowRunActive,
  listWorkflowRunFilterOptions,
  listWorkflowRuns,
  workflowRunStatuses,
  type ValueSnapshot,
  type WorkflowRunDetail,
  type WorkflowRunRow,
  type WorkflowRunTone,
} from "../../history/workflowRunHistory";
import { Button } from "../../ui/Button";
import { PageHeading } from "../../ui/Card";
import { FilteredList, ItemDialog, ListRow, RowDeleteButton } from "../../ui/FilteredList";
import {
  executableDescriptionOf,
  executableLabelOf,
  executableParamsOf,
  workflowLabelOf,
} from "./builtInWorkflowLabels";
import { useStoredWorkflows } from "../../shared/storedWorkflows";
import { WorkflowRunDialog } from "./WorkflowRunDialog";

export const workflowPageSize = 50;

const toneClass: Record<WorkflowRunTone, string> = {
  progress: "bg-sky-100 text-sky-800",
  success: "bg-emerald-100 text-emerald-800",
  muted: "bg-slate-100 text-slate-600",
  error: "bg-red-100 text-red-800",
};

function StatusBadge(props: { status: string; tone: WorkflowRunTone }) {
  const t = useT();
  return (
    <span
      className={`inline-block shrink-0 rounded-full px-2 py-0.5 text-xs font-medium ${toneClass[props.tone]}`}
      data-field="workflow-status"
      data-status={props.status}
    >
      {t(`workflows.status.${props.status}` as TextKey)}
    </span>
  );
}

const toneOf = (status: string): WorkflowRunTone =>
  isWorkflowRunActive(status)
    ? "progress"
    : status === "success"
      ? "success"
      : status === "cancelled"
        ? "muted"
        : "error";

function snapshotText(snapshot: ValueSnapshot | null): string {
  if (!snapshot) return "";
  if (snapshot.value === undefined) return snapshot.safeSummary;
  return typeof snapshot.value === "string" ? snapshot.value : JSON.stringify(snapshot.value, null, 2);
}

function RunRow(props: { run: WorkflowRunRow; onOpen: () => void; onDelete: () => void }) {
  const t = useT();
  const timeAgo = useTimeAgo();
  const { run } = props;
  return (
    <ListRow
      rowAttribute={{ "data-workflow-run": run.id }}
      openAction="open-workflow-run"
      onOpen={props.onOpen}
      actions={
        !isWorkflowRunActive(run.status) && (
          <RowDeleteButton label={t("workflows.delete")} action="delete-workflow-run" onDelete={props.onDelete} />
        )
      }
    >
      <div className="flex items-center gap-2">
        <span className="truncate font-medium" data-field="workflow-label">
          {workflowLabelOf(t, run)}
        </span>
        <StatusBadge status={run.status} tone={toneOf(run.status)} />
      </div>
      <div className="truncate text-muted" data-field="workflow-summary">
        {getWorkflowRunTopLevelSummary(run) ?? ""}
      </div>
      <div className="mt-0.5 text-xs text-muted">{timeAgo(new Date(run.startedAtMs))}</div>
    </ListRow>
  );
}

function RunDetail(props: {
  detail: WorkflowRunDetail | null;
  // Whether the run's workflow is still there to run again.
  workflowAvailable: boolean;
  onClose: () => void;
  onDelete: (runId: string) => void;
  onRunAgain: (detail: WorkflowRunDetail) => void;
}) {
  const t = useT();
  const language = useUiLanguage();
  const detail = props.detail;
  const view = detail ? getWorkflowRunHistoryView(detail, props.workflowAvailable) : null;
  return (
    <ItemDialog
      open={detail !== null && view !== null}
      onClose={props.onClose}
      contentAttribute={{ "data-workflow-detail": "" }}
      widthClass="w-[600px]"
      closeLabel={t("workflows.close")}
      title={
        detail &&
        view && (
          <div className="flex items-center gap-2">
            <Dialog.Title className="m-0 text-base font-semibold break-words">
              {workflowLabelOf(t, detail.run)}
            </Dialog.Title>
            <StatusBadge status={detail.run.status} tone={view.tone} />
          </div>
        )
      }
    >
      {detail && view && (
        <>
          <Dialog.Description className="m-0 text-xs text-muted">
            {new Date(detail.run.startedAtMs).toLocaleString(language)}
          </Dialog.Description>
          {detail.run.completeness === "truncated" && (
            <p className="m-0 text-xs text-muted">{t("workflows.truncated")}</p>
          )}
          {[
            { label: t("workflows.input"), text: snapshotText(detail.run.input) },
            { label: t("workflows.output"), text: snapshotText(detail.run.output) },
            { label: t("workflows.error"), text: tKey(detail.run.errorText ?? "") },
          ]
            .filter((part) => part.text !== "")
            .map((part) => (
              <div key={part.label} className="rounded-md border border-line bg-page p-2.5">
                <div className="mb-1 text-xs font-semibold text-muted">{part.label}</div>
                <div className="max-h-40 overflow-auto whitespace-pre-wrap break-words">{part.text}</div>
              </div>
            ))}
          <div>
            <div className="mb-1 text-xs font-semibold uppercase tracking-wide text-muted">{t("workflows.steps")}</div>
            {detail.steps.length === 0 ? (
              <p className="m-0 text-muted">{t("workflows.noSteps")}</p>
            ) : (
              <ol className="m-0 list-decimal pl-5" data-field="workflow-steps">
                {detail.steps.map((step) => (
                  <li key={step.id} className="py-1">
                    <div className="flex items-center gap-2">
                      <span title={executableDescriptionOf(t, step.executableId)}>{executableLabelOf(t, step)}</span>
                      <StatusBadge status={step.status} tone={toneOf(step.status)} />
                      {step.durationMs !== null && (
                        <span className="text-xs text-muted">{t("workflows.durationMs", { ms: step.durationMs })}</span>
                      )}
                    </div>
                    {executableParamsOf(t, step).length > 0 && (
                      <dl className="m-0 flex flex-wrap gap-x-3 text-xs text-muted" data-field="workflow-step-params">
                        {executableParamsOf(t, step).map((param) => (
                          <div key={param.label} className="flex gap-1">
                            <dt>{param.label}:</dt>
                            <dd className="m-0">{param.value}</dd>
                          </div>
                        ))}
                      </dl>
                    )}
                    {step.errorText && <div className="text-xs text-bad">{tKey(step.errorText)}</div>}
                  </li>
                ))}
              </ol>
            )}
          </div>
          {!isWorkflowRunActive(detail.run.status) && (
            <div className="flex gap-2">
              {view.actions.includes("rerun") && (
                <Button data-action="rerun-workflow-run" onClick={() => props.onRunAgain(detail)}>
                  <RotateCw className="size-4" aria-hidden="true" />
                  {t("workflows.run.again")}
                </Button>
              )}
              <Button
                variant="danger"
                className="ml-auto"
                data-action="delete-workflow-detail"
                onClick={() => props.onDelete(detail.run.id)}
              >
                <Trash2 className="size-4" aria-hidden="true" />
                {t("workflows.delete")}
              </Button>
            </div>
          )}
        </>
      )}
    </ItemDialog>
  );
}

// The runs the workflows left: newest first, searchable, filtered by status
// and workflow; a run opens with its steps, an ended one can be deleted.
export function WorkflowHistoryPage() {
  const t = useT();
  const revision = useHistoryViews((state) => state.revision);
  const [changes, setChanges] = useState(0);
  const [query, setQuery] = useState("");
  const deferredQuery = useDeferredValue(query);
  const [status, setStatus] = useState("");
  const [workflowId, setWorkflowId] = useState("");
  const [limit, setLimit] = useState(workflowPageSize);
  const [page, setPage] = useState<{ total: number; runs: WorkflowRunRow[]; clearable: number } | null>(null);
  const [workflows, setWorkflows] = useState<Array<{ workflowId: string; workflowLabel: string }>>([]);
  const [opened, setOpened] = useState<WorkflowRunDetail | null>(null);
  const stored = useStoredWorkflows();
  const [again, setAgain] = useState<{ workflowId: string; text: string; runId: string } | null>(null);
  const storedOf = (workflowId: string | undefined) => stored.find((workflow) => workflow.id === workflowId) ?? null;

  // biome-ignore lint/correctness/useExhaustiveDependencies: a new history revision or a deletion here reloads the list
  useEffect(() => {
    if (!isDbInitialized()) return;
    let live = true;
    const db = getDb();
    const filters = { query: deferredQuery, status: status || undefined, workflowId: workflowId || undefined };
    void Promise.all([
      listWorkflowRuns(db, { ...filters, limit }),
      getWorkflowRunTotal(db, filters),
      getClearableWorkflowRunCount(db),
    ]).then(
      ([runs, total, clearable]) => live && setPage({ runs, total, clearable }),
      (error: unknown) => showFailureNotice("workflows.loadFailed", error, "[workflows] run list load failed"),
    );
    void listWorkflowRunFilterOptions(db).then(
      (next) => live && setWorkflows(next),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [deferredQuery, status, workflowId, limit, revision, changes]);

  const open = async (runId: string) => {
    try {
      setOpened(await getWorkflowRunDetail(getDb(), runId));
    } catch (error) {
      showFailureNotice("workflows.openFailed", error, "[workflows] run detail load failed");
    }
  };
  // A run another window named (the record it came from) opens on arrival.
  const itemId = useNavigation((state) => (state.section === "workflows" ? state.itemId : undefined));
  // biome-ignore lint/correctness/useExhaustiveDependencies: opened once per request
  useEffect(() => {
    if (itemId === undefined || !isDbInitialized()) return;
    useNavigation.setState({ itemId: undefined });
    void open(itemId);
  }, [itemId]);
  const remove = async (runId: string) => {
    try {
      await deleteWorkflowRun(mainArtifactContext(), runId);
      setOpened(null);
      setChanges((n) => n + 1);
      toast.success(t("workflows.deleted"));
    } catch (error) {
      showFailureNotice("workflows.deleteFailed", error, "[workflows] run delete failed");
    }
  };
  const clearFinished = async () => {
    try {
      const count = await clearCompletedWorkflowHistory(mainArtifactContext());
      setChanges((n) => n + 1);
      toast.success(t("workflows.cleared", { count }));
    } catch (error) {
      showFailureNotice("workflows.deleteFailed", error, "[workflows] finished runs clear failed");
    }
  };

  const filtered = deferredQuery.trim() !== "" || status !== "" || workflowId !== "";
  return (
    <div data-page-section="workflows">
      <PageHeading title={t("workflows.title")} lead={t("workflows.lead")} />
      <FilteredList
        field="workflow"
        label={t("workflows.title")}
        search={{ name: "workflowSearch", label: t("workflows.search"), value: query, onChange: setQuery }}
        filters={[
          {
            name: "workflowStatus",
            label: t("workflows.filterStatus"),
            allLabel: t("workflows.allStatuses"),
            value: status,
            onChange: setStatus,
            options: workflowRunStatuses.map((value) => ({ value, label: t(`workflows.status.${value}` as TextKey) })),
          },
          {
            name: "workflowId",
            label: t("workflows.filterWorkflow"),
            allLabel: t("workflows.allWorkflows"),
            value: workflowId,
            onChange: setWorkflowId,
            options: workflows.map((entry) => ({ value: entry.workflowId, label: workflowLabelOf(t, entry) })),
          },
        ]}
        count={page ? t(page.total === 1 ? "workflows.countOne" : "workflows.count", { count: page.total }) : undefined}
        tools={
          page &&
          page.clearable > 0 && (
            <Button variant="secondary" data-action="clear-finished-workflow-runs" onClick={() => void clearFinished()}>
              <Eraser className="size-4" aria-hidden="true" />
              {t("workflows.clearFinished", { count: page.clearable })}
            </Button>
          )
        }
        empty={page && page.runs.length === 0 ? (filtered ? t("workflows.empty") : t("workflows.none")) : undefined}
        more={
          page && page.runs.length < page.total
            ? { label: t("workflows.loadMore"), onMore: () => setLimit((shown) => shown + workflowPageSize) }
            : undefined
        }
      >
        {page?.runs.map((run) => (
          <RunRow key={run.id} run={run} onOpen={() => void open(run.id)} onDelete={() => void remove(run.id)} />
        ))}
      </FilteredList>
      <RunDetail
        detail={opened}
        workflowAvailable={storedOf(opened?.run.workflowId) !== null}
        onClose={() => setOpened(null)}
        onDelete={(runId) => void remove(runId)}
        onRunAgain={(detail) => {
          setOpened(null);
          setAgain({ workflowId: detail.run.workflowId, text: snapshotText(detail.run.input), runId: detail.run.id });
        }}
      />
      <WorkflowRunDialog
        workflow={again ? storedOf(again.workflowId) : null}
        again={again ?? undefined}
        onClose={() => setAgain(null)}
      />
    </div>
  );
}

export default WorkflowHistoryPage;
