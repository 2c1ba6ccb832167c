// The vocabulary library: the user's words, phrases and sentences with the
// results services gave for them, added by hand or after a translation.
import type { SqlDatabase } from "../core/db";
import { log } from "../core/log";
import { settingDefault } from "../core/settingsSchema";
import { newId } from "./historyIds";
import type { ProviderSnapshot, ResultBlock } from "./processingResults";
import { containsPattern, normalizeText, unixSeconds } from "./textNormalization";

export type TextUnit = "word" | "phrase" | "sentence";
export type LibraryMode = "translate" | "lookup";
export type LibraryChange = "create" | "update" | "delete";

export interface LibrarySnapshotElement extends ProviderSnapshot {
  results: ResultBlock[];
  addedAt?: number;
}

export interface LibraryEntry {
  id: string;
  text: string;
  normalizedText: string;
  sourceLang: string | null;
  targetLang: string;
  textUnit: TextUnit;
  mode: LibraryMode;
  providerRefKey: string | null;
  capabilityInstanceRefKey: string | null;
  snapshot: LibrarySnapshotElement[] | null;
  note: string | null;
  addedAt: number;
  lastSeenAt: number;
  addedBy: "manual" | "auto";
  seenCount: number;
  sourceId: string | null;
}

export interface LibraryContext {
  readonly db: SqlDatabase;
  readonly notifyChanged?: (change: { entryId?: string; op: LibraryChange }) => Promise<void> | void;
  readonly setting?: (
    key: "library.autoSaveLookup" | "library.autoSaveTranslate" | "library.autoSaveMaxLength",
  ) => unknown;
  readonly nowMs?: () => number;
}

export const autoSaveDebounceSeconds = 3600;

export function textUnitOf(text: string): TextUnit {
  const trimmed = text.trim();
  const length = [...trimmed].length;
  if (length <= 30 && !/\s/u.test(trimmed)) return "word";
  return length <= 80 ? "phrase" : "sentence";
}

// "[library.runtime.degraded]" with only the fields the library's lines carry.
export function libraryLog(stage: string, operation?: LibraryChange): void {
  log.degraded("[library.runtime.degraded]", operation ? { operation, stage } : { stage });
}

function providerSourceOf(refKey: string): string {
  if (refKey.startsWith("workflow-provider:v1:")) return "workflow";
  if (refKey.startsWith("host-provider:v1:")) return "host";
  return "service-capability";
}

const providerColumns =
  "provider_ref_key, provider_source, provider_label, provider_meta_json, capability_instance_ref_key, capability_owner_type, capability_owner_id, capability_instance_id, capability_kind, capability_owner_display_name, capability_display_name, capability_qualified_display_name, capability_display_state, capability_detail_target_json";

function providerValues(first: LibrarySnapshotElement | undefined): unknown[] {
  if (!first) return Array.from({ length: 14 }, () => null);
  return [
    first.providerRefKey,
    providerSourceOf(first.providerRefKey),
    null,
    null,
    first.capabilityInstanceRefKey ?? null,
    first.capabilityOwnerType ?? null,
    first.capabilityOwnerId ?? null,
    first.capabilityInstanceId ?? null,
    first.capabilityKind ?? null,
    first.capabilityOwnerDisplayName ?? null,
    first.capabilityDisplayName ?? null,
    first.capabilityQualifiedDisplayName ?? null,
    first.capabilityDisplayState ?? null,
    first.capabilityDetailTarget ? JSON.stringify(first.capabilityDetailTarget) : null,
  ];
}

function readSnapshot(raw: unknown, addedAt: number): LibrarySnapshotElement[] | null {
  if (raw === null || raw === undefined) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(String(raw));
  } catch {
    libraryLog("snapshot-parse");
    return null;
  }
  if (!Array.isArray(parsed) || parsed.length === 0) return null;
  const first = parsed[0] as Record<string, unknown>;
  if (typeof first?.providerRefKey !== "string" || !Array.isArray(first.results)) return null;
  return (parsed as Array<Record<string, unknown>>)
    .filter(
      (element) =>
        typeof element.providerRefKey === "string" &&
        typeof element.capabilityInstanceRefKey === "string" &&
        typeof element.capabilityQualifiedDisplayName === "string",
    )
    .map((element) => ({
      ...(element as unknown as LibrarySnapshotElement),
      addedAt: typeof element.addedAt === "number" ? element.addedAt : addedAt,
    }));
}

