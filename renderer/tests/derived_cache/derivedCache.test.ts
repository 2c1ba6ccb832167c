import { describe, expect, it } from "vitest";
import { createDerivedCache, derivedCacheTexts } from "../../src/core/derived_cache/derivedCache";
import type { DerivedCacheEntryInput } from "../../src/core/derived_cache/cacheEntry";
import { openTestCacheDatabase, type TestCacheDatabase } from "./sqlJsCacheDatabase";

const detection = "language-detection@1";

function inline(
  cacheKey: string,
  lastAccessedAtMs: number,
  extra: Partial<DerivedCacheEntryInput> = {},
): DerivedCacheEntryInput {
  return {
    cacheKey,
    policyId: detection,
    entryStatus: "ready",
    valueType: "inline_json",
    payload: { language: "en" },
    storedAtMs: lastAccessedAtMs,
    lastAccessedAtMs,
    freshUntilMs: null,
    retainUntilMs: null,
    ...extra,
  };
}

async function setup(options: { now?: number; seed?: (db: TestCacheDatabase) => void; openFails?: boolean } = {}) {
  const test = await openTestCacheDatabase();
  options.seed?.(test);
  const degraded: string[] = [];
  const recovered: Array<{ message: string; fields?: Record<string, unknown> }> = [];
  let clock = options.now ?? 1_000;
  let tokens = 0;
  const cache = createDerivedCache({
    open: async () => {
      if (options.openFails) throw new Error("cache SQLite quick_check failed: corrupt");
      return test.opened;
    },
    now: () => clock,
    randomUUID: () => `token-${++tokens}`,
    logDegraded: (message) => degraded.push(message),
    logRecovered: (message, fields) => recovered.push({ message, fields }),
  });
  return { cache, test, degraded, recovered, setNow: (value: number) => (clock = value) };
}

function insertRaw(test: TestCacheDatabase, row: Record<string, unknown>): void {
  const full = {
    policy_id: detection,
    entry_status: "ready",
    value_type: "inline_json",
    payload_json: "{}",
    object_suffix: null,
    object_bytes: null,
    stored_at_ms: 1,
    fresh_until_ms: null,
    retain_until_ms: null,
    last_accessed_at_ms: 1,
    ...row,
  };
  const keys = Object.keys(full);
  test.database.db.run(
    `INSERT INTO cache_entries (${keys.join(", ")}) VALUES (${keys.map(() => "?").join(", ")})`,
    Object.values(full),
  );
}

function keysIn(test: TestCacheDatabase): string[] {
  const statement = test.database.db.prepare("SELECT cache_key FROM cache_entries ORDER BY cache_key");
  const keys: string[] = [];
  while (statement.step()) keys.push(String(statement.getAsObject().cache_key));
  statement.free();
  return keys;
}

