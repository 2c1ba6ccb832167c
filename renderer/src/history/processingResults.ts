// The stored translation and lookup results: text sources, result rows on
// history cards (bodies shared by hash) or plain rows, the settled run
// record of each write, and the cut-off that lets a completed clean-up win
// against writes still in flight.
import type { SqlDatabase, SqlStatement } from "../core/db";
import { historyLog } from "./historyLog";
import { newId, newUlid, sha256Hex } from "./historyIds";
import { normalizeText, unixSeconds } from "./textNormalization";

export type ResultStatus = "done" | "partial" | "error";
export type Operation = "translate" | "lookup";
export type ProviderSource = "service-capability" | "workflow" | "host";
export type Completeness = "incomplete" | "possibly-incomplete";
export type ResultBlock = { type: string } & Record<string, unknown>;

export interface ProviderSnapshot {
  providerRefKey: string;
  providerSource: ProviderSource;
  providerLabel?: string | null;
  providerMeta?: Record<string, unknown> | null;
  capabilityInstanceRefKey: string;
  capabilityOwnerType: "service" | "workflow" | "host";
  capabilityOwnerId: string;
  capabilityInstanceId: string;
  capabilityKind: string;
  capabilityOwnerDisplayName?: string | null;
  capabilityDisplayName: string;
  capabilityQualifiedDisplayName: string;
  capabilityDisplayState: string;
  capabilityDetailTarget?: Record<string, unknown> | null;
}

export interface RuntimeRun {
  runId: string;
  totalLatencyMetricId: string;
  endedAtMs: number;
}

export interface ProcessingResultWrite {
  sourceId: string;
  sourceLang: string | null;
  targetLang: string | null;
  contextSourceId: string | null;
  operation: Operation;
  providerRefKey: string;
  capabilityInstanceRefKey: string | null;
  providerSnapshot: ProviderSnapshot;
  configHash: string | null;
  status?: ResultStatus;
  resultItems?: ResultBlock[] | null;
  resultText?: string | null;
  translationCompleteness?: Completeness | null;
  failure?: unknown;
  durationMs?: number | null;
  correlationId?: string | null;
  historyCorrelationId?: string | null;
  historyCardId?: string | null;
  forceRefresh?: boolean;
  cacheHit?: boolean;
  workflowSource?: { runId: string; stepPath: string } | null;
  runtimeRun?: RuntimeRun;
}

export interface ProcessingResult {
  id: string;
  sourceId: string;
  sourceLang: string | null;
  targetLang: string | null;
  contextSourceId: string | null;
  operation: Operation;
  providerRefKey: string;
  providerSource: ProviderSource;
  providerLabel: string | null;
  providerMeta: Record<string, unknown> | null;
  capabilityInstanceRefKey: string | null;
  capabilityOwnerType: string | null;
  capabilityOwnerId: string | null;
  capabilityInstanceId: string | null;
  capabilityKind: string | null;
  capabilityOwnerDisplayName: string | null;
  capabilityDisplayName: string | null;
  capabilityQualifiedDisplayName: string | null;
  capabilityDisplayState: string | null;
  capabilityDetailTarget: Record<string, unknown> | null;
  resultItems: ResultBlock[] | null;
  resultText: string | null;
  translationCompleteness: Completeness | null;
  failure: unknown;
  configHash: string | null;
  status: ResultStatus;
  workflowSource?: { runId: string; stepPath: string };
  createdAt: number;
  lastAccessedAt: number;
}

export interface TextSource {
  id: string;
  text: string;
  normalizedText: string;
  firstSeenAt: number;
}

export class HistoryWriteSupersededByCleanupError extends Error {
  constructor() {
    super("History write was superseded by a completed cleanup");
    this.name = "HistoryWriteSupersededByCleanupError";
  }
}

export const isSupersededByCleanup = (error: unknown) =>
  error instanceof HistoryWriteSupersededByCleanupError ||
  (error instanceof Error && error.message === "History write was superseded by a completed cleanup");

// The status rule of a row: the stored status, an unknown one as "error", a
// missing one from the legacy outcome.
export function parseProcessingResultStatus(status: unknown, outcome: unknown): ResultStatus {
  if (status === "done" || status === "partial" || status === "error") return status;
  if (status !== null && status !== undefined) return "error";
  return outcome === "success" ? "done" : "error";
}

export function processingResultStatusSql(alias?: string): string {
  const p = alias ? `${alias}.` : "";
  return `(CASE WHEN ${p}result_status IN ('done','partial','error') THEN ${p}result_status WHEN ${p}result_status IS NOT NULL THEN 'error' WHEN ${p}outcome = 'success' THEN 'done' ELSE 'error' END)`;
}

