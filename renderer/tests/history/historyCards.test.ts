// The stored cards, language counts and capabilities stay what the card views
// answer through every kind of history write, and the card pages read from
// them list what the views list.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SqlDatabase } from "../../src/core/db";
import {
  clearSourceHistory,
  deleteSingleTranslation,
  deleteSourceHistory,
  deleteTranslationGroup,
  getAggregatedTimeline,
  getHistoryPageView,
  getNewTablesDistinctLangs,
  listHistoryCapabilities,
} from "../../src/history/historyQueries";
import { KeyedSerialQueue } from "../../src/history/keyedSerialQueue";
import { upsertTextSource } from "../../src/history/processingResults";
import { runTranslationRetention } from "../../src/history/translationRetention";
import {
  hasNativeClientDatabase,
  openNativeClientDatabase,
  type NativeClientDatabase,
} from "../support/nativeClientDatabase";
import { writeTranslation } from "./historyFixtures";

const t0 = Date.UTC(2026, 11, 10, 12);
const seconds = (ms: number) => Math.floor(ms / 1000);
const byText = (rows: unknown[]) => rows.map((row) => JSON.stringify(row)).sort();

// A result row without a query, as releases before history queries wrote them.
async function writeLegacyRow(
  db: SqlDatabase,
  row: {
    id: string;
    sourceId: string;
    targetLang: string | null;
    sourceLang?: string | null;
    service: string;
    accessedAt: number;
    operation?: string;
    configHash?: string;
  },
) {
  await db.execute(
    "INSERT INTO processing_results (id, source_id, source_lang, target_lang, operation, provider_ref_key, provider_source, provider_label, capability_instance_ref_key, capability_owner_type, capability_display_name, result_text, config_hash, created_at, last_accessed_at) VALUES (?, ?, ?, ?, ?, ?, 'service-capability', ?, ?, 'service', ?, ?, ?, ?, ?)",
    [
      row.id,
      row.sourceId,
      row.sourceLang ?? null,
      row.targetLang,
      row.operation ?? "translate",
      `capability-ref:v1:${row.service}`,
      row.service,
      `capability-ref:v1:${row.service}`,
      `${row.service} (legacy)`,
      `legacy ${row.id}`,
      row.configHash ?? "legacy",
      row.accessedAt,
      row.accessedAt,
    ],
  );
}

