// The read side of the translation history: the card view the History page
// lists, the source view, statistics over the settled runs, and the
// deletions the pages offer.
import type { SqlDatabase } from "../core/db";
import { orphanContentsSql, orphanQueriesSql, processingResultStatusSql, readResultRow, resultSelectSql, type ProcessingResult } from "./processingResults";
import { containsPattern } from "./textNormalization";

export interface HistoryFilters {
  search?: string;
  sourceLang?: string;
  targetLang?: string;
  dateFrom?: number;
  dateTo?: number;
  // Only cards with a result of this capability instance.
  capabilityInstanceRefKey?: string;
}

export interface CardServiceEntry extends ProcessingResult {
  translationId: string;
  capabilityDisplayLabel: string;
  durationMs: number | null;
  queryCount: number;
}

export interface CardEntry {
  id: string;
  isLegacy: boolean;
  mode: "translate" | "lookup";
  sourceId: string;
  sourceText: string;
  sourceLang: string | null;
  targetLang: string;
  lastActivityAt: number;
  services: CardServiceEntry[];
}

export const cardBatchSize = 400;

export function capabilityLabel(row: { capabilityQualifiedDisplayName: string | null; capabilityDisplayName: string | null; providerLabel: string | null }, missing: string): string {
  return row.capabilityQualifiedDisplayName || row.capabilityDisplayName || row.providerLabel || missing;
}

function cardWhere(filters: HistoryFilters): { sql: string; values: unknown[] } {
  const parts: string[] = [];
  const values: unknown[] = [];
  const search = filters.search?.trim();
  if (search) {
    const pattern = containsPattern(search);
    parts.push(
      `(s.normalized_text LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM translation_history_current_results cr JOIN processing_results r ON r.id = cr.result_id LEFT JOIN translation_result_contents c ON c.hash = r.content_hash WHERE cr.card_id = k.card_id AND COALESCE(r.result_text, c.result_text) LIKE ? ESCAPE '\\'))`,
    );
    values.push(pattern, pattern);
  }
  if (filters.sourceLang) {
    parts.push("k.source_lang = ?");
    values.push(filters.sourceLang);
  }
  if (filters.targetLang) {
    parts.push("k.target_lang = ?");
    values.push(filters.targetLang);
  }
  if (filters.dateFrom !== undefined) {
    parts.push("k.card_time >= ?");
    values.push(filters.dateFrom);
  }
  if (filters.dateTo !== undefined) {
    parts.push("k.card_time <= ?");
    values.push(filters.dateTo);
  }
  if (filters.capabilityInstanceRefKey) {
    parts.push(
      "EXISTS (SELECT 1 FROM translation_history_current_results cr JOIN processing_results r ON r.id = cr.result_id WHERE cr.card_id = k.card_id AND r.capability_instance_ref_key = ?)",
    );
    values.push(filters.capabilityInstanceRefKey);
  }
  return { sql: parts.length > 0 ? `WHERE ${parts.join(" AND ")}` : "", values };
}

const cardFrom = "FROM translation_history_cards k JOIN text_sources s ON s.id = k.source_id";

async function servicesOfCards(db: SqlDatabase, cardIds: readonly string[], missingLabel: string): Promise<Map<string, CardServiceEntry[]>> {
  const byCard = new Map<string, CardServiceEntry[]>();
  for (let at = 0; at < cardIds.length; at += cardBatchSize) {
    const batch = cardIds.slice(at, at + cardBatchSize);
    const marks = batch.map(() => "?").join(", ");
    const rows = await db.select(
      `SELECT cr.card_id AS card_id, sub.*, (SELECT COUNT(*) FROM runtime_runs u WHERE u.processing_result_id = sub.id) AS query_count, (SELECT f.value FROM runtime_runs u JOIN runtime_metric_facts f ON f.run_id = u.id WHERE u.processing_result_id = sub.id AND f.key = 'latency.total' ORDER BY f.recorded_at_ms DESC LIMIT 1) AS duration_ms FROM translation_history_current_results cr JOIN (${resultSelectSql}) sub ON sub.id = cr.result_id WHERE cr.card_id IN (${marks}) ORDER BY sub.last_accessed_at DESC, sub.id DESC`,
      [...batch],
    );
    for (const row of rows) {
      const result = readResultRow(row, "processing-history");
      const entry: CardServiceEntry = {
        ...result,
        translationId: result.id,
        capabilityDisplayLabel: capabilityLabel(result, missingLabel),
        durationMs: row.duration_ms === null || row.duration_ms === undefined ? null : Number(row.duration_ms),
        queryCount: Number(row.query_count ?? 0),
      };
      const cardId = String(row.card_id);
      const list = byCard.get(cardId) ?? [];
      list.push(entry);
      byCard.set(cardId, list);
    }
  }
  return byCard;
}

