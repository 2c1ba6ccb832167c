// The read side of the translation history: the card view the History page
// lists, the source view, statistics over the settled runs, and the
// deletions the pages offer.
import type { SqlDatabase } from "../core/db";
import {
  capabilityCardCountsTable,
  cardCapabilitiesTable,
  cardHasCurrentResult,
  cardLanguagesTable,
  cardListTable,
  currentResultsOfCardsSql,
  historyCapabilitiesTable,
} from "./historyCards";
import {
  orphanContentsSql,
  orphanQueriesSql,
  processingResultStatusSql,
  readResultRow,
  resultColumnsSql,
  type ProcessingResult,
} from "./processingResults";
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

export function capabilityLabel(
  row: {
    capabilityQualifiedDisplayName: string | null;
    capabilityDisplayName: string | null;
    providerLabel: string | null;
  },
  missing: string,
): string {
  return row.capabilityQualifiedDisplayName || row.capabilityDisplayName || row.providerLabel || missing;
}

function cardWhere(filters: HistoryFilters): { sql: string; values: unknown[] } {
  const parts: string[] = [];
  const values: unknown[] = [];
  const search = filters.search?.trim();
  if (search) {
    const pattern = containsPattern(search);
    const inResult = cardHasCurrentResult("COALESCE(r.result_text, c.result_text) LIKE ? ESCAPE '\\'", [pattern]);
    parts.push(`(s.normalized_text LIKE ? ESCAPE '\\' OR ${inResult.sql})`);
    values.push(pattern, ...inResult.values);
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
      `EXISTS (SELECT 1 FROM ${cardCapabilitiesTable} x WHERE x.card_id = k.card_id AND x.capability_instance_ref_key = ?)`,
    );
    values.push(filters.capabilityInstanceRefKey);
  }
  return { sql: parts.length > 0 ? `WHERE ${parts.join(" AND ")}` : "", values };
}

// The stored counts answer the total when only languages, or only a
// service, filter the cards.
function totalSql(filters: HistoryFilters): { sql: string; values: unknown[] } {
  const unfiltered = !filters.search?.trim() && filters.dateFrom === undefined && filters.dateTo === undefined;
  const onlyLanguages = unfiltered && !filters.capabilityInstanceRefKey;
  const onlyService = unfiltered && !filters.sourceLang && !filters.targetLang && filters.capabilityInstanceRefKey;
  if (onlyService) {
    return {
      sql: `SELECT COALESCE((SELECT card_count FROM ${capabilityCardCountsTable} WHERE capability_instance_ref_key = ?), 0)`,
      values: [filters.capabilityInstanceRefKey],
    };
  }
  if (!onlyLanguages) {
    const where = cardWhere(filters);
    return { sql: `SELECT COUNT(*) ${cardFrom} ${where.sql}`, values: where.values };
  }
  const parts: string[] = [];
  const values: unknown[] = [];
  if (filters.sourceLang) {
    parts.push("source_lang = ?");
    values.push(filters.sourceLang);
  }
  if (filters.targetLang) {
    parts.push("target_lang = ?");
    values.push(filters.targetLang);
  }
  return {
    sql: `SELECT COALESCE(SUM(card_count), 0) FROM ${cardLanguagesTable} ${parts.length > 0 ? `WHERE ${parts.join(" AND ")}` : ""}`,
    values,
  };
}

const cardFrom = `FROM ${cardListTable} k JOIN text_sources s ON s.id = k.source_id`;

interface CardServiceRow extends Record<string, unknown> {
  total_cards: number | null;
  card_pos: number | null;
  card_card_id: string | null;
  card_is_legacy: number;
  card_operation: string;
  card_source_id: string;
  card_text: string;
  card_source_lang: string | null;
  card_target_lang: string;
  card_time: number;
}