export function parseTranslationCompleteness(value: unknown): Completeness | null {
  return value === "incomplete" || value === "possibly-incomplete" ? value : null;
}

// The readable text of result blocks, when a write gives items and no text.
export function resultTextOfItems(items: readonly ResultBlock[]): string | null {
  const pieces: string[] = [];
  for (const block of items) {
    if (block.type === "text" && typeof block.text === "string" && block.text.trim() !== "") pieces.push(block.text);
    else if (block.type === "markdown" && typeof block.content === "string" && block.content.trim() !== "")
      pieces.push(block.content);
    else if (block.type === "definitions" && Array.isArray(block.definitions)) {
      const parts = (block.definitions as Array<Record<string, unknown>>).slice(0, 2).map((definition) => {
        const meanings = Array.isArray(definition.meanings) ? definition.meanings : [];
        const first =
          typeof meanings[0] === "string" ? meanings[0] : String((meanings[0] as { text?: unknown })?.text ?? "");
        const pos = typeof definition.partOfSpeech === "string" ? definition.partOfSpeech : "";
        return pos ? `${pos} ${first}` : first;
      });
      if (parts.length > 0) pieces.push(parts.join("\uFF1B"));
    } else if (block.type === "sentences" && Array.isArray(block.sentences)) {
      const translations = (block.sentences as Array<Record<string, unknown>>)
        .map((sentence) => sentence.translation)
        .filter((value): value is string => typeof value === "string");
      if (translations.length > 0) pieces.push(translations.join(" "));
    }
  }
  return pieces.length > 0 ? pieces.join("\n") : null;
}

export async function upsertTextSource(db: SqlDatabase, text: string, nowMs = Date.now()): Promise<TextSource> {
  const normalized = normalizeText(text);
  const read = async () =>
    (
      await db.select<{ id: string; text: string; normalized_text: string; first_seen_at: number }>(
        "SELECT id, text, normalized_text, first_seen_at FROM text_sources WHERE normalized_text = ?",
        [normalized],
      )
    )[0];
  let row = await read();
  if (!row) {
    await db.execute(
      "INSERT INTO text_sources (id, text, normalized_text, first_seen_at) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
      [newId(), text, normalized, unixSeconds(nowMs)],
    );
    row = await read();
  }
  if (!row) throw new Error(`upsertTextSource: row missing after insert (normalized="${normalized}")`);
  return { id: row.id, text: row.text, normalizedText: row.normalized_text, firstSeenAt: row.first_seen_at };
}

export async function findTextSource(db: SqlDatabase, text: string): Promise<TextSource | null> {
  const rows = await db.select<{ id: string; text: string; normalized_text: string; first_seen_at: number }>(
    "SELECT id, text, normalized_text, first_seen_at FROM text_sources WHERE normalized_text = ?",
    [normalizeText(text)],
  );
  const row = rows[0];
  return row
    ? { id: row.id, text: row.text, normalizedText: row.normalized_text, firstSeenAt: row.first_seen_at }
    : null;
}

// --- the clean-up cut-off ---

interface Guard {
  readonly sql: string;
  readonly values: unknown[];
}

export const cleanupCutoffKey = (kind: "service" | "capability", id: string) => `history_cleanup_cutoff:${kind}:${id}`;

function guardOf(snapshot: ProviderSnapshot, endedAtMs: number): Guard | null {
  if (
    snapshot.providerSource !== "service-capability" ||
    snapshot.capabilityOwnerType !== "service" ||
    !snapshot.capabilityOwnerId ||
    !snapshot.capabilityInstanceRefKey
  ) {
    return null;
  }
  return {
    sql: "NOT EXISTS (SELECT 1 FROM app_meta WHERE key IN (?, ?) AND value <> '' AND value NOT GLOB '*[^0-9]*' AND CAST(value AS INTEGER) >= ?)",
    values: [
      cleanupCutoffKey("service", snapshot.capabilityOwnerId),
      cleanupCutoffKey("capability", snapshot.capabilityInstanceRefKey),
      endedAtMs,
    ],
  };
}

const allowAll: Guard = { sql: "1", values: [] };

async function guardAllows(db: SqlDatabase, guard: Guard | null): Promise<boolean> {
  if (!guard) return true;
  const rows = await db.select<{ ok: number }>(`SELECT ${guard.sql} AS ok`, guard.values);
  return rows[0]?.ok === 1;
}

// --- provider and capability columns ---