function readEntry(row: Record<string, unknown>): LibraryEntry {
  const source = row.provider_source;
  if (source !== null && source !== undefined && !["service-capability", "workflow", "host"].includes(String(source))) {
    throw new Error(`library: unknown provider_source "${String(source)}"`);
  }
  const addedAt = Number(row.added_at);
  return {
    id: String(row.id),
    text: String(row.text),
    normalizedText: String(row.normalized_text),
    sourceLang: (row.source_lang as string | null) ?? null,
    targetLang: String(row.target_lang),
    textUnit: row.text_unit as TextUnit,
    mode: row.mode as LibraryMode,
    providerRefKey: (row.provider_ref_key as string | null) ?? null,
    capabilityInstanceRefKey: (row.capability_instance_ref_key as string | null) ?? null,
    snapshot: readSnapshot(row.snapshot, addedAt),
    note: (row.note as string | null) ?? null,
    addedAt,
    lastSeenAt: Number(row.last_seen_at),
    addedBy: row.added_by === "auto" ? "auto" : "manual",
    seenCount: Number(row.seen_count),
    sourceId: (row.source_id as string | null) ?? null,
  };
}

async function notify(context: LibraryContext, change: { entryId?: string; op: LibraryChange }): Promise<void> {
  try {
    await context.notifyChanged?.(change);
  } catch {
    libraryLog("broadcast-change", change.op);
  }
}

export async function getEntryById(context: LibraryContext, id: string): Promise<LibraryEntry | null> {
  const rows = await context.db.select("SELECT * FROM library_entries WHERE id = ?", [id]);
  return rows[0] ? readEntry(rows[0]) : null;
}

export async function getEntryByText(
  context: LibraryContext,
  text: string,
  sourceLang: string | null,
  targetLang: string,
): Promise<LibraryEntry | null> {
  const rows = await context.db.select(
    "SELECT * FROM library_entries WHERE normalized_text = ? AND source_lang IS ? AND target_lang = ?",
    [normalizeText(text), sourceLang, targetLang],
  );
  return rows[0] ? readEntry(rows[0]) : null;
}

export async function isStarred(
  context: LibraryContext,
  text: string,
  sourceLang: string | null,
  targetLang: string,
): Promise<boolean> {
  return (await getEntryByText(context, text, sourceLang, targetLang)) !== null;
}

// Replaces stored elements in place by capability instance, keeps the rest,
// appends the new ones; every new element is stamped now.
export function mergeSnapshots(
  stored: readonly LibrarySnapshotElement[] | null,
  incoming: readonly LibrarySnapshotElement[],
  now: number,
): LibrarySnapshotElement[] {
  const pending = new Map(incoming.map((element) => [element.capabilityInstanceRefKey, { ...element, addedAt: now }]));
  const merged: LibrarySnapshotElement[] = [];
  for (const element of stored ?? []) {
    if (!element.capabilityInstanceRefKey) continue;
    const replacement = pending.get(element.capabilityInstanceRefKey);
    if (replacement) {
      merged.push(replacement);
      pending.delete(element.capabilityInstanceRefKey);
    } else merged.push(element);
  }
  merged.push(...pending.values());
  return merged;
}

async function mergeInto(
  context: LibraryContext,
  entry: LibraryEntry,
  incoming: readonly LibrarySnapshotElement[],
): Promise<LibraryEntry> {
  const now = unixSeconds(context.nowMs?.() ?? Date.now());
  const merged = mergeSnapshots(entry.snapshot, incoming, now);
  await context.db.execute(
    `UPDATE library_entries SET (${providerColumns}) = (${providerValues(merged[0])
      .map(() => "?")
      .join(", ")}), snapshot = ?, last_seen_at = ?, seen_count = seen_count + 1 WHERE id = ?`,
    [...providerValues(merged[0]), merged.length > 0 ? JSON.stringify(merged) : null, now, entry.id],
  );
  await notify(context, { entryId: entry.id, op: "update" });
  return (await getEntryById(context, entry.id)) ?? entry;
}