// One statement: the cards the clause picks, with their source texts, every
// current result of each (newest access first) and the total, if asked for;
// a card without results comes as one row with null result columns. The
// `leading` columns (each starting with a space and ending with a comma) are
// filled on the rows of the first card only.
function cardsWithServicesSql(clause: string, total: string | null, leading = ""): string {
  // CROSS JOIN keeps SQLite from walking every latency fact from the newest down.
  const runs =
    "(SELECT COUNT(*) FROM runtime_runs u WHERE u.processing_result_id = r.id) AS query_count, (SELECT f.value FROM runtime_runs u CROSS JOIN runtime_metric_facts f ON f.run_id = u.id WHERE u.processing_result_id = r.id AND f.key = 'latency.total' ORDER BY f.recorded_at_ms DESC LIMIT 1) AS duration_ms";
  return `WITH page AS (SELECT k.card_id, k.is_legacy, k.operation, k.source_id, s.text, k.source_lang, k.target_lang, k.card_time ${cardFrom} ${clause}),
cards AS (SELECT ROW_NUMBER() OVER (ORDER BY card_time DESC, card_id ASC) AS card_pos, * FROM page),
current AS (${currentResultsOfCardsSql("cards")}),
services AS (SELECT cr.card_pos AS service_card_pos, ${resultColumnsSql}, ${runs} FROM current cr JOIN processing_results r ON r.id = cr.result_id LEFT JOIN translation_result_contents c ON c.hash = r.content_hash)
SELECT ${total ?? "NULL"} AS total_cards,${leading} p.card_pos AS card_pos, p.card_id AS card_card_id, p.is_legacy AS card_is_legacy, p.operation AS card_operation, p.source_id AS card_source_id, p.text AS card_text, p.source_lang AS card_source_lang, p.target_lang AS card_target_lang, p.card_time AS card_time, v.*
FROM (SELECT 1) one LEFT JOIN cards p LEFT JOIN services v ON v.service_card_pos = p.card_pos
ORDER BY p.card_pos, v.last_accessed_at DESC, v.id DESC`;
}

// The rows of cardsWithServicesSql as card entries, in the cards' order.
function cardEntriesOf(rows: readonly CardServiceRow[], missingLabel: string): CardEntry[] {
  const cards: CardEntry[] = [];
  let position: number | null = null;
  for (const row of rows) {
    if (row.card_pos === null || row.card_pos === undefined) continue;
    if (row.card_pos !== position) {
      position = row.card_pos;
      cards.push({
        id: row.card_card_id as string,
        isLegacy: row.card_is_legacy === 1,
        mode: row.card_operation === "lookup" ? "lookup" : "translate",
        sourceId: row.card_source_id,
        sourceText: row.card_text,
        sourceLang: row.card_source_lang,
        targetLang: row.card_target_lang,
        lastActivityAt: Number(row.card_time),
        services: [],
      });
    }
    if (row.id === null || row.id === undefined) continue;
    const result = readResultRow(row, "processing-history");
    cards[cards.length - 1]!.services.push({
      ...result,
      translationId: result.id,
      capabilityDisplayLabel: capabilityLabel(result, missingLabel),
      durationMs: row.duration_ms === null || row.duration_ms === undefined ? null : Number(row.duration_ms),
      queryCount: Number(row.query_count ?? 0),
    });
  }
  return cards;
}

export async function getAggregatedTimeline(
  db: SqlDatabase,
  page: number,
  pageSize: number,
  filters: HistoryFilters = {},
  missingLabel = "Unknown service",
): Promise<{ total: number; items: CardEntry[] }> {
  const total = totalSql(filters);
  if (pageSize <= 0) {
    const rows = await db.select<{ n: number }>(`SELECT (${total.sql}) AS n`, total.values);
    return { total: Number(rows[0]?.n ?? 0), items: [] };
  }
  const where = cardWhere(filters);
  const offset = (Math.max(1, page) - 1) * pageSize;
  const rows = await db.select<CardServiceRow>(
    cardsWithServicesSql(`${where.sql} ORDER BY k.card_time DESC, k.card_id ASC LIMIT ? OFFSET ?`, `(${total.sql})`),
    [...where.values, pageSize, offset, ...total.values],
  );
  return { total: Number(rows[0]?.total_cards ?? 0), items: cardEntriesOf(rows, missingLabel) };
}

export async function getAggregatedEntryById(
  db: SqlDatabase,
  cardId: string,
  missingLabel = "Unknown service",
): Promise<CardEntry | null> {
  const rows = await db.select<CardServiceRow>(cardsWithServicesSql("WHERE k.card_id = ?", null), [cardId]);
  return cardEntriesOf(rows, missingLabel)[0] ?? null;
}

// The stored language lists and capabilities as JSON text, each one scalar
// subquery that SQLite evaluates once per statement.
const languageListSql = (column: string) =>
  `json((SELECT json_group_array(lang) FROM (SELECT DISTINCT ${column} AS lang FROM ${cardLanguagesTable} WHERE ${column} IS NOT NULL ORDER BY lang)))`;