const providerColumns = [
  "provider_ref_key",
  "provider_source",
  "provider_label",
  "provider_meta_json",
  "capability_instance_ref_key",
  "capability_owner_type",
  "capability_owner_id",
  "capability_instance_id",
  "capability_kind",
  "capability_owner_display_name",
  "capability_display_name",
  "capability_qualified_display_name",
  "capability_display_state",
  "capability_detail_target_json",
] as const;

function providerValues(snapshot: ProviderSnapshot): unknown[] {
  return [
    snapshot.providerRefKey,
    snapshot.providerSource,
    snapshot.providerLabel ?? null,
    snapshot.providerMeta ? JSON.stringify(snapshot.providerMeta) : null,
    snapshot.capabilityInstanceRefKey,
    snapshot.capabilityOwnerType,
    snapshot.capabilityOwnerId,
    snapshot.capabilityInstanceId,
    snapshot.capabilityKind,
    snapshot.capabilityOwnerDisplayName ?? null,
    snapshot.capabilityDisplayName,
    snapshot.capabilityQualifiedDisplayName,
    snapshot.capabilityDisplayState,
    snapshot.capabilityDetailTarget ? JSON.stringify(snapshot.capabilityDetailTarget) : null,
  ];
}

const requiredSnapshotFields = [
  "capabilityInstanceRefKey",
  "capabilityOwnerType",
  "capabilityOwnerId",
  "capabilityInstanceId",
  "capabilityKind",
  "capabilityDisplayName",
  "capabilityQualifiedDisplayName",
  "capabilityDisplayState",
] as const;

function checkSnapshot(write: ProcessingResultWrite): void {
  const snapshot = write.providerSnapshot as unknown as Record<string, unknown> | undefined;
  const missing = requiredSnapshotFields.filter((name) => {
    const value = snapshot?.[name];
    return typeof value !== "string" || value === "";
  });
  if (missing.length > 0) throw new Error(`upsertProcessingResult: providerSnapshot missing ${missing.join(", ")}`);
  if (write.providerSnapshot.providerRefKey !== write.providerRefKey) {
    throw new Error(
      `upsertProcessingResult: providerSnapshot.providerRefKey "${write.providerSnapshot.providerRefKey}" does not match cache key providerRefKey "${write.providerRefKey}"`,
    );
  }
}

interface Body {
  itemsJson: string | null;
  text: string | null;
  failureJson: string | null;
  completeness: Completeness | null;
  status: ResultStatus;
  legacyOutcome: "success" | "error";
  runOutcome: "success" | "partial" | "error";
}

function bodyOf(write: ProcessingResultWrite): Body {
  const status = write.status ?? "done";
  const items = write.resultItems ?? null;
  return {
    itemsJson: items ? JSON.stringify(items) : null,
    text: write.resultText ?? (items ? resultTextOfItems(items) : null),
    failureJson: write.failure === undefined || write.failure === null ? null : JSON.stringify(write.failure),
    completeness: status === "done" ? (write.translationCompleteness ?? null) : null,
    status,
    legacyOutcome: status === "error" ? "error" : "success",
    runOutcome: status === "done" ? "success" : status,
  };
}

// --- the run record ---

const runColumns = [
  "id",
  "correlation_id",
  "source_id",
  "processing_result_id",
  "operation",
  "execution_path",
  "state",
  "outcome",
  "started_at_ms",
  "ended_at_ms",
  ...providerColumns,
  "extension_id",
  "extension_instance_id",
] as const;