async function expectStoredCardsMatchViews(db: SqlDatabase, step: string) {
  const view = await db.select(
    "SELECT card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy FROM translation_history_cards",
  );
  const stored = await db.select(
    "SELECT card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy FROM translation_history_card_list",
  );
  expect(byText(stored), `${step}: cards`).toEqual(byText(view));
  const pairs = await db.select(
    "SELECT source_lang, target_lang, COUNT(*) AS card_count FROM translation_history_cards GROUP BY source_lang, target_lang",
  );
  expect(
    byText(await db.select("SELECT source_lang, target_lang, card_count FROM translation_history_card_languages")),
    `${step}: language pairs`,
  ).toEqual(byText(pairs));
  const capabilities = await db.select<{ ref_key: string; label: string }>(
    "SELECT capability_instance_ref_key AS ref_key, COALESCE(capability_qualified_display_name, capability_display_name, provider_label) AS label, MAX(last_accessed_at) AS seen FROM processing_results WHERE capability_instance_ref_key IS NOT NULL GROUP BY capability_instance_ref_key ORDER BY capability_instance_ref_key",
  );
  expect(await listHistoryCapabilities(db), `${step}: capabilities`).toEqual(
    capabilities.map((row) => ({ refKey: row.ref_key, label: row.label })),
  );

  const page = await getAggregatedTimeline(db, 1, 100);
  const listed = await db.select<{ card_id: string | null; card_time: number }>(
    "SELECT k.card_id, k.card_time FROM translation_history_cards k JOIN text_sources s ON s.id = k.source_id ORDER BY k.card_time DESC, k.card_id ASC",
  );
  expect(page.total, `${step}: total`).toBe(listed.length);
  expect(
    page.items.map((card) => [card.id, card.lastActivityAt]),
    `${step}: page`,
  ).toEqual(listed.map((row) => [row.card_id, row.card_time]));
  for (const card of page.items) {
    const current = await db.select<{ result_id: string }>(
      "SELECT cr.result_id FROM translation_history_current_results cr JOIN processing_results r ON r.id = cr.result_id WHERE cr.card_id = ? ORDER BY r.last_accessed_at DESC, r.id DESC",
      [card.id],
    );
    expect(
      card.services.map((service) => service.translationId),
      `${step}: services of ${card.id}`,
    ).toEqual(current.map((row) => row.result_id));
  }
  const sourceLangs = await db.select<{ lang: string }>(
    "SELECT DISTINCT source_lang AS lang FROM translation_history_cards WHERE source_lang IS NOT NULL ORDER BY lang",
  );
  const targetLangs = await db.select<{ lang: string }>(
    "SELECT DISTINCT target_lang AS lang FROM translation_history_cards WHERE target_lang IS NOT NULL ORDER BY lang",
  );
  expect(await getNewTablesDistinctLangs(db), `${step}: languages`).toEqual({
    sourceLangs: sourceLangs.map((row) => row.lang),
    targetLangs: targetLangs.map((row) => row.lang),
  });
  const services = await db.select<{ card_id: string; ref_key: string }>(
    "SELECT DISTINCT cr.card_id, r.capability_instance_ref_key AS ref_key FROM translation_history_current_results cr JOIN processing_results r ON r.id = cr.result_id WHERE cr.card_id IS NOT NULL AND r.capability_instance_ref_key IS NOT NULL",
  );
  expect(
    byText(
      await db.select(
        "SELECT card_id, capability_instance_ref_key AS ref_key FROM translation_history_card_capabilities",
      ),
    ),
    `${step}: card services`,
  ).toEqual(byText(services));
  const perService = new Map<string, number>();
  for (const row of services) perService.set(row.ref_key, (perService.get(row.ref_key) ?? 0) + 1);
  expect(
    byText(
      await db.select(
        "SELECT capability_instance_ref_key AS ref_key, card_count FROM translation_history_capability_card_counts",
      ),
    ),
    `${step}: cards per service`,
  ).toEqual(byText([...perService].map(([ref_key, card_count]) => ({ card_count, ref_key }))));
  // The service filter lists and counts the cards with a current result of it.
  for (const [refKey, cards] of perService) {
    const filtered = await getAggregatedTimeline(db, 1, 100, { capabilityInstanceRefKey: refKey });
    expect(filtered.total, `${step}: total of ${refKey}`).toBe(cards);
    expect(filtered.items.map((card) => card.id).sort(), `${step}: cards of ${refKey}`).toEqual(
      services
        .filter((row) => row.ref_key === refKey)
        .map((row) => row.card_id)
        .sort(),
    );
  }
  // The History page's one call answers what the separate reads do.
  expect(await getHistoryPageView(db, 100), `${step}: page view`).toEqual({
    page,
    services: await listHistoryCapabilities(db),
    languages: await getNewTablesDistinctLangs(db),
  });
}