describe("derived cache reads", () => {
  it("discards rows that break the rules and logs them as recovered", async () => {
    const cases = [
      { name: "failed with an inline value", row: { entry_status: "failed", value_type: "inline_json" } },
      { name: "ready without a value", row: { entry_status: "ready", value_type: "none", payload_json: null } },
      { name: "inline without payload", row: { payload_json: null } },
      { name: "payload not JSON", row: { payload_json: "{not json" } },
      {
        name: "object key not lower-case",
        row: {
          cache_key: "Image-1",
          value_type: "object_file",
          payload_json: null,
          object_suffix: "png",
          object_bytes: 3,
        },
      },
      {
        name: "object suffix too long",
        row: { value_type: "object_file", payload_json: null, object_suffix: "abcdefghijklmnopq", object_bytes: 3 },
      },
      { name: "key longer than 256", row: { cache_key: "k".repeat(257) } },
      {
        name: "object named after a device",
        row: {
          cache_key: "con.cache",
          value_type: "object_file",
          payload_json: null,
          object_suffix: "png",
          object_bytes: 3,
        },
      },
    ];
    for (const c of cases) {
      const key = (c.row as { cache_key?: string }).cache_key ?? "bad-entry";
      const { cache, test, recovered } = await setup({ seed: (db) => insertRaw(db, { cache_key: key, ...c.row }) });
      expect(await cache.readDerivedCacheEntry(key), c.name).toBeNull();
      expect(keysIn(test), c.name).toEqual([]);
      expect(recovered, c.name).toEqual([{ message: derivedCacheTexts.discardedInvalid, fields: { cacheKey: key } }]);
    }
  });

  it("once open, a read asks the database in its caller's own turn", async () => {
    const { cache, test } = await setup();
    expect(await cache.writeDerivedCacheEntry(inline("k", 5))).toBe(true);
    const asked: string[] = [];
    const select = test.database.select.bind(test.database);
    test.database.select = (query, values) => {
      asked.push(String(values[0]));
      return select(query, values);
    };
    const reading = cache.readDerivedCacheEntry("k");
    expect(asked).toEqual(["k"]);
    expect((await reading)?.payload).toEqual({ language: "en" });
  });

  it("reads a valid entry and treats retention at or before now as gone", async () => {
    const cases = [
      { retain: null, found: true },
      { retain: 5_001, found: true },
      { retain: 5_000, found: false },
    ];
    for (const c of cases) {
      const { cache, test, setNow } = await setup({ now: 0 });
      expect(await cache.writeDerivedCacheEntry(inline("k", 10, { retainUntilMs: c.retain }))).toBe(true);
      setNow(5_000);
      const entry = await cache.readDerivedCacheEntry("k");
      expect(entry !== null, `retain ${c.retain}`).toBe(c.found);
      expect(keysIn(test)).toEqual(c.found ? ["k"] : []);
      if (entry) {
        expect(entry).toEqual({
          cacheKey: "k",
          entryStatus: "ready",
          freshUntilMs: null,
          lastAccessedAtMs: 10,
          object: null,
          payload: { language: "en" },
          policyId: detection,
          retainUntilMs: c.retain,
          storedAtMs: 10,
          valueType: "inline_json",
        });
      }
    }
  });

  it("misses an object entry whose file is gone and resolves the path of one that exists", async () => {
    const { cache, test } = await setup();
    const object = {
      cacheKey: "icon.example",
      policyId: "public-remote-image@1",
      entryStatus: "ready" as const,
      valueType: "object_file" as const,
      object: { byteSize: 10, suffix: "png" },
      storedAtMs: 1,
      lastAccessedAtMs: 1,
      freshUntilMs: null,
      retainUntilMs: null,
    };
    expect(await cache.writeDerivedCacheEntry(object)).toBe(true);
    expect(await cache.readDerivedCacheEntry("icon.example")).toBeNull();
    test.objects.add("icon.example.png");
    const entry = await cache.readDerivedCacheEntry("icon.example");
    expect(entry?.object).toEqual({ byteSize: 10, suffix: "png" });
    expect(await cache.resolveDerivedCacheObjectPath(entry!)).toBe(
      "C:\\Users\\u\\AppData\\Local\\Velquist\\cache\\objects\\icon.example.png",
    );
    expect(await cache.deleteDerivedCacheEntry("icon.example")).toBe(true);
    expect(test.removed).toEqual([{ cacheKey: "icon.example", objectSuffix: "png" }]);
  });

  it("purges unknown policies and passed retention at open, with their object files", async () => {
    const { cache, test } = await setup({
      now: 100,
      seed: (db) => {
        insertRaw(db, { cache_key: "old-policy", policy_id: "retired-policy@0" });
        insertRaw(db, {
          cache_key: "expired",
          value_type: "object_file",
          payload_json: null,
          object_suffix: "bin",
          object_bytes: 1,
          policy_id: "public-remote-image@1",
          retain_until_ms: 100,
        });
        insertRaw(db, { cache_key: "kept", retain_until_ms: 101 });
      },
    });
    expect(await cache.scanDerivedCachePolicy(detection)).toHaveLength(1);
    expect(keysIn(test)).toEqual(["kept"]);
    expect(test.removed).toEqual([{ cacheKey: "expired", objectSuffix: "bin" }]);
  });

  it("opened ahead: the purge runs then, and the answer tells whether the database is there", async () => {
    const cases = [
      { name: "opens", openFails: false, opened: true, keys: ["kept"], degraded: [] },
      {
        name: "unavailable",
        openFails: true,
        opened: false,
        keys: ["expired", "kept"],
        degraded: [derivedCacheTexts.unavailable],
      },
    ];
    for (const c of cases) {
      const { cache, test, degraded } = await setup({
        now: 100,
        openFails: c.openFails,
        seed: (db) => {
          insertRaw(db, { cache_key: "expired", retain_until_ms: 100 });
          insertRaw(db, { cache_key: "kept", retain_until_ms: 101 });
        },
      });
      expect(await cache.openDerivedCache(), c.name).toBe(c.opened);
      expect(keysIn(test), c.name).toEqual(c.keys);
      // A later use neither opens again nor reports the failure a second time.
      await cache.readDerivedCacheEntry("kept");
      expect(degraded, c.name).toEqual(c.degraded);
    }
  });

  it("scans a policy least recently used first, skipping invalid rows", async () => {
    const { cache } = await setup({
      seed: (db) => {
        insertRaw(db, { cache_key: "b", last_accessed_at_ms: 5 });
        insertRaw(db, { cache_key: "a", last_accessed_at_ms: 5 });
        insertRaw(db, { cache_key: "c", last_accessed_at_ms: 1 });
        insertRaw(db, { cache_key: "broken", payload_json: "nope", last_accessed_at_ms: 0 });
        insertRaw(db, { cache_key: "other", policy_id: "validated-last-good-json@1" });
      },
    });
    expect((await cache.scanDerivedCachePolicy(detection)).map((entry) => entry.cacheKey)).toEqual(["c", "a", "b"]);
  });

  it("moves the access time only when the stored one is not later than the bound", async () => {
    const { cache } = await setup();
    await cache.writeDerivedCacheEntry(inline("k", 50));
    expect(await cache.touchDerivedCacheEntry("k", 80, 49)).toBe(false);
    expect(await cache.touchDerivedCacheEntry("k", 80, 50)).toBe(true);
    expect((await cache.readDerivedCacheEntry("k"))?.lastAccessedAtMs).toBe(80);
  });
});