function runRecordStatements(
  write: ProcessingResultWrite,
  run: RuntimeRun,
  rowId: string,
  body: Body,
  guard: Guard,
): SqlStatement[] {
  if (!write.correlationId) return [];
  const meta = write.providerSnapshot.providerMeta ?? {};
  const serviceCapability = write.providerSnapshot.providerSource === "service-capability";
  const cacheHit = write.cacheHit === true;
  const values = [
    run.runId,
    write.correlationId,
    write.sourceId,
    rowId,
    write.operation,
    cacheHit ? "cache" : "runtime",
    "settled",
    cacheHit ? "success" : body.runOutcome,
    run.endedAtMs - (write.durationMs ?? 0),
    run.endedAtMs,
    ...providerValues(write.providerSnapshot),
    serviceCapability && typeof meta.extensionId === "string" ? meta.extensionId : null,
    serviceCapability && typeof meta.instanceId === "string" ? meta.instanceId : null,
  ];
  const placeholders = runColumns.map(() => "?").join(", ");
  // A replay equal in every column is harmless; a different run under the same
  // id sets correlation_id to null, which the table refuses, failing the write.
  const same = runColumns
    .filter((c) => c !== "id")
    .map((c) => `${c} IS excluded.${c}`)
    .join(" AND ");
  const statements: SqlStatement[] = [
    {
      query: `INSERT INTO runtime_runs (${runColumns.join(", ")}) SELECT ${placeholders} WHERE ${guard.sql} AND EXISTS (SELECT 1 FROM processing_results WHERE id = ?) ON CONFLICT(id) DO UPDATE SET correlation_id = CASE WHEN ${same} THEN runtime_runs.correlation_id ELSE NULL END`,
      values: [...values, ...guard.values, rowId],
    },
  ];
  if (write.durationMs !== undefined && write.durationMs !== null && !cacheHit) {
    const metric = [
      run.totalLatencyMetricId,
      run.runId,
      "latency.total",
      "latency",
      write.durationMs,
      "ms",
      "host",
      "summary",
      null,
      run.endedAtMs,
    ];
    const metricColumns = [
      "id",
      "run_id",
      "key",
      "type",
      "value",
      "unit",
      "source",
      "visibility",
      "dimensions_json",
      "recorded_at_ms",
    ];
    const sameMetric = metricColumns
      .filter((c) => c !== "id")
      .map((c) => `${c} IS excluded.${c}`)
      .join(" AND ");
    statements.push({
      query: `INSERT INTO runtime_metric_facts (${metricColumns.join(", ")}) SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM runtime_runs WHERE id = ?) ON CONFLICT(id) DO UPDATE SET run_id = CASE WHEN ${sameMetric} THEN runtime_metric_facts.run_id ELSE NULL END`,
      values: [...metric, run.runId],
    });
  }
  return statements;
}

// --- upsert ---

export interface UpsertAnswer {
  rowId: string;
  isNew: boolean;
}

export async function upsertProcessingResult(
  db: SqlDatabase,
  write: ProcessingResultWrite,
  nowMs = Date.now(),
): Promise<UpsertAnswer> {
  const run: RuntimeRun = write.runtimeRun ?? { runId: newId(), totalLatencyMetricId: newId(), endedAtMs: nowMs };
  checkSnapshot(write);
  const guard = guardOf(write.providerSnapshot, run.endedAtMs);
  if (!(await guardAllows(db, guard))) throw new HistoryWriteSupersededByCleanupError();

  const existingRun = await db.select<{ processing_result_id: string | null }>(
    "SELECT processing_result_id FROM runtime_runs WHERE id = ?",
    [run.runId],
  );
  if (existingRun[0]) {
    if (!existingRun[0].processing_result_id) throw new HistoryWriteSupersededByCleanupError();
    return { rowId: existingRun[0].processing_result_id, isNew: false };
  }

  const legacyRefresh = typeof write.historyCardId === "string" && write.historyCardId.startsWith("legacy:");
  if (legacyRefresh) {
    if (write.historyCardId !== `legacy:${write.sourceId}:${write.targetLang}:${write.operation}`) {
      throw new Error("upsertProcessingResult: legacy history card does not match the result");
    }
    if (!write.correlationId)
      throw new Error("upsertProcessingResult: legacy card refresh requires a runtime correlation ID");
  }
  if (!write.workflowSource && !legacyRefresh && (write.historyCardId || write.historyCorrelationId)) {
    return upsertCardResult(db, write, run, guard, nowMs);
  }
  return upsertPlainResult(db, write, run, guard, legacyRefresh, nowMs);
}

