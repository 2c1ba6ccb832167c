import { Dialog } from "radix-ui";
import { formatDistanceToNow } from "date-fns";
import { enUS, ja, ko, zhCN, zhTW } from "date-fns/locale";
import { Eraser, Search, Trash2, X } from "lucide-react";
import { useDeferredValue, useEffect, useState } from "react";
import { toast } from "sonner";
import { getDb, isDbInitialized } from "../../core/db";
import type { TextKey } from "../../core/i18n/en";
import { useT, useUiLanguage } from "../../core/i18n/textCatalogue";
import { useHistoryViews } from "../../history/historyStore";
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
import { Card, PageHeading } from "../../ui/Card";
import { inputClass } from "../../ui/Field";

export const workflowPageSize = 50;
const dateLocales = { en: enUS, "zh-Hans": zhCN, "zh-Hant": zhTW, ja, ko } as const;

const toneClass: Record<WorkflowRunTone, string> = {
  progress: "bg-sky-100 text-sky-800",
  success: "bg-emerald-100 text-emerald-800",
  muted: "bg-slate-100 text-slate-600",
  error: "bg-red-100 text-red-800",
};

function StatusBadge(props: { status: string; tone: WorkflowRunTone }) {
  const t = useT();
  return (
    <span className={`inline-block shrink-0 rounded-full px-2 py-0.5 text-xs font-medium ${toneClass[props.tone]}`} data-field="workflow-status" data-status={props.status}>
      {t(`workflows.status.${props.status}` as TextKey)}
    </span>
  );
}

const toneOf = (status: string): WorkflowRunTone => (isWorkflowRunActive(status) ? "progress" : status === "success" ? "success" : status === "cancelled" ? "muted" : "error");

function snapshotText(snapshot: ValueSnapshot | null): string {
  if (!snapshot) return "";
  if (snapshot.value === undefined) return snapshot.safeSummary;
  return typeof snapshot.value === "string" ? snapshot.value : JSON.stringify(snapshot.value, null, 2);
}

function RunRow(props: { run: WorkflowRunRow; onOpen: () => void; onDelete: () => void }) {
  const t = useT();
  const language = useUiLanguage();
  const { run } = props;
  return (
    <li className="flex items-start gap-3 border-b border-line px-1 py-2.5 last:border-b-0" data-workflow-run={run.id}>
      <button type="button" className="min-w-0 flex-1 cursor-pointer border-0 bg-transparent p-0 text-left font-[inherit] text-ink" data-action="open-workflow-run" onClick={props.onOpen}>
        <div className="flex items-center gap-2">
          <span className="truncate font-medium" data-field="workflow-label">
            {run.workflowLabel}
          </span>
          <StatusBadge status={run.status} tone={toneOf(run.status)} />
        </div>
        <div className="truncate text-muted" data-field="workflow-summary">
          {getWorkflowRunTopLevelSummary(run) ?? ""}
        </div>
        <div className="mt-0.5 text-xs text-muted">{formatDistanceToNow(new Date(run.startedAtMs), { addSuffix: true, locale: dateLocales[language] })}</div>
      </button>
      {!isWorkflowRunActive(run.status) && (
        <Button variant="danger" className="px-2 py-1" aria-label={t("workflows.delete")} title={t("workflows.delete")} data-action="delete-workflow-run" onClick={props.onDelete}>
          <Trash2 className="size-4" aria-hidden="true" />
        </Button>
      )}
    </li>
  );
}

