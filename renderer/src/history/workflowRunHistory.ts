// What the workflow history views show of the runs the workflow engine
// recorded: each run's status tone, one-line summary and actions, the
// filtered list newest first, and one run with its revision and steps.
import type { SqlDatabase } from "../core/db";

export const workflowRunStatuses = [
  "waiting_input",
  "waiting_permission",
  "running",
  "rejected",
  "success",
  "failure",
  "cancelled",
  "interrupted",
] as const;
export type WorkflowRunStatus = (typeof workflowRunStatuses)[number];
const activeStatuses: readonly string[] = ["waiting_input", "waiting_permission", "running"];
export const workflowRunActiveStatusSql = `(${activeStatuses.map((status) => `'${status}'`).join(", ")})`;
export const workflowRunFailureStatusSql = "('rejected', 'failure', 'interrupted')";

export type WorkflowRunTone = "progress" | "success" | "muted" | "error";

export const isWorkflowRunActive = (status: string) => activeStatuses.includes(status);

export function getWorkflowRunStatusTone(status: string): WorkflowRunTone {
  if (isWorkflowRunActive(status)) return "progress";
  if (status === "success") return "success";
  if (status === "cancelled") return "muted";
  return "error";
}

export interface ValueSnapshot {
  type: string;
  sizeBytes: number;
  hash: string;
  safeSummary: string;
  truncated: boolean;
  value?: unknown;
  omitted?: boolean;
}

export interface WorkflowRunRow {
  id: string;
  workflowId: string;
  workflowLabel: string;
  revisionId: string;
  rerunOfRunId: string | null;
  trigger: string | null;
  status: string;
  completeness: string;
  input: ValueSnapshot | null;
  output: ValueSnapshot | null;
  errorText: string | null;
  startedAtMs: number;
  endedAtMs: number | null;
  durationMs: number | null;
}

// The output, else the input: a text-like value reads as itself, anything else as the error.
export function getWorkflowRunTopLevelSummary(
  run: Pick<WorkflowRunRow, "input" | "output" | "errorText">,
): string | null {
  const snapshot = run.output ?? run.input;
  if (snapshot === null || snapshot === undefined) return run.errorText;
  if (typeof snapshot !== "object") return String(snapshot);
  if (Array.isArray(snapshot)) return null;
  const shown = snapshot.value !== undefined ? snapshot.value : snapshot.safeSummary;
  if (Array.isArray(shown)) return null;
  if (shown === null || ["string", "number", "boolean"].includes(typeof shown))
    return shown === null ? null : String(shown);
  return run.errorText;
}

export type WorkflowRunAction = "delete" | "select" | "rerun" | "stop";

export function getWorkflowRunHistoryActions(
  run: Pick<WorkflowRunRow, "status">,
  workflowAvailable: boolean,
): WorkflowRunAction[] {
  if (isWorkflowRunActive(run.status)) return ["stop"];
  return workflowAvailable ? ["delete", "select", "rerun"] : ["delete", "select"];
}

export interface WorkflowRunFilters {
  query?: string;
  status?: string;
  workflowId?: string;
  startedAfterMs?: number;
  startedBeforeMs?: number;
  limit: number;
  offset?: number;
}

const likeEscaped = (text: string) => text.replace(/[\\%_]/g, (found) => `\\${found}`);

function filterClause(filters: Omit<WorkflowRunFilters, "limit" | "offset">): { where: string; values: unknown[] } {
  const parts: string[] = [];
  const values: unknown[] = [];
  const query = filters.query?.trim();
  if (query) {
    const like = `%${likeEscaped(query)}%`;
    // The snapshots' own text, not their JSON: a search for "type" must not match every run.
    parts.push(
      "(workflow_label LIKE ? ESCAPE '\\' OR json_extract(input_snapshot_json, '$.safeSummary') LIKE ? ESCAPE '\\' OR json_extract(output_snapshot_json, '$.safeSummary') LIKE ? ESCAPE '\\')",
    );
    values.push(like, like, like);
  }
  if (filters.status) {
    parts.push("status = ?");
    values.push(filters.status);
  }
  if (filters.workflowId) {
    parts.push("workflow_id = ?");
    values.push(filters.workflowId);
  }
  if (filters.startedAfterMs !== undefined) {
    parts.push("started_at_ms >= ?");
    values.push(filters.startedAfterMs);
  }
  if (filters.startedBeforeMs !== undefined) {
    parts.push("started_at_ms <= ?");
    values.push(filters.startedBeforeMs);
  }
  return { where: parts.length > 0 ? `WHERE ${parts.join(" AND ")}` : "", values };
}

function snapshotOf(text: unknown, keepValue: boolean): ValueSnapshot | null {
  if (typeof text !== "string") return null;
  try {
    const parsed = JSON.parse(text) as ValueSnapshot;
    if (keepValue) return parsed;
    const { value: _dropped, ...rest } = parsed;
    return rest;
  } catch {
    return null;
  }
}

function runOf(row: Record<string, unknown>, keepValues: boolean): WorkflowRunRow {
  const number = (value: unknown) => (value === null || value === undefined ? null : Number(value));
  return {
    id: String(row.id),
    workflowId: String(row.workflow_id),
    workflowLabel: String(row.workflow_label),
    revisionId: String(row.revision_id),
    rerunOfRunId: (row.rerun_of_run_id as string | null) ?? null,
    trigger: (row.trigger as string | null) ?? null,
    status: String(row.status),
    completeness: String(row.completeness),
    input: snapshotOf(row.input_snapshot_json, keepValues),
    output: snapshotOf(row.output_snapshot_json, keepValues),
    errorText: (row.error_text as string | null) ?? null,
    startedAtMs: Number(row.started_at_ms),
    endedAtMs: number(row.ended_at_ms),
    durationMs: number(row.duration_ms),
  };
}