async function upsertCardResult(
  db: SqlDatabase,
  write: ProcessingResultWrite,
  run: RuntimeRun,
  guard: Guard | null,
  nowMs: number,
): Promise<UpsertAnswer> {
  let cardId: string;
  // A card this write makes has no result until the write's transaction, and
  // a cleanup of cards without results (retention, another deletion) may take
  // it in between: the transaction makes it again. A card another write made
  // is not remade, so one a person deleted stays deleted.
  let remakeCard: SqlStatement | undefined;
  if (write.historyCardId) {
    const rows = await db.select<{ id: string }>(
      "SELECT id FROM translation_history_queries WHERE id = ? AND source_id = ? AND target_lang IS ? AND operation = ?",
      [write.historyCardId, write.sourceId, write.targetLang, write.operation],
    );
    if (!rows[0]) throw new HistoryWriteSupersededByCleanupError();
    cardId = rows[0].id;
  } else {
    if (!write.historyCorrelationId) throw new Error("upsertProcessingResult: query history requires a correlation ID");
    const createdAt = Math.floor((run.endedAtMs - (write.durationMs ?? 0)) / 1000);
    const ownId = newId();
    const makeCard: SqlStatement = {
      query:
        "INSERT INTO translation_history_queries (id, correlation_id, source_id, source_lang, target_lang, operation, created_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
      values: [
        ownId,
        write.historyCorrelationId,
        write.sourceId,
        write.sourceLang,
        write.targetLang,
        write.operation,
        createdAt,
      ],
    };
    const made = await db.execute(makeCard.query, makeCard.values);
    const rows = await db.select<{ id: string }>(
      "SELECT id FROM translation_history_queries WHERE correlation_id = ? AND source_id = ? AND target_lang = ? AND operation = ?",
      [write.historyCorrelationId, write.sourceId, write.targetLang, write.operation],
    );
    if (rows[0]) cardId = rows[0].id;
    else if (made.rowsAffected === 1) cardId = ownId;
    else throw new Error("upsertProcessingResult: history query disappeared during persistence");
    if (cardId === ownId) remakeCard = makeCard;
  }

  const existing = await db.select<{ id: string; content_hash: string | null }>(
    "SELECT id, content_hash FROM processing_results WHERE history_query_id = ? AND capability_instance_ref_key = ?",
    [cardId, write.providerSnapshot.capabilityInstanceRefKey],
  );
  const rowId = existing[0]?.id ?? newUlid(nowMs);
  const body = bodyOf(write);
  const hash = await sha256Hex(JSON.stringify([body.itemsJson, body.text, body.failureJson, body.completeness]));
  const g = guard ?? allowAll;
  const now = unixSeconds(nowMs);
  const statements: SqlStatement[] = [
    ...(remakeCard ? [remakeCard] : []),
    {
      query:
        "INSERT INTO translation_result_contents (hash, result_items_json, result_text, failure_json, translation_completeness) VALUES (?, ?, ?, ?, ?) ON CONFLICT(hash) DO NOTHING",
      values: [hash, body.itemsJson, body.text, body.failureJson, body.completeness],
    },
  ];
  const resultAt = statements.length;
  if (existing[0]) {
    const sets = providerColumns.map((c) => `${c} = ?`).join(", ");
    statements.push({
      query: `UPDATE processing_results SET ${sets}, source_lang = ?, context_source_id = ?, config_hash = ?, result_status = ?, outcome = ?, last_accessed_at = ?, content_hash = ?, result_items_json = NULL, result_text = NULL, failure_json = NULL, translation_completeness = NULL WHERE id = ? AND ${g.sql}`,
      values: [
        ...providerValues(write.providerSnapshot),
        write.sourceLang,
        write.contextSourceId,
        write.configHash,
        body.status,
        body.legacyOutcome,
        now,
        hash,
        rowId,
        ...g.values,
      ],
    });
  } else {
    const columns = [
      "id",
      "source_id",
      "source_lang",
      "target_lang",
      "context_source_id",
      "operation",
      ...providerColumns,
      "config_hash",
      "result_status",
      "outcome",
      "history_query_id",
      "content_hash",
      "created_at",
      "last_accessed_at",
    ];
    const values = [
      rowId,
      write.sourceId,
      write.sourceLang,
      write.targetLang,
      write.contextSourceId,
      write.operation,
      ...providerValues(write.providerSnapshot),
      write.configHash,
      body.status,
      body.legacyOutcome,
      cardId,
      hash,
      now,
      now,
    ];
    statements.push({
      query: `INSERT INTO processing_results (${columns.join(", ")}) SELECT ${columns.map(() => "?").join(", ")} WHERE ${g.sql}`,
      values: [...values, ...g.values],
    });
  }
  statements.push(...runRecordStatements(write, run, rowId, body, g));
  const previous = existing[0]?.content_hash ?? hash;
  statements.push({
    query:
      "DELETE FROM translation_result_contents WHERE hash IN (?, ?) AND NOT EXISTS (SELECT 1 FROM processing_results r WHERE r.content_hash = translation_result_contents.hash)",
    values: [previous, hash],
  });
  const results = await db.executeTransaction(statements);
  if ((results[resultAt]?.rowsAffected ?? 0) === 0) {
    if (await guardAllows(db, guard))
      throw new Error("upsertProcessingResult: history card changed before persistence");
    throw new HistoryWriteSupersededByCleanupError();
  }
  return { rowId, isNew: !existing[0] };
}

const cacheIdentitySql =
  "source_id = ? AND target_lang IS ? AND capability_instance_ref_key IS ? AND operation = ? AND context_source_id IS ? AND config_hash IS ? AND source_lang IS ? AND source_workflow_run_id IS ? AND source_workflow_step_path IS ? AND history_query_id IS NULL";