interface CardRow {
  card_id: string;
  is_legacy: number;
  operation: string;
  source_id: string;
  text: string;
  source_lang: string | null;
  target_lang: string;
  card_time: number;
}

// The cards the clause picks, with their source texts.
function selectCards(db: SqlDatabase, clause: string, values: unknown[]): Promise<CardRow[]> {
  return db.select<CardRow>(
    `SELECT k.card_id, k.is_legacy, k.operation, k.source_id, s.text, k.source_lang, k.target_lang, k.card_time ${cardFrom} ${clause}`,
    values,
  );
}

// Each card as an entry with the services that answered it, in the cards' order.
async function cardEntries(db: SqlDatabase, cards: CardRow[], missingLabel: string): Promise<CardEntry[]> {
  const services = await servicesOfCards(db, cards.map((card) => card.card_id), missingLabel);
  return cards.map((card) => ({
    id: card.card_id,
    isLegacy: card.is_legacy === 1,
    mode: card.operation === "lookup" ? "lookup" : "translate",
    sourceId: card.source_id,
    sourceText: card.text,
    sourceLang: card.source_lang,
    targetLang: card.target_lang,
    lastActivityAt: Number(card.card_time),
    services: services.get(card.card_id) ?? [],
  }));
}

export async function getAggregatedTimeline(
  db: SqlDatabase,
  page: number,
  pageSize: number,
  filters: HistoryFilters = {},
  missingLabel = "Unknown service",
): Promise<{ total: number; items: CardEntry[] }> {
  const where = cardWhere(filters);
  const total = Number((await db.select<{ n: number }>(`SELECT COUNT(*) AS n ${cardFrom} ${where.sql}`, where.values))[0]?.n ?? 0);
  if (pageSize <= 0) return { total, items: [] };
  const offset = (Math.max(1, page) - 1) * pageSize;
  const cards = await selectCards(db, `${where.sql} ORDER BY k.card_time DESC, k.card_id ASC LIMIT ? OFFSET ?`, [
    ...where.values,
    pageSize,
    offset,
  ]);
  return { total, items: await cardEntries(db, cards, missingLabel) };
}

export async function getAggregatedEntryById(db: SqlDatabase, cardId: string, missingLabel = "Unknown service"): Promise<CardEntry | null> {
  const cards = await selectCards(db, "WHERE k.card_id = ?", [cardId]);
  return (await cardEntries(db, cards, missingLabel))[0] ?? null;
}

export async function getNewTablesDistinctLangs(db: SqlDatabase): Promise<{ sourceLangs: string[]; targetLangs: string[] }> {
  const source = await db.select<{ lang: string }>("SELECT DISTINCT source_lang AS lang FROM translation_history_cards WHERE source_lang IS NOT NULL ORDER BY lang");
  const target = await db.select<{ lang: string }>("SELECT DISTINCT target_lang AS lang FROM translation_history_cards WHERE target_lang IS NOT NULL ORDER BY lang");
  return { sourceLangs: source.map((row) => row.lang), targetLangs: target.map((row) => row.lang) };
}

// The capability instances that have results, with their last observed name.
export async function listHistoryCapabilities(db: SqlDatabase, missingLabel = "Unknown service"): Promise<Array<{ refKey: string; label: string }>> {
  // SQLite takes the bare columns of a MAX() aggregate from the row holding the maximum.
  const rows = await db.select<{ ref_key: string; q: string | null; d: string | null; p: string | null }>(
    "SELECT capability_instance_ref_key AS ref_key, capability_qualified_display_name AS q, capability_display_name AS d, provider_label AS p, MAX(last_accessed_at) AS seen FROM processing_results WHERE capability_instance_ref_key IS NOT NULL GROUP BY capability_instance_ref_key ORDER BY capability_instance_ref_key",
  );
  return rows.map((row) => ({ refKey: row.ref_key, label: row.q || row.d || row.p || missingLabel }));
}

// --- deletions (each one transaction) ---

const unreferencedSourceSql =
  "NOT EXISTS (SELECT 1 FROM processing_results r WHERE r.source_id = text_sources.id OR r.context_source_id = text_sources.id) AND NOT EXISTS (SELECT 1 FROM translation_history_queries q WHERE q.source_id = text_sources.id)";