function RunDetail(props: { detail: WorkflowRunDetail | null; onClose: () => void; onDelete: (runId: string) => void }) {
  const t = useT();
  const detail = props.detail;
  const view = detail ? getWorkflowRunHistoryView(detail, false) : null;
  return (
    <Dialog.Root open={detail !== null} onOpenChange={(open) => !open && props.onClose()}>
      <Dialog.Portal container={document.getElementById("application-overlay-root") ?? undefined}>
        <Dialog.Overlay className="fixed inset-0 bg-slate-900/30" />
        <Dialog.Content className="fixed top-1/2 left-1/2 flex max-h-[80vh] w-[600px] max-w-[90vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 overflow-auto rounded-xl bg-white p-5 font-sans text-sm text-ink shadow-xl" data-workflow-detail>
          {detail && view && (
            <>
              <div className="flex items-start justify-between gap-3">
                <div className="flex items-center gap-2">
                  <Dialog.Title className="m-0 text-base font-semibold break-words">{view.title}</Dialog.Title>
                  <StatusBadge status={detail.run.status} tone={view.tone} />
                </div>
                <Dialog.Close asChild>
                  <Button variant="quiet" className="px-2 py-1" aria-label={t("workflows.close")}>
                    <X className="size-4" aria-hidden="true" />
                  </Button>
                </Dialog.Close>
              </div>
              <Dialog.Description className="m-0 text-xs text-muted">{new Date(detail.run.startedAtMs).toLocaleString()}</Dialog.Description>
              {detail.run.completeness === "truncated" && <p className="m-0 text-xs text-muted">{t("workflows.truncated")}</p>}
              {[
                { label: t("workflows.input"), text: snapshotText(detail.run.input) },
                { label: t("workflows.output"), text: snapshotText(detail.run.output) },
                { label: t("workflows.error"), text: detail.run.errorText ?? "" },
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
                          <span>{step.executableLabel}</span>
                          <StatusBadge status={step.status} tone={toneOf(step.status)} />
                          {step.durationMs !== null && <span className="text-xs text-muted">{step.durationMs} ms</span>}
                        </div>
                        {step.errorText && <div className="text-xs text-bad">{step.errorText}</div>}
                      </li>
                    ))}
                  </ol>
                )}
              </div>
              {!isWorkflowRunActive(detail.run.status) && (
                <div className="flex">
                  <Button variant="danger" className="ml-auto" data-action="delete-workflow-detail" onClick={() => props.onDelete(detail.run.id)}>
                    <Trash2 className="size-4" aria-hidden="true" />
                    {t("workflows.delete")}
                  </Button>
                </div>
              )}
            </>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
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

  useEffect(() => {
    if (!isDbInitialized()) return;
    let live = true;
    const db = getDb();
    const filters = { query: deferredQuery, status: status || undefined, workflowId: workflowId || undefined };
    void Promise.all([listWorkflowRuns(db, { ...filters, limit }), getWorkflowRunTotal(db, filters), getClearableWorkflowRunCount(db)]).then(
      ([runs, total, clearable]) => live && setPage({ runs, total, clearable }),
      (error: unknown) => toast.error(String(error)),
    );
    void listWorkflowRunFilterOptions(db).then((next) => live && setWorkflows(next), () => {});
    return () => {
      live = false;
    };
  }, [deferredQuery, status, workflowId, limit, revision, changes]);

  const open = async (runId: string) => {
    try {
      setOpened(await getWorkflowRunDetail(getDb(), runId));
    } catch (error) {
      toast.error(String(error instanceof Error ? error.message : error));
    }
  };
  const remove = async (runId: string) => {
    try {
      await deleteWorkflowRun(mainArtifactContext(), runId);
      setOpened(null);
      setChanges((n) => n + 1);
      toast.success(t("workflows.deleted"));
    } catch (error) {
      toast.error(t("workflows.deleteFailed", { message: error instanceof Error ? error.message : String(error) }));
    }
  };
  const clearFinished = async () => {
    try {
      const count = await clearCompletedWorkflowHistory(mainArtifactContext());
      setChanges((n) => n + 1);
      toast.success(t("workflows.cleared", { count }));
    } catch (error) {
      toast.error(t("workflows.deleteFailed", { message: error instanceof Error ? error.message : String(error) }));
    }
  };

  const filtered = deferredQuery.trim() !== "" || status !== "" || workflowId !== "";
  return (
    <div data-page-section="workflows">
      <PageHeading title={t("workflows.title")} lead={t("workflows.lead")} />
      <Card label="Workflow runs" className="max-w-[880px]">
        <div className="mb-3 flex flex-wrap items-center gap-2">
          <div className="relative min-w-[200px] flex-1">
            <Search className="pointer-events-none absolute top-1/2 left-2 size-4 -translate-y-1/2 text-muted" aria-hidden="true" />
            <input name="workflowSearch" type="search" className={`${inputClass} w-full pl-8`} placeholder={t("workflows.search")} aria-label={t("workflows.search")} value={query} onChange={(event) => setQuery(event.target.value)} />
          </div>
          <select name="workflowStatus" className={inputClass} aria-label={t("workflows.filterStatus")} value={status} onChange={(event) => setStatus(event.target.value)}>
            <option value="">{t("workflows.allStatuses")}</option>
            {workflowRunStatuses.map((value) => (
              <option key={value} value={value}>
                {t(`workflows.status.${value}` as TextKey)}
              </option>
            ))}
          </select>
          <select name="workflowId" className={inputClass} aria-label={t("workflows.filterWorkflow")} value={workflowId} onChange={(event) => setWorkflowId(event.target.value)}>
            <option value="">{t("workflows.allWorkflows")}</option>
            {workflows.map((entry) => (
              <option key={entry.workflowId} value={entry.workflowId}>
                {entry.workflowLabel}
              </option>
            ))}
          </select>
          {page && (
            <span className="text-xs text-muted" data-field="workflow-total">
              {t("workflows.count", { count: page.total })}
            </span>
          )}
          {page && page.clearable > 0 && (
            <Button variant="secondary" data-action="clear-finished-workflow-runs" onClick={() => void clearFinished()}>
              <Eraser className="size-4" aria-hidden="true" />
              {t("workflows.clearFinished", { count: page.clearable })}
            </Button>
          )}
        </div>
        {page && page.runs.length === 0 ? (
          <p className="m-0 py-6 text-center text-muted" data-field="workflow-empty">
            {filtered ? t("workflows.empty") : t("workflows.none")}
          </p>
        ) : (
          <ul className="m-0 list-none p-0" data-field="workflow-list">
            {page?.runs.map((run) => <RunRow key={run.id} run={run} onOpen={() => void open(run.id)} onDelete={() => void remove(run.id)} />)}
          </ul>
        )}
        {page && page.runs.length < page.total && (
          <div className="mt-3 flex justify-center">
            <Button variant="secondary" data-action="workflow-more" onClick={() => setLimit((shown) => shown + workflowPageSize)}>
              {t("workflows.loadMore")}
            </Button>
          </div>
        )}
      </Card>
      <RunDetail detail={opened} onClose={() => setOpened(null)} onDelete={(runId) => void remove(runId)} />
    </div>
  );
}

export default WorkflowHistoryPage;
