import type { CacheObjectRef, OpenedCacheDatabase, SqlStatement, SqlValue } from "./cacheDatabase";
import {
  cacheRowColumns,
  checkEntryForWrite,
  derivedCachePolicies,
  entryFromRow,
  isRetentionPassed,
  isSafeObjectName,
  rowForWrite,
  type CacheRow,
  type DerivedCacheEntry,
  type DerivedCacheEntryInput,
} from "./cacheEntry";

export type FailureReporter = (message: string, fields?: Record<string, unknown>) => void;

export interface DerivedCacheDeps {
  open: () => Promise<OpenedCacheDatabase>;
  now?: () => number;
  randomUUID?: () => string;
  // Default reporting when an operation brings no reporter of its own.
  logDegraded: FailureReporter;
  logRecovered: FailureReporter;
}

export interface WriteBound {
  maxInlineEntries: number;
  signal?: AbortSignal;
}

export interface DerivedCache {
  // Opens the database (dropping stale rows) now instead of at the first use;
  // false when it is unavailable.
  openDerivedCache(report?: FailureReporter): Promise<boolean>;
  readDerivedCacheEntry(cacheKey: string, report?: FailureReporter): Promise<DerivedCacheEntry | null>;
  scanDerivedCachePolicy(policyId: string, report?: FailureReporter): Promise<DerivedCacheEntry[]>;
  writeDerivedCacheEntry(entry: DerivedCacheEntryInput, bound?: WriteBound, report?: FailureReporter): Promise<boolean>;
  touchDerivedCacheEntry(
    cacheKey: string,
    accessedAtMs: number,
    notAfterMs: number,
    report?: FailureReporter,
  ): Promise<boolean>;
  deleteDerivedCacheEntries(keys: string[], report?: FailureReporter): Promise<boolean>;
  deleteDerivedCacheEntry(key: string, report?: FailureReporter): Promise<boolean>;
  deleteExpiredDerivedCacheEntry(key: string, now?: number, report?: FailureReporter): Promise<boolean>;
  resolveDerivedCacheObjectPath(entry: DerivedCacheEntry, report?: FailureReporter): Promise<string | null>;
}

export const derivedCacheTexts = {
  unavailable: "[derived-cache] unavailable; using cache misses for this process",
  removeObjectsFailed: "[derived-cache] failed to remove object files",
  discardedInvalid: "[derived-cache] discarded an invalid cache entry",
  readFailed: "[derived-cache] read failed; treating as a miss",
  scanFailed: "[derived-cache] policy scan failed; treating as empty",
  writeFailed: "[derived-cache] write failed; keeping the caller result uncached",
  revokeFailed: "[derived-cache] failed to revoke cache write ownership",
  touchFailed: "[derived-cache] access timestamp update failed",
  deleteFailed: "[derived-cache] delete failed",
  expiredDeleteFailed: "[derived-cache] expired entry delete failed",
  objectPathFailed: "[derived-cache] object path resolution failed",
  boundNeedsInline: "Bounded inline cache requires an inline JSON entry",
} as const;

