// The history statements against the real client database file (native
// migrations and statement layer), not an in-memory stand-in.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  HistoryWriteSupersededByCleanupError,
  deleteServiceHistory,
  getProcessingResultById,
  lookupProcessingResult,
  orphanQueriesSql,
  parseProcessingResultStatus,
  resultTextOfItems,
  upsertProcessingResult,
  upsertTextSource,
} from "../../src/history/processingResults";
import type { SqlDatabase } from "../../src/core/db";
import { normalizeText } from "../../src/history/textNormalization";
import {
  hasNativeClientDatabase,
  openNativeClientDatabase,
  type NativeClientDatabase,
} from "../support/nativeClientDatabase";
import { writeTranslation } from "./historyFixtures";

const t0 = Date.UTC(2026, 11, 10, 12, 0, 0);

describe("text normalisation and result text", () => {
  it("normalises NFC, trims and folds white space", () => {
    const cases: Array<[string, string]> = [
      ["  Hello   world \n", "Hello world"],
      ["e\u0301", "\u00e9"],
      ["a\tb\u3000c", "a b c"],
    ];
    for (const [text, normal] of cases) expect(normalizeText(text), JSON.stringify(text)).toBe(normal);
  });

  it("builds the readable text of result blocks", () => {
    expect(
      resultTextOfItems([
        { type: "text", text: "Bonjour" },
        { type: "text", text: "  " },
        { type: "markdown", content: "**fort**" },
        {
          type: "definitions",
          definitions: [{ partOfSpeech: "n.", meanings: ["chat"] }, { meanings: ["minou"] }, { meanings: ["ignored"] }],
        },
        { type: "sentences", sentences: [{ translation: "Un." }, { translation: "Deux." }] },
      ]),
    ).toBe("Bonjour\n**fort**\nn. chat\uFF1Bminou\nUn. Deux.");
  });

  it("reads a row's status by the stored status, else the legacy outcome", () => {
    const cases: Array<[unknown, unknown, string]> = [
      ["done", "error", "done"],
      ["partial", "success", "partial"],
      ["weird", "success", "error"],
      [null, "success", "done"],
      [null, "error", "error"],
    ];
    for (const [status, outcome, read] of cases) expect(parseProcessingResultStatus(status, outcome)).toBe(read);
  });
});