export interface UpsertEntryInput {
  text: string;
  sourceLang: string | null;
  targetLang: string;
  mode: LibraryMode;
  snapshot?: LibrarySnapshotElement[] | null;
  addedBy: "manual" | "auto";
  sourceId?: string | null;
}

export async function upsertEntry(
  context: LibraryContext,
  input: UpsertEntryInput,
): Promise<{ entry: LibraryEntry; isNew: boolean; debounced: boolean }> {
  const nowMs = context.nowMs?.() ?? Date.now();
  const now = unixSeconds(nowMs);
  const found = await getEntryByText(context, input.text, input.sourceLang, input.targetLang);
  if (found) {
    const debounced = input.addedBy === "auto" && now - found.lastSeenAt < autoSaveDebounceSeconds;
    if (input.snapshot && input.snapshot.length > 0)
      return { entry: await mergeInto(context, found, input.snapshot), isNew: false, debounced };
    await context.db.execute("UPDATE library_entries SET last_seen_at = ?, seen_count = seen_count + 1 WHERE id = ?", [
      now,
      found.id,
    ]);
    await notify(context, { entryId: found.id, op: "update" });
    return { entry: (await getEntryById(context, found.id)) ?? found, isNew: false, debounced };
  }
  const id = newId();
  const snapshot =
    input.snapshot && input.snapshot.length > 0
      ? input.snapshot.map((element) => ({ ...element, addedAt: element.addedAt ?? now }))
      : null;
  await context.db.execute(
    `INSERT INTO library_entries (id, text, normalized_text, source_lang, target_lang, text_unit, mode, ${providerColumns}, snapshot, note, added_at, last_seen_at, added_by, seen_count, source_id, mastery_level, last_reviewed_at, next_review_at) VALUES (${Array.from({ length: 7 + 14 + 10 }, () => "?").join(", ")})`,
    [
      id,
      input.text,
      normalizeText(input.text),
      input.sourceLang,
      input.targetLang,
      textUnitOf(input.text),
      input.mode,
      ...providerValues(snapshot?.[0]),
      snapshot ? JSON.stringify(snapshot) : null,
      null,
      now,
      now,
      input.addedBy,
      1,
      input.sourceId ?? null,
      0,
      null,
      null,
    ],
  );
  const entry = await getEntryById(context, id);
  if (!entry) throw new Error(`upsertEntry: row missing after insert (id=${id})`);
  await notify(context, { entryId: id, op: "create" });
  return { entry, isNew: true, debounced: false };
}

export interface SettleInput {
  text: string;
  sourceLang: string | null;
  targetLang: string;
  mode: LibraryMode;
  services: LibrarySnapshotElement[];
  sourceId?: string | null;
}

export async function settleLibraryEntry(context: LibraryContext, input: SettleInput): Promise<void> {
  if (input.services.length === 0) return;
  const existing = await getEntryByText(context, input.text, input.sourceLang, input.targetLang);
  if (existing) {
    await mergeInto(context, existing, input.services);
    return;
  }
  const setting = (key: "library.autoSaveLookup" | "library.autoSaveTranslate" | "library.autoSaveMaxLength") =>
    context.setting?.(key) ?? settingDefault(key);
  const enabled = input.mode === "lookup" ? setting("library.autoSaveLookup") : setting("library.autoSaveTranslate");
  const maxLength = Number(setting("library.autoSaveMaxLength"));
  const length = [...input.text.trim()].length;
  if (enabled !== true || length < 1 || length > maxLength) return;
  const now = unixSeconds(context.nowMs?.() ?? Date.now());
  try {
    await upsertEntry(context, {
      ...input,
      snapshot: input.services.map((element) => ({ ...element, addedAt: now })),
      addedBy: "auto",
    });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    if (!/unique|constraint failed/i.test(message)) throw error;
    // Another window added it meanwhile: refresh that one.
    let raced: LibraryEntry | null = null;
    try {
      raced = await getEntryByText(context, input.text, input.sourceLang, input.targetLang);
      if (raced) await mergeInto(context, raced, input.services);
    } catch {
      libraryLog("settle-race-retry", "update");
      throw error;
    }
    if (!raced) throw error;
  }
}