const languagesJsonSql = `json_object('sourceLangs', ${languageListSql("source_lang")}, 'targetLangs', ${languageListSql("target_lang")})`;
const capabilitiesJsonSql = `(SELECT json_group_array(json_array(capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label)) FROM (SELECT * FROM ${historyCapabilitiesTable} ORDER BY capability_instance_ref_key))`;

export interface HistoryLanguages {
  sourceLangs: string[];
  targetLangs: string[];
}

export interface HistoryCapability {
  refKey: string;
  label: string;
}

const byteOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function languagesOf(json: unknown): HistoryLanguages {
  const parsed = JSON.parse(String(json ?? "{}")) as Partial<HistoryLanguages>;
  return { sourceLangs: parsed.sourceLangs ?? [], targetLangs: parsed.targetLangs ?? [] };
}

// Aggregates keep their input's order in practice; the sort makes it a promise.
function capabilitiesOf(json: unknown, missingLabel: string): HistoryCapability[] {
  const rows = JSON.parse(String(json ?? "[]")) as Array<[string, string | null, string | null, string | null]>;
  return rows
    .map(([refKey, q, d, p]) => ({ refKey, label: q || d || p || missingLabel }))
    .sort((a, b) => byteOrder(a.refKey, b.refKey));
}

export async function getNewTablesDistinctLangs(db: SqlDatabase): Promise<HistoryLanguages> {
  const rows = await db.select<{ languages: string }>(`SELECT ${languagesJsonSql} AS languages`);
  return languagesOf(rows[0]?.languages);
}

// The capability instances that have results, with their last observed name.
export async function listHistoryCapabilities(
  db: SqlDatabase,
  missingLabel = "Unknown service",
): Promise<HistoryCapability[]> {
  const rows = await db.select<{ capabilities: string }>(`SELECT ${capabilitiesJsonSql} AS capabilities`);
  return capabilitiesOf(rows[0]?.capabilities, missingLabel);
}

export interface HistoryPageView {
  page: { total: number; items: CardEntry[] };
  services: HistoryCapability[];
  languages: HistoryLanguages;
}

// What the History page shows on opening and on every filter change: the
// first `limit` cards with their total, the services and the languages of
// the filters, in one statement and so one call.
export async function getHistoryPageView(
  db: SqlDatabase,
  limit: number,
  filters: HistoryFilters = {},
  missingLabel = "Unknown service",
): Promise<HistoryPageView> {
  const total = totalSql(filters);
  const where = cardWhere(filters);
  const first = "CASE WHEN p.card_pos IS NULL OR p.card_pos = 1 THEN";
  const rows = await db.select<CardServiceRow & { history_capabilities: string; history_languages: string }>(
    cardsWithServicesSql(
      `${where.sql} ORDER BY k.card_time DESC, k.card_id ASC LIMIT ?`,
      `(${total.sql})`,
      ` ${first} ${capabilitiesJsonSql} END AS history_capabilities, ${first} ${languagesJsonSql} END AS history_languages,`,
    ),
    [...where.values, Math.max(0, limit), ...total.values],
  );
  return {
    page: { total: Number(rows[0]?.total_cards ?? 0), items: cardEntriesOf(rows, missingLabel) },
    services: capabilitiesOf(rows[0]?.history_capabilities, missingLabel),
    languages: languagesOf(rows[0]?.history_languages),
  };
}

// --- deletions (each one transaction) ---

const unreferencedSourceSql =
  "NOT EXISTS (SELECT 1 FROM processing_results r WHERE r.source_id = text_sources.id OR r.context_source_id = text_sources.id) AND NOT EXISTS (SELECT 1 FROM translation_history_queries q WHERE q.source_id = text_sources.id)";