function cacheIdentityValues(write: ProcessingResultWrite): unknown[] {
  return [
    write.sourceId,
    write.targetLang,
    write.capabilityInstanceRefKey,
    write.operation,
    write.contextSourceId,
    write.configHash,
    write.sourceLang,
    write.workflowSource?.runId ?? null,
    write.workflowSource?.stepPath ?? null,
  ];
}

async function upsertPlainResult(
  db: SqlDatabase,
  write: ProcessingResultWrite,
  run: RuntimeRun,
  guard: Guard | null,
  legacyRefresh: boolean,
  nowMs: number,
): Promise<UpsertAnswer> {
  const body = bodyOf(write);
  const g = guard ?? allowAll;
  const now = unixSeconds(nowMs);
  for (let attempt = 0; attempt < 2; attempt += 1) {
    const found = write.capabilityInstanceRefKey
      ? (
          await db.select<{ id: string; status: string | null; outcome: string }>(
            `SELECT id, result_status AS status, outcome FROM processing_results WHERE ${cacheIdentitySql}`,
            cacheIdentityValues(write),
          )
        )[0]
      : undefined;
    const rowId = found?.id ?? newUlid(nowMs);
    const statements: SqlStatement[] = [];
    const workflow = [write.workflowSource?.runId ?? null, write.workflowSource?.stepPath ?? null];
    const sets = providerColumns.map((c) => `${c} = ?`).join(", ");
    if (found) {
      const stored = parseProcessingResultStatus(found.status, found.outcome);
      const fullUpdate = write.forceRefresh === true || stored !== "done" || body.status !== "done";
      statements.push(
        fullUpdate
          ? {
              query: `UPDATE processing_results SET result_items_json = ?, result_text = ?, failure_json = ?, translation_completeness = ?, result_status = ?, outcome = ?, last_accessed_at = ?, ${sets}, source_workflow_run_id = ?, source_workflow_step_path = ? WHERE id = ? AND ${g.sql}`,
              values: [
                body.itemsJson,
                body.text,
                body.failureJson,
                body.completeness,
                body.status,
                body.legacyOutcome,
                now,
                ...providerValues(write.providerSnapshot),
                ...workflow,
                rowId,
                ...g.values,
              ],
            }
          : {
              query: `UPDATE processing_results SET last_accessed_at = ?, ${sets}, source_workflow_run_id = ?, source_workflow_step_path = ? WHERE id = ? AND ${g.sql}`,
              values: [now, ...providerValues(write.providerSnapshot), ...workflow, rowId, ...g.values],
            },
      );
    } else {
      const columns = [
        "id",
        "source_id",
        "source_lang",
        "target_lang",
        "context_source_id",
        "operation",
        ...providerColumns,
        "result_items_json",
        "result_text",
        "failure_json",
        "translation_completeness",
        "config_hash",
        "result_status",
        "outcome",
        "source_workflow_run_id",
        "source_workflow_step_path",
        "created_at",
        "last_accessed_at",
      ];
      const values = [
        rowId,
        write.sourceId,
        write.sourceLang,
        write.targetLang,
        write.contextSourceId,
        write.operation,
        ...providerValues(write.providerSnapshot),
        body.itemsJson,
        body.text,
        body.failureJson,
        body.completeness,
        write.configHash,
        body.status,
        body.legacyOutcome,
        ...workflow,
        now,
        now,
      ];
      statements.push({
        query: `INSERT INTO processing_results (${columns.join(", ")}) SELECT ${columns.map(() => "?").join(", ")} WHERE ${g.sql}`,
        values: [...values, ...g.values],
      });
    }
    statements.push(
      ...runRecordStatements(
        {
          ...write,
          cacheHit:
            write.cacheHit === true ||
            (found !== undefined && !write.forceRefresh && body.status === "done" && !write.resultItems),
        },
        run,
        rowId,
        body,
        g,
      ),
    );
    if (legacyRefresh) {
      statements.push({
        query:
          "DELETE FROM processing_results WHERE history_query_id IS NULL AND source_id = ? AND target_lang IS ? AND operation = ? AND capability_instance_ref_key IS ? AND id <> ? AND EXISTS (SELECT 1 FROM runtime_runs WHERE id = ? AND processing_result_id = ?)",
        values: [
          write.sourceId,
          write.targetLang,
          write.operation,
          write.capabilityInstanceRefKey,
          rowId,
          run.runId,
          rowId,
        ],
      });
    }
    const results = await db.executeTransaction(statements);
    if ((results[0]?.rowsAffected ?? 0) > 0) return { rowId, isNew: !found };
    if (!(await guardAllows(db, guard))) throw new HistoryWriteSupersededByCleanupError();
    if (!found) break;
  }
  throw new Error("upsertProcessingResult: processing result changed before history persistence");
}

// --- reading ---