export interface ListOptions {
  filters?: {
    textUnit?: TextUnit;
    addedBy?: "manual" | "auto";
    sourceLang?: string | null;
    targetLang?: string;
    fromAt?: number;
    toAt?: number;
    search?: string;
  };
  sort?: "added-desc" | "alpha" | "text-unit" | "last-seen-desc" | "seen-count-desc";
  limit?: number;
  offset?: number;
}

const sortSql: Record<NonNullable<ListOptions["sort"]>, string> = {
  "added-desc": "added_at DESC, id DESC",
  alpha: "normalized_text ASC, id ASC",
  "text-unit": "CASE text_unit WHEN 'word' THEN 0 WHEN 'phrase' THEN 1 ELSE 2 END, added_at DESC, id DESC",
  "last-seen-desc": "last_seen_at DESC, id DESC",
  "seen-count-desc": "seen_count DESC, last_seen_at DESC, id DESC",
};

export async function listEntries(
  context: LibraryContext,
  options: ListOptions = {},
): Promise<{ items: LibraryEntry[]; total: number }> {
  const parts: string[] = [];
  const values: unknown[] = [];
  const filters = options.filters ?? {};
  if (filters.textUnit) parts.push("text_unit = ?"), values.push(filters.textUnit);
  if (filters.addedBy) parts.push("added_by = ?"), values.push(filters.addedBy);
  if (filters.sourceLang !== undefined) {
    if (filters.sourceLang === null) parts.push("source_lang IS NULL");
    else parts.push("source_lang = ?"), values.push(filters.sourceLang);
  }
  if (filters.targetLang) parts.push("target_lang = ?"), values.push(filters.targetLang);
  if (filters.fromAt !== undefined) parts.push("added_at >= ?"), values.push(filters.fromAt);
  if (filters.toAt !== undefined) parts.push("added_at < ?"), values.push(filters.toAt);
  if (filters.search && filters.search.trim() !== "") {
    parts.push("(normalized_text LIKE ? ESCAPE '\\' OR note LIKE ? ESCAPE '\\')");
    values.push(containsPattern(normalizeText(filters.search)), containsPattern(filters.search.trim()));
  }
  const where = parts.length > 0 ? `WHERE ${parts.join(" AND ")}` : "";
  const limit = options.limit ?? 50;
  const offset = options.offset ?? 0;
  const rows = await context.db.select(
    `SELECT * FROM library_entries ${where} ORDER BY ${sortSql[options.sort ?? "added-desc"]} LIMIT ? OFFSET ?`,
    [...values, limit, offset],
  );
  const total = Number(
    (await context.db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM library_entries ${where}`, values))[0]?.n ?? 0,
  );
  return { items: rows.map(readEntry), total: Math.max(total, rows.length) };
}

export async function deleteEntry(context: LibraryContext, id: string): Promise<boolean> {
  const done = await context.db.execute("DELETE FROM library_entries WHERE id = ?", [id]);
  if (done.rowsAffected > 0) await notify(context, { entryId: id, op: "delete" });
  return done.rowsAffected > 0;
}

// One native transaction, so the deletes cannot land on different connections.
export async function batchDeleteEntries(context: LibraryContext, ids: readonly string[]): Promise<number> {
  if (ids.length === 0) return 0;
  const results = await context.db.executeTransaction(
    ids.map((id) => ({ query: "DELETE FROM library_entries WHERE id = ?", values: [id] })),
  );
  const deleted = results.reduce((sum, result) => sum + result.rowsAffected, 0);
  if (deleted > 0) await notify(context, { op: "delete" });
  return deleted;
}