describe.skipIf(!hasNativeClientDatabase)("translation history records on the client database", () => {
  let db: NativeClientDatabase;
  beforeEach(async () => {
    db = await openNativeClientDatabase();
  });
  afterEach(async () => {
    await db.close();
  });

  it("shares one text source between texts that differ only in blanks", async () => {
    const a = await upsertTextSource(db, "Hello  world");
    const b = await upsertTextSource(db, "  Hello world\n");
    expect(b.id).toBe(a.id);
    expect(b.text).toBe("Hello  world");
    expect((await db.select("SELECT * FROM text_sources")).length).toBe(1);
  });

  it("answers the first row and isNew false when the same run is written twice", async () => {
    const first = await writeTranslation(db, { text: "Hello", result: "Bonjour", endedAtMs: t0 });
    expect(first.isNew).toBe(true);
    const again = await upsertProcessingResult(db, first.write, t0 + 5);
    expect(again).toEqual({ rowId: first.rowId, isNew: false });
    expect(await db.select("SELECT id FROM runtime_runs")).toHaveLength(1);
    expect(await db.select("SELECT id FROM processing_results")).toHaveLength(1);
  });

  it("writes a card, a shared body, a settled run and its latency", async () => {
    const first = await writeTranslation(db, { text: "Hello", result: "Bonjour", endedAtMs: t0, durationMs: 250 });
    const second = await writeTranslation(db, { text: "Hello", result: "Bonjour", endedAtMs: t0 + 60_000 });
    expect(second.rowId).not.toBe(first.rowId);
    expect(await db.select("SELECT hash FROM translation_result_contents")).toHaveLength(1);
    expect(await db.select("SELECT id FROM translation_history_queries")).toHaveLength(2);
    const run = (
      await db.select<Record<string, unknown>>("SELECT * FROM runtime_runs WHERE id = ?", [first.runId])
    )[0]!;
    expect(run).toMatchObject({
      state: "settled",
      outcome: "success",
      execution_path: "runtime",
      started_at_ms: t0 - 250,
      ended_at_ms: t0,
      extension_id: "builtin.llm",
    });
    expect(
      await db.select("SELECT key, value, unit FROM runtime_metric_facts WHERE run_id = ?", [first.runId]),
    ).toEqual([{ key: "latency.total", value: 250, unit: "ms" }]);
    const read = await getProcessingResultById(db, first.rowId);
    expect(read).toMatchObject({
      resultText: "Bonjour",
      status: "done",
      resultItems: [{ type: "text", text: "Bonjour" }],
      providerSource: "service-capability",
    });
  });

  it("keeps a new card that a cleanup of cards without results took before its result was written", async () => {
    // Retention or a deletion in another window runs while the write is
    // between making its card and writing its result into it.
    const moments = [
      { name: "after the card is made", after: "INSERT INTO translation_history_queries" },
      { name: "after the card is read back", after: "SELECT id FROM translation_history_queries WHERE correlation_id" },
    ];
    for (const [index, moment] of moments.entries()) {
      const cleanupAfter = async <T>(query: string, answer: T): Promise<T> => {
        if (query.startsWith(moment.after)) await db.execute(orphanQueriesSql);
        return answer;
      };
      const racing: SqlDatabase = {
        select: async (query, values) => cleanupAfter(query, await db.select(query, values)),
        execute: async (query, values) => cleanupAfter(query, await db.execute(query, values)),
        executeTransaction: (statements) => db.executeTransaction(statements),
      };
      const written = await writeTranslation(racing, { text: `Hello ${index}`, result: "Bonjour", endedAtMs: t0 });
      expect(
        await db.select(
          "SELECT q.correlation_id FROM processing_results r JOIN translation_history_queries q ON q.id = r.history_query_id WHERE r.id = ?",
          [written.rowId],
        ),
        moment.name,
      ).toEqual([{ correlation_id: written.write.historyCorrelationId }]);
    }
  });

  it("finds the newest reusable result of the same identity only", async () => {
    const done = await writeTranslation(db, { text: "Cat", result: "Chat", endedAtMs: t0 });
    const identity = {
      sourceId: done.sourceId,
      sourceLang: null,
      targetLang: "fr",
      capabilityInstanceRefKey: "capability-ref:v1:llm",
      operation: "translate" as const,
      contextSourceId: null,
      configHash: "config-1",
    };
    expect((await lookupProcessingResult(db, identity))?.resultText).toBe("Chat");
    const cases = [
      { targetLang: "de" },
      { configHash: "config-2" },
      { capabilityInstanceRefKey: "capability-ref:v1:other" },
      { sourceLang: "en" },
      { configHash: "" },
    ];
    for (const change of cases)
      expect(await lookupProcessingResult(db, { ...identity, ...change }), JSON.stringify(change)).toBeNull();
  });

  it("fails a write produced before its service's history was deleted, leaving nothing", async () => {
    await writeTranslation(db, { text: "Old", result: "Vieux", endedAtMs: t0 });
    await deleteServiceHistory(db, "builtin.llm#default", t0 + 1000);
    expect(await db.select("SELECT id FROM processing_results")).toHaveLength(0);
    expect(await db.select("SELECT id FROM runtime_runs")).toHaveLength(0);
    await expect(writeTranslation(db, { text: "Late", result: "Tard", endedAtMs: t0 + 500 })).rejects.toBeInstanceOf(
      HistoryWriteSupersededByCleanupError,
    );
    expect(await db.select("SELECT id FROM processing_results")).toHaveLength(0);
    expect(await db.select("SELECT id FROM translation_history_queries")).toHaveLength(0);
    // A result finished after the deletion is kept.
    await writeTranslation(db, { text: "New", result: "Nouveau", endedAtMs: t0 + 2000 });
    expect(await db.select("SELECT id FROM processing_results")).toHaveLength(1);
  });

  it("refuses a snapshot that lacks capability fields or names another provider", async () => {
    const done = await writeTranslation(db, { text: "A", result: "B", endedAtMs: t0 });
    const { capabilityKind: _dropped, ...partial } = done.write.providerSnapshot;
    await expect(
      upsertProcessingResult(db, {
        ...done.write,
        runtimeRun: undefined,
        providerSnapshot: partial as typeof done.write.providerSnapshot,
      }),
    ).rejects.toThrow("upsertProcessingResult: providerSnapshot missing capabilityKind");
    await expect(
      upsertProcessingResult(db, { ...done.write, runtimeRun: undefined, providerRefKey: "x" }),
    ).rejects.toThrow(/does not match cache key providerRefKey "x"/);
  });

  it("reads a legacy row without status and outcome success as done", async () => {
    const source = await upsertTextSource(db, "legacy");
    await db.execute(
      "INSERT INTO processing_results (id, source_id, target_lang, operation, provider_ref_key, provider_source, result_text, outcome, config_hash, capability_instance_ref_key) VALUES ('r1', ?, 'fr', 'translate', 'p', 'service-capability', 'héritage', 'success', 'h', 'k')",
      [source.id],
    );
    expect(await getProcessingResultById(db, "r1")).toMatchObject({ status: "done", resultText: "héritage" });
    await db.execute("UPDATE processing_results SET failure_json = '{broken' WHERE id = 'r1'");
    expect((await getProcessingResultById(db, "r1"))?.failure).toEqual({ message: "translation.error.unknown" });
  });
});
