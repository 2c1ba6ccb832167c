import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { KeyedSerialQueue } from "../../src/history/keyedSerialQueue";
import { upsertTextSource } from "../../src/history/processingResults";
import { runHistoryMaintenance, runTranslationRetention } from "../../src/history/translationRetention";
import {
  hasNativeClientDatabase,
  openNativeClientDatabase,
  type NativeClientDatabase,
} from "../support/nativeClientDatabase";
import { writeTranslation } from "./historyFixtures";

const t0 = Date.UTC(2026, 11, 10, 12);

describe.skipIf(!hasNativeClientDatabase)("translation history retention", () => {
  let db: NativeClientDatabase;
  beforeEach(async () => {
    db = await openNativeClientDatabase();
  });
  afterEach(async () => {
    await db.close();
  });

  it("keeps a capability's newest cards within its limit and removes what nothing refers to", async () => {
    for (const [i, text] of ["one", "two", "three"].entries())
      await writeTranslation(db, { text, result: `r-${text}`, endedAtMs: t0 + i * 1000 });
    await writeTranslation(db, { text: "other", result: "x", service: "deepl", endedAtMs: t0 });
    // Results stored before their capability's history kept none stay as they are.
    await writeTranslation(db, { text: "earlier", result: "y", service: "bing", endedAtMs: t0 });
    const fresh = await upsertTextSource(db, "just typed", t0 + 100_000);
    let told = 0;
    const policies: Record<string, { policy: string; maxEntries: number }> = {
      "capability-ref:v1:llm": { policy: "limited", maxEntries: 2 },
      "capability-ref:v1:deepl": { policy: "unlimited", maxEntries: 0 },
      "capability-ref:v1:bing": { policy: "none", maxEntries: 0 },
    };
    const deleted = await runTranslationRetention({
      db,
      policyOf: (key) => policies[key]!,
      jobs: new KeyedSerialQueue(),
      nowMs: () => t0 + 120_000,
      onDeleted: () => (told += 1),
    });
    expect(deleted).toBe(1);
    expect(
      (
        await db.select<{ text: string }>(
          "SELECT s.text FROM processing_results r JOIN text_sources s ON s.id = r.source_id ORDER BY s.text",
        )
      ).map((row) => row.text),
    ).toEqual(["earlier", "other", "three", "two"]);
    expect(await db.select("SELECT id FROM translation_history_queries")).toHaveLength(4);
    // "one" is older than a minute and gone; the fresh source stays.
    expect(
      (await db.select<{ text: string }>("SELECT text FROM text_sources ORDER BY text")).map((row) => row.text),
    ).toEqual(["earlier", "just typed", "other", "three", "two"]);
    expect(fresh.text).toBe("just typed");
    expect(told).toBe(1);
  });

  it("records a failed maintenance job and clears it on success", async () => {
    const jobs = new KeyedSerialQueue();
    await expect(
      runHistoryMaintenance(
        db,
        "translation:global",
        "retention",
        () => Promise.reject(new Error("disk full")),
        jobs,
        () => 5,
      ),
    ).rejects.toThrow("disk full");
    expect(
      await db.select("SELECT owner_key, operation, status, last_error, updated_at_ms FROM history_maintenance_state"),
    ).toEqual([
      {
        owner_key: "translation:global",
        operation: "retention",
        status: "failed",
        last_error: "disk full",
        updated_at_ms: 5,
      },
    ]);
    await runHistoryMaintenance(db, "translation:global", "retention", async () => 0, jobs);
    expect(await db.select("SELECT * FROM history_maintenance_state")).toEqual([]);
  });
});