// Newest first; list rows carry their snapshots without values.
export async function listWorkflowRuns(db: SqlDatabase, filters: WorkflowRunFilters): Promise<WorkflowRunRow[]> {
  const { where, values } = filterClause(filters);
  const rows = await db.select<Record<string, unknown>>(
    `SELECT * FROM workflow_runs ${where} ORDER BY started_at_ms DESC, id DESC LIMIT ? OFFSET ?`,
    [...values, Math.max(1, Math.floor(filters.limit)), Math.max(0, filters.offset ?? 0)],
  );
  return rows.map((row) => runOf(row, false));
}

export async function getWorkflowRunTotal(
  db: SqlDatabase,
  filters: Omit<WorkflowRunFilters, "limit" | "offset">,
): Promise<number> {
  const { where, values } = filterClause(filters);
  const rows = await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM workflow_runs ${where}`, values);
  return Number(rows[0]?.n ?? 0);
}

export async function getClearableWorkflowRunCount(db: SqlDatabase): Promise<number> {
  const rows = await db.select<{ n: number }>(
    `SELECT COUNT(*) AS n FROM workflow_runs WHERE status NOT IN ${workflowRunActiveStatusSql}`,
  );
  return Number(rows[0]?.n ?? 0);
}

// The workflows that have runs, with the label of their latest run, latest first.
export async function listWorkflowRunFilterOptions(
  db: SqlDatabase,
): Promise<Array<{ workflowId: string; workflowLabel: string }>> {
  const rows = await db.select<{ workflow_id: string; workflow_label: string }>(
    "SELECT r.workflow_id, r.workflow_label FROM workflow_runs r WHERE r.id = (SELECT l.id FROM workflow_runs l WHERE l.workflow_id = r.workflow_id ORDER BY l.started_at_ms DESC, l.id DESC LIMIT 1) ORDER BY r.started_at_ms DESC, r.id DESC",
  );
  return rows.map((row) => ({ workflowId: row.workflow_id, workflowLabel: row.workflow_label }));
}

export interface WorkflowRunStepRow {
  id: string;
  stepPath: string;
  sequence: number;
  nodeId: string;
  executableId: string;
  executableLabel: string;
  status: string;
  input: ValueSnapshot | null;
  output: ValueSnapshot | null;
  // The parameters the step ran with (only those it names as safe to keep).
  effectiveParams: Record<string, unknown>;
  errorText: string | null;
  startedAtMs: number;
  endedAtMs: number | null;
  durationMs: number | null;
}

function paramsOf(json: unknown): Record<string, unknown> {
  if (typeof json !== "string") return {};
  try {
    const value = JSON.parse(json) as unknown;
    return typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  } catch {
    return {};
  }
}

export interface WorkflowRunDetail {
  run: WorkflowRunRow;
  revision: { id: string; workflowId: string; workflowLabel: string; definition: unknown };
  steps: WorkflowRunStepRow[];
}

export const revisionUnavailableText = (id: string) => `Workflow revision ${id} is unavailable`;

export async function getWorkflowRunDetail(db: SqlDatabase, runId: string): Promise<WorkflowRunDetail | null> {
  const [row] = await db.select<Record<string, unknown>>("SELECT * FROM workflow_runs WHERE id = ?", [runId]);
  if (!row) return null;
  const run = runOf(row, true);
  const [revision] = await db.select<{
    id: string;
    workflow_id: string;
    workflow_label: string;
    definition_json: string;
  }>("SELECT id, workflow_id, workflow_label, definition_json FROM workflow_revisions WHERE id = ?", [run.revisionId]);
  if (!revision) throw new Error(revisionUnavailableText(run.revisionId));
  const steps = await db.select<Record<string, unknown>>(
    "SELECT * FROM workflow_run_steps WHERE run_id = ? ORDER BY sequence ASC, step_path ASC",
    [runId],
  );
  return {
    run,
    revision: {
      id: revision.id,
      workflowId: revision.workflow_id,
      workflowLabel: revision.workflow_label,
      definition: JSON.parse(revision.definition_json) as unknown,
    },
    steps: steps.map((step) => ({
      id: String(step.id),
      stepPath: String(step.step_path),
      sequence: Number(step.sequence),
      nodeId: String(step.node_id),
      executableId: String(step.executable_id),
      executableLabel: String(step.executable_label),
      status: String(step.status),
      input: snapshotOf(step.input_snapshot_json, true),
      output: snapshotOf(step.output_snapshot_json, true),
      effectiveParams: paramsOf(step.effective_params_json),
      errorText: (step.error_text as string | null) ?? null,
      startedAtMs: Number(step.started_at_ms),
      endedAtMs: step.ended_at_ms === null ? null : Number(step.ended_at_ms),
      durationMs: step.duration_ms === null ? null : Number(step.duration_ms),
    })),
  };
}

export interface WorkflowRunHistoryView {
  title: string;
  tone: WorkflowRunTone;
  summary: string | null;
  actions: WorkflowRunAction[];
  steps: Array<{ label: string; tone: WorkflowRunTone; errorText: string | null }>;
}

export function getWorkflowRunHistoryView(
  detail: WorkflowRunDetail,
  workflowAvailable: boolean,
): WorkflowRunHistoryView {
  return {
    title: detail.run.workflowLabel,
    tone: getWorkflowRunStatusTone(detail.run.status),
    summary: getWorkflowRunTopLevelSummary(detail.run),
    actions: getWorkflowRunHistoryActions(detail.run, workflowAvailable),
    steps: detail.steps.map((step) => ({
      label: step.executableLabel,
      tone: getWorkflowRunStatusTone(step.status),
      errorText: step.errorText,
    })),
  };
}