export async function deleteTranslationGroup(db: SqlDatabase, cardId: string): Promise<void> {
  if (cardId.startsWith("legacy:")) {
    const [, sourceId, targetLang, operation] = /^legacy:(.*):([^:]*):([^:]*)$/.exec(cardId) ?? [];
    if (!sourceId) return;
    await db.executeTransaction([
      { query: "DELETE FROM processing_results WHERE history_query_id IS NULL AND source_id = ? AND target_lang = ? AND operation = ?", values: [sourceId, targetLang, operation] },
      { query: orphanContentsSql },
      { query: `DELETE FROM text_sources WHERE id = ? AND ${unreferencedSourceSql}`, values: [sourceId] },
    ]);
    return;
  }
  await db.executeTransaction([
    { query: "CREATE TEMP TABLE IF NOT EXISTS history_deleted_card (source_id TEXT)" },
    { query: "DELETE FROM temp.history_deleted_card" },
    { query: "INSERT INTO temp.history_deleted_card (source_id) SELECT source_id FROM translation_history_queries WHERE id = ?", values: [cardId] },
    { query: "DELETE FROM processing_results WHERE history_query_id = ?", values: [cardId] },
    { query: "DELETE FROM translation_history_queries WHERE id = ?", values: [cardId] },
    { query: orphanContentsSql },
    { query: `DELETE FROM text_sources WHERE id IN (SELECT source_id FROM temp.history_deleted_card) AND ${unreferencedSourceSql}` },
    { query: "DROP TABLE temp.history_deleted_card" },
  ]);
}

export async function deleteSingleTranslation(db: SqlDatabase, id: string): Promise<void> {
  await db.executeTransaction([
    { query: "DELETE FROM processing_results WHERE id = ?", values: [id] },
    { query: orphanQueriesSql },
    { query: orphanContentsSql },
  ]);
}

export async function deleteSourceHistory(db: SqlDatabase, sourceId: string): Promise<void> {
  await db.executeTransaction([{ query: "DELETE FROM text_sources WHERE id = ?", values: [sourceId] }, { query: orphanContentsSql }]);
}

export async function clearSourceHistory(db: SqlDatabase): Promise<void> {
  await db.executeTransaction([{ query: "DELETE FROM text_sources" }, { query: "DELETE FROM translation_result_contents" }]);
}

// --- day summary ---

export async function getTranslationDateSummary(db: SqlDatabase, filters: HistoryFilters = {}): Promise<Array<{ date: string; count: number }>> {
  const where = cardWhere(filters);
  return db.select<{ date: string; count: number }>(
    `SELECT date(k.card_time, 'unixepoch', 'localtime') AS date, COUNT(*) AS count ${cardFrom} ${where.sql} GROUP BY date ORDER BY date DESC`,
    where.values,
  );
}

export async function getTranslationTodayCount(db: SqlDatabase, nowMs = Date.now()): Promise<number> {
  const midnight = new Date(nowMs);
  midnight.setHours(0, 0, 0, 0);
  const rows = await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM translation_history_cards WHERE card_time >= ?", [Math.floor(midnight.getTime() / 1000)]);
  return Number(rows[0]?.n ?? 0);
}

// --- statistics ---

export interface StatisticsRange {
  from: number;
  to: number;
  compareFrom: number;
  compareTo: number;
  hourly: boolean;
}

export interface TrendPoint {
  label: string;
  count: number;
  words: number;
  characters: number;
}

export interface Statistics {
  granularity: "hour" | "day";
  count: number;
  words: number;
  characters: number;
  compare: { count: number; words: number; characters: number };
  trend: TrendPoint[];
  targetLanguages: Array<{ lang: string; count: number }>;
  sourceLanguages: Array<{ lang: string; count: number }>;
  capabilityUsage: Array<{ label: string } & Record<string, number | string>>;
  capabilities: Array<{ capabilityInstanceRefKey: string; displayName: string; displayNameKey: string | null }>;
  hourlyActivity: Array<{ hour: number; count: number }>;
}

interface RunRow {
  started: number;
  text: string | null;
  result_id: string | null;
  source_lang: string | null;
  target_lang: string | null;
  ref_key: string | null;
}

// Words as the statistics count them: blanks in the trimmed text plus one.
export function statisticsWordCount(text: string): number {
  return (text.trim().match(/ /g)?.length ?? 0) + 1;
}