describe.skipIf(!hasNativeClientDatabase)("stored history cards", () => {
  let db: NativeClientDatabase;
  const rows: Record<string, string> = {};
  const sources: Record<string, string> = {};

  beforeAll(async () => {
    db = await openNativeClientDatabase();
  });
  afterAll(async () => {
    await db?.close();
  });

  const retain = (limit: number) =>
    runTranslationRetention({
      db,
      policyOf: () => ({ policy: "limited", maxEntries: limit }),
      jobs: new KeyedSerialQueue(),
      nowMs: () => t0 + 3_600_000,
    });
  // Each step builds on the ones before it.
  const steps: Array<[string, () => Promise<unknown>]> = [
    ["nothing written", async () => undefined],
    [
      "a translation",
      async () => {
        const written = await writeTranslation(db, { text: "Hello", result: "Bonjour", endedAtMs: t0 });
        rows.hello = written.rowId;
        sources.hello = written.sourceId;
      },
    ],
    [
      "a second service on another request",
      () =>
        writeTranslation(db, {
          text: "Hello",
          result: "Salut",
          service: "deepl",
          sourceLang: "en",
          endedAtMs: t0 + 1000,
        }),
    ],
    [
      "a translation to German",
      () =>
        writeTranslation(db, {
          text: "Morning",
          result: "Morgen",
          targetLang: "de",
          sourceLang: "en",
          endedAtMs: t0 + 2000,
        }),
    ],
    [
      "a failed translation",
      () => writeTranslation(db, { text: "Broken", result: "refused", status: "error", endedAtMs: t0 + 3000 }),
    ],
    [
      "legacy rows of one group",
      async () => {
        await writeLegacyRow(db, {
          id: "legacy-1",
          sourceId: sources.hello!,
          targetLang: "es",
          sourceLang: "en",
          service: "llm",
          accessedAt: seconds(t0) - 50,
        });
        await writeLegacyRow(db, {
          id: "legacy-2",
          sourceId: sources.hello!,
          targetLang: "es",
          sourceLang: "ja",
          service: "deepl",
          accessedAt: seconds(t0) - 40,
        });
        // A second row of one capability: only the latest is current.
        await writeLegacyRow(db, {
          id: "legacy-1b",
          sourceId: sources.hello!,
          targetLang: "es",
          service: "llm",
          accessedAt: seconds(t0) - 45,
          configHash: "older",
        });
        await writeLegacyRow(db, {
          id: "legacy-3",
          sourceId: sources.hello!,
          targetLang: "es",
          service: "llm",
          accessedAt: seconds(t0) - 30,
          operation: "lookup",
        });
      },
    ],
    [
      "a legacy row without target language",
      async () => {
        const source = await upsertTextSource(db, "Untargeted", t0);
        sources.untargeted = source.id;
        await writeLegacyRow(db, {
          id: "legacy-null",
          sourceId: source.id,
          targetLang: null,
          service: "llm",
          accessedAt: seconds(t0) - 20,
        });
      },
    ],
    [
      "a cache hit touches a legacy row",
      () => db.execute("UPDATE processing_results SET last_accessed_at = ? WHERE id = 'legacy-1'", [seconds(t0) + 500]),
    ],
    [
      "a legacy row moves to another target",
      () => db.execute("UPDATE processing_results SET target_lang = 'it' WHERE id = 'legacy-2'"),
    ],
    [
      "a service is renamed",
      () =>
        db.execute("UPDATE processing_results SET capability_qualified_display_name = 'LLM renamed' WHERE id = ?", [
          rows.hello,
        ]),
    ],
    [
      "a query's time changes",
      () =>
        db.execute(
          "UPDATE translation_history_queries SET created_at = created_at + 7200 WHERE source_id = ? AND target_lang = 'de'",
          [sources.hello],
        ),
    ],
    [
      "a translation again on the same text",
      () =>
        writeTranslation(db, {
          text: "Morning",
          result: "Guten Morgen",
          targetLang: "de",
          service: "deepl",
          endedAtMs: t0 + 4000,
        }),
    ],
    [
      "a second service on the same request",
      () =>
        db.executeTransaction([
          {
            query: "CREATE TEMP TABLE history_card_extra AS SELECT * FROM processing_results WHERE id = ?",
            values: [rows.hello],
          },
          {
            query:
              "UPDATE temp.history_card_extra SET id = 'extra-1', capability_instance_ref_key = 'capability-ref:v1:extra', provider_ref_key = 'capability-ref:v1:extra', config_hash = 'extra'",
          },
          { query: "INSERT INTO processing_results SELECT * FROM temp.history_card_extra" },
          { query: "DROP TABLE temp.history_card_extra" },
        ]),
    ],
    [
      "a result moves to another service",
      () =>
        db.execute(
          "UPDATE processing_results SET capability_instance_ref_key = 'capability-ref:v1:moved' WHERE id = 'extra-1'",
        ),
    ],
    [
      "a legacy row's provider changes",
      () =>
        db.execute("UPDATE processing_results SET provider_ref_key = 'capability-ref:v1:other' WHERE id = 'legacy-1b'"),
    ],
    ["one result deleted", () => deleteSingleTranslation(db, rows.hello!)],
    ["a legacy group deleted", () => deleteTranslationGroup(db, `legacy:${sources.hello}:es:lookup`)],
    [
      "more translations",
      async () => {
        for (const [i, text] of ["one", "two", "three", "four"].entries())
          await writeTranslation(db, {
            text,
            result: `r-${text}`,
            targetLang: i % 2 ? "de" : "fr",
            endedAtMs: t0 + 10_000 + i * 1000,
          });
      },
    ],
    [
      "a query card deleted",
      async () => {
        const card = (
          await db.select<{ id: string }>(
            "SELECT q.id FROM translation_history_queries q JOIN text_sources s ON s.id = q.source_id WHERE s.text = 'two'",
          )
        )[0]!;
        await deleteTranslationGroup(db, card.id);
      },
    ],
    ["retention purges the oldest cards", () => retain(3)],
    ["a source deleted", () => deleteSourceHistory(db, sources.untargeted!)],
    ["retention purges all but one", () => retain(1)],
    ["history cleared", () => clearSourceHistory(db)],
  ];
  for (const [step, run] of steps) {
    it(`match the card views: ${step}`, async () => {
      await run();
      await expectStoredCardsMatchViews(db, step);
    });
  }

  it("are empty once the history is", async () => {
    expect(await db.select("SELECT * FROM translation_history_card_list")).toEqual([]);
    expect(await db.select("SELECT * FROM translation_history_card_languages")).toEqual([]);
    expect(await db.select("SELECT * FROM translation_history_capabilities")).toEqual([]);
    expect(await db.select("SELECT * FROM translation_history_card_capabilities")).toEqual([]);
    expect(await db.select("SELECT * FROM translation_history_capability_card_counts")).toEqual([]);
  });
});