const selectColumns = `SELECT ${cacheRowColumns} FROM cache_entries`;
const insertStatement = `INSERT OR REPLACE INTO cache_entries (${cacheRowColumns}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function objectRefOf(row: CacheRow): CacheObjectRef | null {
  return row.value_type === "object_file" && typeof row.object_suffix === "string" && typeof row.cache_key === "string"
    ? { cacheKey: row.cache_key, objectSuffix: row.object_suffix }
    : null;
}

function joinPath(dir: string, name: string): string {
  const separator = dir.includes("\\") && !dir.includes("/") ? "\\" : "/";
  return dir.endsWith(separator) ? `${dir}${name}` : `${dir}${separator}${name}`;
}

// One per window; opened on first use. No operation throws.
export function createDerivedCache(deps: DerivedCacheDeps): DerivedCache {
  const now = deps.now ?? Date.now;
  const randomUUID = deps.randomUUID ?? (() => crypto.randomUUID());
  let opening: Promise<OpenedCacheDatabase | null> | null = null;
  // Set once opened: a read then asks the database in its caller's turn.
  let openedDatabase: OpenedCacheDatabase | null = null;
  let unavailableReported = false;

  const degraded = (report: FailureReporter | undefined, message: string, fields?: Record<string, unknown>) =>
    (report ?? deps.logDegraded)(message, fields);

  async function removeObjectsOf(
    opened: OpenedCacheDatabase,
    rows: CacheRow[],
    report?: FailureReporter,
  ): Promise<void> {
    const objects = rows.map(objectRefOf).filter((ref): ref is CacheObjectRef => ref !== null);
    if (objects.length === 0) return;
    try {
      await opened.removeObjects(objects);
    } catch (error) {
      degraded(report, derivedCacheTexts.removeObjectsFailed, { error: errorText(error) });
    }
  }

  async function purgeAtOpen(opened: OpenedCacheDatabase): Promise<void> {
    const placeholders = derivedCachePolicies.map(() => "?").join(", ");
    const where = `policy_id NOT IN (${placeholders}) OR (retain_until_ms IS NOT NULL AND retain_until_ms <= ?)`;
    const values: SqlValue[] = [...derivedCachePolicies, now()];
    const doomed = (await opened.database.select(`${selectColumns} WHERE ${where}`, values)) as unknown as CacheRow[];
    if (doomed.length === 0) return;
    await opened.database.execute(`DELETE FROM cache_entries WHERE ${where}`, values);
    await removeObjectsOf(opened, doomed);
  }

  async function database(report?: FailureReporter): Promise<OpenedCacheDatabase | null> {
    if (!opening) {
      opening = (async () => {
        let opened: OpenedCacheDatabase;
        try {
          opened = await deps.open();
        } catch {
          return null;
        }
        try {
          await purgeAtOpen(opened);
        } catch (error) {
          // The cache still serves; stale rows are dropped again on read.
          deps.logDegraded(derivedCacheTexts.deleteFailed, { error: errorText(error) });
        }
        openedDatabase = opened;
        return opened;
      })();
    }
    const opened = await opening;
    if (!opened) {
      if (report) report(derivedCacheTexts.unavailable);
      else if (!unavailableReported) {
        unavailableReported = true;
        deps.logDegraded(derivedCacheTexts.unavailable);
      }
    }
    return opened;
  }

  async function deleteRows(opened: OpenedCacheDatabase, rows: CacheRow[], report?: FailureReporter): Promise<void> {
    const keys = rows.map((row) => row.cache_key).filter((key): key is string => typeof key === "string");
    if (keys.length === 0) return;
    await opened.database.execute(
      `DELETE FROM cache_entries WHERE cache_key IN (${keys.map(() => "?").join(", ")})`,
      keys,
    );
    await removeObjectsOf(opened, rows, report);
  }

  async function selectRowsByKeys(opened: OpenedCacheDatabase, keys: string[]): Promise<CacheRow[]> {
    return (await opened.database.select(
      `${selectColumns} WHERE cache_key IN (${keys.map(() => "?").join(", ")})`,
      keys,
    )) as unknown as CacheRow[];
  }

  return {
    async openDerivedCache(report) {
      return (await database(report)) !== null;
    },

    async readDerivedCacheEntry(cacheKey, report) {
      const opened = openedDatabase ?? (await database(report));
      if (!opened) return null;
      try {
        const rows = (await opened.database.select(`${selectColumns} WHERE cache_key = ?`, [
          cacheKey,
        ])) as unknown as CacheRow[];
        const row = rows[0];
        if (!row) return null;
        const entry = entryFromRow(row);
        if (!entry) {
          await deleteRows(opened, [row], report);
          (report ?? deps.logRecovered)(derivedCacheTexts.discardedInvalid, { cacheKey });
          return null;
        }
        if (isRetentionPassed(entry.retainUntilMs, now())) {
          await deleteRows(opened, [row], report);
          return null;
        }
        if (entry.object && !(await opened.objectExists({ cacheKey, objectSuffix: entry.object.suffix }))) return null;
        return entry;
      } catch (error) {
        degraded(report, derivedCacheTexts.readFailed, { cacheKey, error: errorText(error) });
        return null;
      }
    },

    async scanDerivedCachePolicy(policyId, report) {
      const opened = await database(report);
      if (!opened) return [];
      try {
        const rows = (await opened.database.select(
          `${selectColumns} WHERE policy_id = ? ORDER BY last_accessed_at_ms ASC, cache_key ASC`,
          [policyId],
        )) as unknown as CacheRow[];
        const at = now();
        const entries: DerivedCacheEntry[] = [];
        const expired: CacheRow[] = [];
        for (const row of rows) {
          const entry = entryFromRow(row);
          if (!entry) continue;
          if (isRetentionPassed(entry.retainUntilMs, at)) expired.push(row);
          else entries.push(entry);
        }
        await deleteRows(opened, expired, report);
        return entries;
      } catch (error) {
        degraded(report, derivedCacheTexts.scanFailed, { policyId, error: errorText(error) });
        return [];
      }
    },

    async writeDerivedCacheEntry(entry, bound, report) {
      const refused =
        checkEntryForWrite(entry) ??
        (bound && entry.valueType !== "inline_json" ? derivedCacheTexts.boundNeedsInline : null);
      if (refused) {
        degraded(report, derivedCacheTexts.writeFailed, { cacheKey: entry.cacheKey, error: refused });
        return false;
      }
      const row = rowForWrite(entry);
      if (!entryFromRow(row)) {
        // A row the reader would discard is not worth storing.
        degraded(report, derivedCacheTexts.writeFailed, {
          cacheKey: entry.cacheKey,
          error: "entry breaks the cache entry rules",
        });
        return false;
      }
      const opened = await database(report);
      if (!opened) return false;
      const values = [
        row.cache_key,
        row.policy_id,
        row.entry_status,
        row.value_type,
        row.payload_json,
        row.object_suffix,
        row.object_bytes,
        row.stored_at_ms,
        row.fresh_until_ms,
        row.retain_until_ms,
        row.last_accessed_at_ms,
      ] as SqlValue[];
      if (!bound) {
        try {
          await opened.database.execute(insertStatement, values);
          return true;
        } catch (error) {
          degraded(report, derivedCacheTexts.writeFailed, { cacheKey: entry.cacheKey, error: errorText(error) });
          return false;
        }
      }
      const signal = bound.signal;
      if (signal?.aborted) return false;
      const fence = { key: `derived-cache:${entry.cacheKey}`, token: randomUUID() };
      const revoke = async () => {
        try {
          await opened.database.clearWriteFence(fence);
        } catch (error) {
          degraded(report, derivedCacheTexts.revokeFailed, { cacheKey: entry.cacheKey, error: errorText(error) });
        }
      };
      const onAbort = () => void revoke();
      try {
        await opened.database.registerWriteFence(fence);
        signal?.addEventListener("abort", onAbort, { once: true });
        if (signal?.aborted) return false;
        const evict: SqlStatement = {
          query:
            "DELETE FROM cache_entries WHERE policy_id = ? AND value_type = 'inline_json' AND cache_key NOT IN " +
            "(SELECT cache_key FROM cache_entries WHERE policy_id = ? AND value_type = 'inline_json' " +
            "ORDER BY last_accessed_at_ms DESC, cache_key DESC LIMIT ?)",
          values: [entry.policyId, entry.policyId, Math.max(1, Math.floor(bound.maxInlineEntries))],
        };
        const result = await opened.database.executeFenced(insertStatement, values, fence, [evict]);
        return result.committed;
      } catch (error) {
        degraded(report, derivedCacheTexts.writeFailed, { cacheKey: entry.cacheKey, error: errorText(error) });
        return false;
      } finally {
        signal?.removeEventListener("abort", onAbort);
        await revoke();
      }
    },

    async touchDerivedCacheEntry(cacheKey, accessedAtMs, notAfterMs, report) {
      const opened = await database(report);
      if (!opened) return false;
      try {
        const result = await opened.database.execute(
          "UPDATE cache_entries SET last_accessed_at_ms = ? WHERE cache_key = ? AND last_accessed_at_ms <= ?",
          [accessedAtMs, cacheKey, notAfterMs],
        );
        return result.rowsAffected > 0;
      } catch (error) {
        degraded(report, derivedCacheTexts.touchFailed, { cacheKey, error: errorText(error) });
        return false;
      }
    },

    async deleteDerivedCacheEntries(keys, report) {
      const distinct = [...new Set(keys)];
      if (distinct.length === 0) return true;
      const opened = await database(report);
      if (!opened) return false;
      try {
        const rows = await selectRowsByKeys(opened, distinct);
        await opened.database.execute(
          `DELETE FROM cache_entries WHERE cache_key IN (${distinct.map(() => "?").join(", ")})`,
          distinct,
        );
        await removeObjectsOf(opened, rows, report);
        return true;
      } catch (error) {
        degraded(report, derivedCacheTexts.deleteFailed, { error: errorText(error) });
        return false;
      }
    },

    deleteDerivedCacheEntry(key, report) {
      return this.deleteDerivedCacheEntries([key], report);
    },

    async deleteExpiredDerivedCacheEntry(key, at, report) {
      const opened = await database(report);
      if (!opened) return false;
      try {
        const cutoff = at ?? now();
        const rows = (await opened.database.select(
          `${selectColumns} WHERE cache_key = ? AND retain_until_ms IS NOT NULL AND retain_until_ms <= ?`,
          [key, cutoff],
        )) as unknown as CacheRow[];
        if (rows.length === 0) return false;
        await opened.database.execute(
          "DELETE FROM cache_entries WHERE cache_key = ? AND retain_until_ms IS NOT NULL AND retain_until_ms <= ?",
          [key, cutoff],
        );
        await removeObjectsOf(opened, rows, report);
        return true;
      } catch (error) {
        degraded(report, derivedCacheTexts.expiredDeleteFailed, { cacheKey: key, error: errorText(error) });
        return false;
      }
    },

    async resolveDerivedCacheObjectPath(entry, report) {
      if (!entry.object) return null;
      const opened = await database(report);
      if (!opened) return null;
      try {
        if (!isSafeObjectName(entry.cacheKey, entry.object.suffix)) {
          throw new Error("object reference breaks the cache entry rules");
        }
        return joinPath(opened.objectsDir, `${entry.cacheKey}.${entry.object.suffix}`);
      } catch (error) {
        degraded(report, derivedCacheTexts.objectPathFailed, { cacheKey: entry.cacheKey, error: errorText(error) });
        return null;
      }
    },
  };
}