const pad2 = (value: number) => String(value).padStart(2, "0");
const dayLabel = (date: Date) => `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
const hourLabel = (date: Date) => `${date.getHours()}:00`;

function bucketsOf(from: number, to: number, hourly: boolean): Array<{ key: string; label: string }> {
  const buckets: Array<{ key: string; label: string }> = [];
  const cursor = new Date(from * 1000);
  if (hourly) cursor.setMinutes(0, 0, 0);
  else cursor.setHours(0, 0, 0, 0);
  const end = to * 1000;
  while (cursor.getTime() <= end && buckets.length < 10_000) {
    const key = hourly ? `${dayLabel(cursor)} ${hourLabel(cursor)}` : dayLabel(cursor);
    buckets.push({ key, label: hourly ? hourLabel(cursor) : dayLabel(cursor) });
    if (hourly) cursor.setHours(cursor.getHours() + 1);
    else cursor.setDate(cursor.getDate() + 1);
  }
  return buckets;
}

const bucketKeyOf = (seconds: number, hourly: boolean) => {
  const date = new Date(seconds * 1000);
  return hourly ? `${dayLabel(date)} ${hourLabel(date)}` : dayLabel(date);
};

async function runsIn(db: SqlDatabase, from: number, to: number): Promise<RunRow[]> {
  // A run's source text is gone after its source was cleared; it still counts, with no words.
  return db.select<RunRow>(
    "SELECT u.started_at_ms / 1000 AS started, s.text AS text, r.id AS result_id, r.source_lang AS source_lang, r.target_lang AS target_lang, u.capability_instance_ref_key AS ref_key FROM runtime_runs u LEFT JOIN text_sources s ON s.id = u.source_id LEFT JOIN processing_results r ON r.id = u.processing_result_id WHERE u.state = 'settled' AND u.started_at_ms >= ? AND u.started_at_ms < ?",
    [from * 1000, (to + 1) * 1000],
  );
}

function totals(runs: readonly RunRow[]): { count: number; words: number; characters: number } {
  let words = 0;
  let characters = 0;
  for (const run of runs) {
    if (run.text === null) continue;
    words += statisticsWordCount(run.text);
    characters += run.text.length;
  }
  return { count: runs.length, words, characters };
}

function distribution(values: Array<string | null>, empty: string): Array<{ lang: string; count: number }> {
  const counts = new Map<string, number>();
  for (const value of values) counts.set(value ?? empty, (counts.get(value ?? empty) ?? 0) + 1);
  return [...counts.entries()].map(([lang, count]) => ({ lang, count })).sort((a, b) => b.count - a.count || a.lang.localeCompare(b.lang));
}

export async function getStatistics(db: SqlDatabase, range: StatisticsRange, missingLabel = "Unknown service"): Promise<Statistics> {
  const runs = await runsIn(db, range.from, range.to);
  const compareRuns = await runsIn(db, range.compareFrom, range.compareTo);
  const buckets = bucketsOf(range.from, range.to, range.hourly);
  const trend = new Map(buckets.map((bucket) => [bucket.key, { label: bucket.label, count: 0, words: 0, characters: 0 }]));
  const refKeys = [...new Set(runs.map((run) => run.ref_key).filter((key): key is string => key !== null))].sort();
  const usage = new Map(buckets.map((bucket) => [bucket.key, Object.fromEntries(refKeys.map((key) => [key, 0])) as Record<string, number>]));
  const hourly = Array.from({ length: 24 }, (_, hour) => ({ hour, count: 0 }));
  for (const run of runs) {
    const key = bucketKeyOf(run.started, range.hourly);
    const point = trend.get(key);
    if (point) {
      point.count += 1;
      if (run.text !== null) {
        point.words += statisticsWordCount(run.text);
        point.characters += run.text.length;
      }
    }
    if (run.ref_key !== null) {
      const bucket = usage.get(key);
      if (bucket) bucket[run.ref_key] = (bucket[run.ref_key] ?? 0) + 1;
    }
    hourly[new Date(run.started * 1000).getHours()]!.count += 1;
  }
  const withResult = runs.filter((run) => run.result_id !== null);
  const names = new Map((await listHistoryCapabilities(db, missingLabel)).map((entry) => [entry.refKey, entry.label]));
  return {
    granularity: range.hourly ? "hour" : "day",
    ...totals(runs),
    compare: totals(compareRuns),
    trend: buckets.map((bucket) => trend.get(bucket.key)!),
    // A run whose result was deleted still counts, but its languages are unknown.
    targetLanguages: distribution(withResult.map((run) => run.target_lang), "auto"),
    sourceLanguages: distribution(withResult.map((run) => run.source_lang), "auto"),
    capabilityUsage: buckets.map((bucket) => ({ label: bucket.label, ...usage.get(bucket.key)! })),
    capabilities: refKeys.map((key) => ({ capabilityInstanceRefKey: key, displayName: names.get(key) ?? missingLabel, displayNameKey: names.has(key) ? null : "history.missingProvider" })),
    hourlyActivity: hourly,
  };
}

export { processingResultStatusSql };