export async function deleteTranslationGroup(db: SqlDatabase, cardId: string): Promise<void> {
  if (cardId.startsWith("legacy:")) {
    const [, sourceId, targetLang, operation] = /^legacy:(.*):([^:]*):([^:]*)$/.exec(cardId) ?? [];
    if (!sourceId) return;
    await db.executeTransaction([
      {
        query:
          "DELETE FROM processing_results WHERE history_query_id IS NULL AND source_id = ? AND target_lang = ? AND operation = ?",
        values: [sourceId, targetLang, operation],
      },
      { query: orphanContentsSql },
      { query: `DELETE FROM text_sources WHERE id = ? AND ${unreferencedSourceSql}`, values: [sourceId] },
    ]);
    return;
  }
  await db.executeTransaction([
    { query: "CREATE TEMP TABLE IF NOT EXISTS history_deleted_card (source_id TEXT)" },
    { query: "DELETE FROM temp.history_deleted_card" },
    {
      query:
        "INSERT INTO temp.history_deleted_card (source_id) SELECT source_id FROM translation_history_queries WHERE id = ?",
      values: [cardId],
    },
    { query: "DELETE FROM processing_results WHERE history_query_id = ?", values: [cardId] },
    { query: "DELETE FROM translation_history_queries WHERE id = ?", values: [cardId] },
    { query: orphanContentsSql },
    {
      query: `DELETE FROM text_sources WHERE id IN (SELECT source_id FROM temp.history_deleted_card) AND ${unreferencedSourceSql}`,
    },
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
  await db.executeTransaction([
    { query: "DELETE FROM text_sources WHERE id = ?", values: [sourceId] },
    { query: orphanContentsSql },
  ]);
}

export async function clearSourceHistory(db: SqlDatabase): Promise<void> {
  await db.executeTransaction([
    { query: "DELETE FROM text_sources" },
    { query: "DELETE FROM translation_result_contents" },
  ]);
}

// --- day summary ---

export async function getTranslationDateSummary(
  db: SqlDatabase,
  filters: HistoryFilters = {},
): Promise<Array<{ date: string; count: number }>> {
  const where = cardWhere(filters);
  return db.select<{ date: string; count: number }>(
    `SELECT date(k.card_time, 'unixepoch', 'localtime') AS date, COUNT(*) AS count ${cardFrom} ${where.sql} GROUP BY date ORDER BY date DESC`,
    where.values,
  );
}

export async function getTranslationTodayCount(db: SqlDatabase, nowMs = Date.now()): Promise<number> {
  const midnight = new Date(nowMs);
  midnight.setHours(0, 0, 0, 0);
  const rows = await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${cardListTable} WHERE card_time >= ?`, [
    Math.floor(midnight.getTime() / 1000),
  ]);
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
  // A run that failed or was cancelled translated nothing, so it is not counted as a translation.
  return db.select<RunRow>(
    "SELECT u.started_at_ms / 1000 AS started, s.text AS text, r.id AS result_id, r.source_lang AS source_lang, r.target_lang AS target_lang, u.capability_instance_ref_key AS ref_key FROM runtime_runs u LEFT JOIN text_sources s ON s.id = u.source_id LEFT JOIN processing_results r ON r.id = u.processing_result_id WHERE u.state = 'settled' AND u.outcome IN ('success', 'partial') AND u.started_at_ms >= ? AND u.started_at_ms < ?",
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
  return [...counts.entries()]
    .map(([lang, count]) => ({ lang, count }))
    .sort((a, b) => b.count - a.count || a.lang.localeCompare(b.lang));
}

export async function getStatistics(
  db: SqlDatabase,
  range: StatisticsRange,
  missingLabel = "Unknown service",
): Promise<Statistics> {
  const runs = await runsIn(db, range.from, range.to);
  const compareRuns = await runsIn(db, range.compareFrom, range.compareTo);
  const buckets = bucketsOf(range.from, range.to, range.hourly);
  const trend = new Map(
    buckets.map((bucket) => [bucket.key, { label: bucket.label, count: 0, words: 0, characters: 0 }]),
  );
  const refKeys = [...new Set(runs.map((run) => run.ref_key).filter((key): key is string => key !== null))].sort();
  const usage = new Map(
    buckets.map((bucket) => [bucket.key, Object.fromEntries(refKeys.map((key) => [key, 0])) as Record<string, number>]),
  );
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
    targetLanguages: distribution(
      withResult.map((run) => run.target_lang),
      "auto",
    ),
    sourceLanguages: distribution(
      withResult.map((run) => run.source_lang),
      "auto",
    ),
    capabilityUsage: buckets.map((bucket) => ({ label: bucket.label, ...usage.get(bucket.key)! })),
    capabilities: refKeys.map((key) => ({
      capabilityInstanceRefKey: key,
      displayName: names.get(key) ?? missingLabel,
      displayNameKey: names.has(key) ? null : "history.missingProvider",
    })),
    hourlyActivity: hourly,
  };
}

export { processingResultStatusSql };