export type ResultRow = Record<string, unknown>;

function parseJson(value: unknown, stage: string): unknown {
  if (value === null || value === undefined) return null;
  try {
    return JSON.parse(String(value));
  } catch {
    historyLog("degraded", stage);
    return null;
  }
}

export const knownProviderSources: readonly string[] = ["service-capability", "workflow", "host"];

// A row of processing_results (with its content row's body columns folded
// in as c_*) read by the rules every history reader shares.
export function readResultRow(row: ResultRow, owner = "processing-results"): ProcessingResult {
  const source = row.provider_source;
  if (typeof source !== "string" || !knownProviderSources.includes(source)) {
    throw new Error(`${owner}: unknown provider_source "${String(source)}"`);
  }
  const body = (name: string) => row[name] ?? row[`c_${name}`] ?? null;
  const failureRaw = body("failure_json");
  let failure = parseJson(failureRaw, "failure-parse");
  if (failureRaw !== null && failure === null) failure = { message: "translation.error.unknown" };
  const text = (name: string) => (typeof row[name] === "string" ? (row[name] as string) : null);
  const result: ProcessingResult = {
    id: String(row.id),
    sourceId: String(row.source_id),
    sourceLang: text("source_lang"),
    targetLang: text("target_lang"),
    contextSourceId: text("context_source_id"),
    operation: row.operation === "lookup" ? "lookup" : "translate",
    providerRefKey: String(row.provider_ref_key),
    providerSource: source as ProviderSource,
    providerLabel: text("provider_label"),
    providerMeta: parseJson(row.provider_meta_json, "provider-meta-parse") as Record<string, unknown> | null,
    capabilityInstanceRefKey: text("capability_instance_ref_key"),
    capabilityOwnerType: text("capability_owner_type"),
    capabilityOwnerId: text("capability_owner_id"),
    capabilityInstanceId: text("capability_instance_id"),
    capabilityKind: text("capability_kind"),
    capabilityOwnerDisplayName: text("capability_owner_display_name"),
    capabilityDisplayName: text("capability_display_name"),
    capabilityQualifiedDisplayName: text("capability_qualified_display_name"),
    capabilityDisplayState: text("capability_display_state"),
    capabilityDetailTarget: parseJson(row.capability_detail_target_json, "capability-target-parse") as Record<
      string,
      unknown
    > | null,
    resultItems: parseJson(body("result_items_json"), "result-items-parse") as ResultBlock[] | null,
    resultText: typeof body("result_text") === "string" ? (body("result_text") as string) : null,
    translationCompleteness: parseTranslationCompleteness(body("translation_completeness")),
    failure,
    configHash: text("config_hash"),
    status: parseProcessingResultStatus(row.result_status, row.outcome),
    createdAt: Number(row.created_at),
    lastAccessedAt: Number(row.last_accessed_at),
  };
  if (typeof row.source_workflow_run_id === "string" && typeof row.source_workflow_step_path === "string") {
    result.workflowSource = { runId: row.source_workflow_run_id, stepPath: row.source_workflow_step_path };
  }
  return result;
}

// A result row's columns with its shared body, for `r` joined with its content row `c`.
export const resultColumnsSql =
  "r.*, c.result_items_json AS c_result_items_json, c.result_text AS c_result_text, c.failure_json AS c_failure_json, c.translation_completeness AS c_translation_completeness";
export const resultSelectSql = `SELECT ${resultColumnsSql} FROM processing_results r LEFT JOIN translation_result_contents c ON c.hash = r.content_hash`;

export interface ResultIdentity {
  sourceId: string;
  sourceLang: string | null;
  targetLang: string;
  capabilityInstanceRefKey: string;
  operation: Operation;
  contextSourceId: string | null;
  configHash: string;
  workflowSource?: { runId: string; stepPath: string } | null;
}

// The newest reusable ("done") result of that identity, on any card or none.
export async function lookupProcessingResult(
  db: SqlDatabase,
  identity: ResultIdentity,
): Promise<ProcessingResult | null> {
  if (!identity.configHash || !identity.capabilityInstanceRefKey) return null;
  const rows = await db.select(
    `${resultSelectSql} WHERE r.source_id = ? AND r.target_lang = ? AND r.capability_instance_ref_key = ? AND r.operation = ? AND r.context_source_id IS ? AND r.config_hash = ? AND r.source_lang IS ? AND r.source_workflow_run_id IS ? AND r.source_workflow_step_path IS ? AND ${processingResultStatusSql("r")} = 'done' ORDER BY r.last_accessed_at DESC, r.id DESC LIMIT 1`,
    [
      identity.sourceId,
      identity.targetLang,
      identity.capabilityInstanceRefKey,
      identity.operation,
      identity.contextSourceId,
      identity.configHash,
      identity.sourceLang,
      identity.workflowSource?.runId ?? null,
      identity.workflowSource?.stepPath ?? null,
    ],
  );
  return rows[0] ? readResultRow(rows[0]) : null;
}