describe("derived cache writes", () => {
  it("refuses entries that break the write rules", async () => {
    const cases: Array<{ entry: DerivedCacheEntryInput; error: string }> = [
      { entry: inline("k", 1, { policyId: "made-up@1" }), error: "Unknown derived cache policy: made-up@1" },
      {
        entry: inline("k", 1, { entryStatus: "failed" }),
        error: "Failed derived cache entries must use valueType=none",
      },
      {
        entry: inline("k", 1, { valueType: "none", payload: undefined }),
        error: "Ready derived cache entries must carry a value",
      },
      {
        entry: inline("k", 1, { valueType: "object_file", payload: undefined }),
        error: "Object cache entries require an object reference",
      },
      {
        entry: inline("k", 1, { object: { byteSize: 1, suffix: "png" } }),
        error: "Non-object cache entries cannot carry an object reference",
      },
      {
        entry: inline("k", 1, { payload: undefined }),
        error: "Inline JSON cache entries require a serializable payload",
      },
      {
        entry: inline("k", 1, { payload: 10n as unknown }),
        error: "Inline JSON cache entries require a serializable payload",
      },
    ];
    for (const c of cases) {
      const reports: Array<{ message: string; fields?: Record<string, unknown> }> = [];
      const { cache, test } = await setup();
      expect(
        await cache.writeDerivedCacheEntry(c.entry, undefined, (message, fields) => reports.push({ message, fields })),
      ).toBe(false);
      expect(reports, c.error).toEqual([
        { message: derivedCacheTexts.writeFailed, fields: { cacheKey: "k", error: c.error } },
      ]);
      expect(keysIn(test)).toEqual([]);
    }
  });

  it("keeps at most the bound's most recently used inline entries of the policy", async () => {
    const { cache, test } = await setup();
    const bound = { maxInlineEntries: 2 };
    expect(await cache.writeDerivedCacheEntry(inline("first", 10), bound)).toBe(true);
    expect(await cache.writeDerivedCacheEntry(inline("second", 20), bound)).toBe(true);
    await cache.touchDerivedCacheEntry("first", 30, 30);
    expect(await cache.writeDerivedCacheEntry(inline("third", 40), bound)).toBe(true);
    expect(keysIn(test)).toEqual(["first", "third"]);
    expect(test.database.fences.size).toBe(0);
  });

  it("stores nothing when the signal aborts before the fence or the fence is taken over", async () => {
    const { cache, test } = await setup();
    const aborted = new AbortController();
    aborted.abort();
    expect(await cache.writeDerivedCacheEntry(inline("k", 1), { maxInlineEntries: 5, signal: aborted.signal })).toBe(
      false,
    );
    expect(keysIn(test)).toEqual([]);

    test.database.beforeFencedCommit = () => test.database.fences.set("derived-cache:k", "someone-else");
    expect(await cache.writeDerivedCacheEntry(inline("k", 1), { maxInlineEntries: 5 })).toBe(false);
    expect(keysIn(test)).toEqual([]);
    expect(test.database.fences.get("derived-cache:k")).toBe("someone-else");

    test.database.beforeFencedCommit = null;
    expect(await cache.writeDerivedCacheEntry(inline("k", 1), { maxInlineEntries: 5 })).toBe(true);
    expect(
      await cache.writeDerivedCacheEntry(
        { ...inline("obj", 1), valueType: "object_file", payload: undefined, object: { byteSize: 1, suffix: "png" } },
        { maxInlineEntries: 5 },
      ),
    ).toBe(false);
  });

  it("answers misses and skips when the database is unavailable, reporting it once", async () => {
    const { cache, degraded } = await setup({ openFails: true });
    expect(await cache.readDerivedCacheEntry("k")).toBeNull();
    expect(await cache.writeDerivedCacheEntry(inline("k", 1))).toBe(false);
    expect(await cache.scanDerivedCachePolicy(detection)).toEqual([]);
    expect(await cache.touchDerivedCacheEntry("k", 1, 1)).toBe(false);
    expect(degraded).toEqual([derivedCacheTexts.unavailable]);
    const own: string[] = [];
    await cache.readDerivedCacheEntry("k", (message) => own.push(message));
    expect(own).toEqual([derivedCacheTexts.unavailable]);
  });

  it("turns a failing statement into a miss with its report", async () => {
    const { cache, test, degraded } = await setup();
    await cache.writeDerivedCacheEntry(inline("k", 1));
    test.database.failNext = "database is locked";
    expect(await cache.readDerivedCacheEntry("k")).toBeNull();
    expect(degraded).toEqual([derivedCacheTexts.readFailed]);
    expect(await cache.readDerivedCacheEntry("k")).not.toBeNull();
  });
});