export async function getProcessingResultById(db: SqlDatabase, id: string): Promise<ProcessingResult | null> {
  const rows = await db.select(`${resultSelectSql} WHERE r.id = ?`, [id]);
  return rows[0] ? readResultRow(rows[0]) : null;
}

export const orphanContentsSql =
  "DELETE FROM translation_result_contents WHERE NOT EXISTS (SELECT 1 FROM processing_results r WHERE r.content_hash = translation_result_contents.hash)";
export const orphanQueriesSql =
  "DELETE FROM translation_history_queries WHERE NOT EXISTS (SELECT 1 FROM processing_results r WHERE r.history_query_id = translation_history_queries.id)";

export async function deleteProcessingResultById(db: SqlDatabase, id: string): Promise<number> {
  const results = await db.executeTransaction([
    { query: "DELETE FROM processing_results WHERE id = ?", values: [id] },
    { query: orphanContentsSql },
  ]);
  return results[0]?.rowsAffected ?? 0;
}

export async function deleteTextSourceCascade(db: SqlDatabase, id: string): Promise<void> {
  await db.executeTransaction([
    { query: "DELETE FROM text_sources WHERE id = ?", values: [id] },
    { query: orphanContentsSql },
  ]);
}

// The history of one service instance or capability instance, with the
// cut-off raised first so a write still in flight cannot bring it back.
export async function deleteServiceHistory(db: SqlDatabase, instanceId: string, nowMs = Date.now()): Promise<void> {
  await deleteOwnedHistory(
    db,
    "service",
    instanceId,
    "capability_owner_type = 'service' AND capability_owner_id = ?",
    nowMs,
  );
}

export async function deleteCapabilityHistory(db: SqlDatabase, refKey: string, nowMs = Date.now()): Promise<void> {
  await deleteOwnedHistory(db, "capability", refKey, "capability_instance_ref_key = ?", nowMs);
}

async function deleteOwnedHistory(
  db: SqlDatabase,
  kind: "service" | "capability",
  id: string,
  match: string,
  nowMs: number,
): Promise<void> {
  const key = cleanupCutoffKey(kind, id);
  const resultMatch = match.replace(/capability_/g, "r.capability_");
  await db.executeTransaction([
    {
      query:
        "INSERT INTO app_meta (key, value, updated_at) VALUES (?, ?, ?) ON CONFLICT(key) DO UPDATE SET value = CASE WHEN value <> '' AND value NOT GLOB '*[^0-9]*' AND CAST(value AS INTEGER) > CAST(excluded.value AS INTEGER) THEN value ELSE excluded.value END, updated_at = excluded.updated_at",
      values: [key, String(nowMs), unixSeconds(nowMs)],
    },
    { query: "DROP TABLE IF EXISTS temp.history_cleanup_sources" },
    { query: "CREATE TEMP TABLE history_cleanup_sources (id TEXT PRIMARY KEY)" },
    {
      query: `INSERT OR IGNORE INTO temp.history_cleanup_sources (id) SELECT source_id FROM processing_results r WHERE ${resultMatch} UNION SELECT context_source_id FROM processing_results r WHERE context_source_id IS NOT NULL AND ${resultMatch} UNION SELECT source_id FROM runtime_runs WHERE source_id IS NOT NULL AND ${match}`,
      values: [id, id, id],
    },
    {
      query: `DELETE FROM runtime_runs WHERE ${match} OR processing_result_id IN (SELECT r.id FROM processing_results r WHERE ${resultMatch})`,
      values: [id, id],
    },
    { query: `DELETE FROM processing_results WHERE ${match}`, values: [id] },
    { query: orphanQueriesSql },
    { query: orphanContentsSql },
    {
      query:
        "DELETE FROM text_sources WHERE id IN (SELECT id FROM temp.history_cleanup_sources) AND NOT EXISTS (SELECT 1 FROM processing_results r WHERE r.source_id = text_sources.id OR r.context_source_id = text_sources.id) AND NOT EXISTS (SELECT 1 FROM runtime_runs u WHERE u.source_id = text_sources.id) AND NOT EXISTS (SELECT 1 FROM translation_history_queries q WHERE q.source_id = text_sources.id)",
    },
    { query: "DROP TABLE temp.history_cleanup_sources" },
  ]);
}
