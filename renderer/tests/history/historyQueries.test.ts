// The History and Statistics pages' queries on a seeded real client database.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SqlDatabase } from "../../src/core/db";
import {
  deleteSingleTranslation,
  deleteTranslationGroup,
  getAggregatedEntryById,
  getAggregatedTimeline,
  getHistoryPageView,
  getNewTablesDistinctLangs,
  getStatistics,
  getTranslationDateSummary,
  statisticsWordCount,
} from "../../src/history/historyQueries";
import {
  hasNativeClientDatabase,
  openNativeClientDatabase,
  type NativeClientDatabase,
} from "../support/nativeClientDatabase";
import { writeTranslation } from "./historyFixtures";

const day = 86_400_000;
// Local noon of a fixed day, so day buckets do not depend on the machine's zone.
const noon = new Date(2026, 11, 10, 12, 30, 0).getTime();

describe("statistics word count", () => {
  it("counts blanks in the trimmed text plus one", () => {
    const cases: Array<[string, number]> = [
      ["a  b", 3],
      [" hello ", 1],
      ["one two three", 3],
      ["", 1],
    ];
    for (const [text, words] of cases) expect(statisticsWordCount(text), JSON.stringify(text)).toBe(words);
  });
});

describe.skipIf(!hasNativeClientDatabase)("history queries on a seeded client database", () => {
  let db: NativeClientDatabase;
  const ids: Record<string, { rowId: string; sourceId: string }> = {};

  beforeAll(async () => {
    db = await openNativeClientDatabase();
    const seed: Array<[string, string, string, number, string?, ("done" | "error")?]> = [
      ["Hello world", "Bonjour le monde", "fr", noon - 2 * day],
      ["50%", "cinquante pour cent", "fr", noon - 2 * day + 1000],
      ["500", "cinq cents", "de", noon - 2 * day + 2000],
      ["Good morning", "Guten Morgen", "de", noon - day],
      ["Broken", "service refused", "fr", noon, "llm", "error"],
    ];
    for (const [text, result, targetLang, endedAtMs, service, status] of seed) {
      ids[text] = await writeTranslation(db, { text, result, targetLang, endedAtMs, service, status });
    }
    ids["Hello world (deepl)"] = await writeTranslation(db, {
      text: "Hello world",
      result: "Bonjour tout le monde",
      service: "deepl",
      targetLang: "fr",
      sourceLang: "en",
      endedAtMs: noon + 500,
    });
  });
  afterAll(async () => {
    await db?.close();
  });

  it("lists cards newest first with each card's services", async () => {
    const page = await getAggregatedTimeline(db, 1, 10);
    expect(page.total).toBe(6);
    expect(page.items.map((card) => card.sourceText)).toEqual([
      "Hello world",
      "Broken",
      "Good morning",
      "500",
      "50%",
      "Hello world",
    ]);
    expect(page.items[0]!.services.map((s) => s.resultText)).toEqual(["Bonjour tout le monde"]);
    expect(page.items[1]!.services[0]).toMatchObject({
      status: "error",
      failure: { message: "service refused" },
      queryCount: 1,
      durationMs: 120,
    });
    expect(page.items[2]!.services[0]!.durationMs).toBe(120);
    const second = await getAggregatedTimeline(db, 2, 4);
    expect(second.items.map((card) => card.sourceText)).toEqual(["50%", "Hello world"]);
    expect((await getAggregatedTimeline(db, 1, 0)).items).toEqual([]);
  });

  it("filters by search (taken literally), target language and service", async () => {
    const cases: Array<[Parameters<typeof getAggregatedTimeline>[3], string[]]> = [
      [{ search: "50%" }, ["50%"]],
      [{ search: "monde" }, ["Hello world", "Hello world"]],
      [{ search: "MORGEN" }, ["Good morning"]],
      [{ targetLang: "de" }, ["Good morning", "500"]],
      [{ capabilityInstanceRefKey: "capability-ref:v1:deepl" }, ["Hello world"]],
      [{ search: "_" }, []],
    ];
    for (const [filters, texts] of cases) {
      expect(
        (await getAggregatedTimeline(db, 1, 20, filters)).items.map((card) => card.sourceText),
        JSON.stringify(filters),
      ).toEqual(texts);
    }
    expect(await getNewTablesDistinctLangs(db)).toEqual({ sourceLangs: ["en"], targetLangs: ["de", "fr"] });
  });

  it("answers the History page's first cards, total, services and languages in one statement", async () => {
    const selects: string[] = [];
    const counted: SqlDatabase = {
      ...db,
      select: (query, values) => {
        selects.push(query);
        return db.select(query, values);
      },
    };
    const cases: Array<[string, number, Parameters<typeof getHistoryPageView>[2], number, string[]]> = [
      ["everything", 50, {}, 6, ["Hello world", "Broken", "Good morning", "500", "50%", "Hello world"]],
      ["a first page shorter than the history", 2, {}, 6, ["Hello world", "Broken"]],
      ["nothing asked", 0, {}, 6, []],
      ["target language", 50, { targetLang: "de" }, 2, ["Good morning", "500"]],
      ["source language", 50, { sourceLang: "en" }, 1, ["Hello world"]],
      ["both languages", 50, { sourceLang: "en", targetLang: "de" }, 0, []],
      ["service", 50, { capabilityInstanceRefKey: "capability-ref:v1:deepl" }, 1, ["Hello world"]],
      ["search and language", 50, { search: "monde", targetLang: "fr" }, 2, ["Hello world", "Hello world"]],
      ["an unknown language", 50, { targetLang: "xx" }, 0, []],
    ];
    for (const [name, limit, filters, total, texts] of cases) {
      selects.length = 0;
      const view = await getHistoryPageView(counted, limit, filters);
      expect(selects.length, name).toBe(1);
      expect(view.page.total, name).toBe(total);
      expect(
        view.page.items.map((card) => card.sourceText),
        name,
      ).toEqual(texts);
      expect(view.page, name).toEqual(
        await getAggregatedTimeline(db, 1, Math.max(limit, 1), filters).then((page) =>
          limit === 0 ? { ...page, items: [] } : page,
        ),
      );
      expect(view.languages, name).toEqual({ sourceLangs: ["en"], targetLangs: ["de", "fr"] });
      expect(
        view.services.map((service) => service.refKey),
        name,
      ).toEqual(["capability-ref:v1:deepl", "capability-ref:v1:llm"]);
    }
  });

  it("counts cards per local day, newest first", async () => {
    const summary = await getTranslationDateSummary(db);
    expect(summary.map((row) => row.count)).toEqual([2, 1, 3]);
  });

  // "Broken" failed: a run that translated nothing is no translation in any figure.
  it("counts the translated runs over a range with every day present", async () => {
    const from = Math.floor(new Date(2026, 11, 8, 0, 0, 0).getTime() / 1000);
    const to = Math.floor(new Date(2026, 11, 10, 23, 59, 59).getTime() / 1000);
    const stats = await getStatistics(db, {
      from,
      to,
      compareFrom: from - 3 * 86400,
      compareTo: from - 1,
      hourly: false,
    });
    expect(stats.granularity).toBe("day");
    expect(stats.trend.map((point) => [point.label, point.count])).toEqual([
      ["2026-12-08", 3],
      ["2026-12-09", 1],
      ["2026-12-10", 1],
    ]);
    expect(stats.count).toBe(5);
    expect(stats.words).toBe(2 + 1 + 1 + 2 + 2);
    expect(stats.compare.count).toBe(0);
    expect(stats.targetLanguages).toEqual([
      { lang: "fr", count: 3 },
      { lang: "de", count: 2 },
    ]);
    expect(stats.sourceLanguages).toEqual([
      { lang: "auto", count: 4 },
      { lang: "en", count: 1 },
    ]);
    expect(stats.capabilities.map((c) => c.capabilityInstanceRefKey)).toEqual([
      "capability-ref:v1:deepl",
      "capability-ref:v1:llm",
    ]);
    expect(stats.capabilityUsage[2]).toEqual({
      label: "2026-12-10",
      "capability-ref:v1:deepl": 1,
      "capability-ref:v1:llm": 0,
    });
    expect(stats.hourlyActivity[12]!.count).toBe(5);
    const empty = await getStatistics(db, {
      from: to + 1,
      to: to + 3 * 86400,
      compareFrom: from,
      compareTo: to,
      hourly: false,
    });
    expect(empty.trend.map((point) => point.count)).toEqual([0, 0, 0]);
    expect(empty.compare.count).toBe(5);
    const hourly = await getStatistics(db, {
      from: Math.floor(noon / 1000) - 3600,
      to: Math.floor(noon / 1000) + 3599,
      compareFrom: 0,
      compareTo: 0,
      hourly: true,
    });
    expect(hourly.trend.map((point) => [point.label, point.count])).toEqual([
      ["11:00", 0],
      ["12:00", 1],
      ["13:00", 0],
    ]);
  });

  it("deletes a card with its rows and its source when nothing else refers to it", async () => {
    const card = (await getAggregatedTimeline(db, 1, 20, { search: "Good morning" })).items[0]!;
    await deleteTranslationGroup(db, card.id);
    expect(await getAggregatedEntryById(db, card.id)).toBeNull();
    expect(await db.select("SELECT id FROM processing_results WHERE id = ?", [ids["Good morning"]!.rowId])).toEqual([]);
    expect(await db.select("SELECT id FROM text_sources WHERE id = ?", [ids["Good morning"]!.sourceId])).toEqual([]);
    // The card of the other Hello world request keeps the shared source.
    const hello = (await getAggregatedTimeline(db, 1, 20, { search: "Hello" })).items;
    await deleteTranslationGroup(db, hello[0]!.id);
    expect(await db.select("SELECT id FROM text_sources WHERE id = ?", [ids["Hello world"]!.sourceId])).toHaveLength(1);
    await deleteSingleTranslation(db, ids["500"]!.rowId);
    expect((await getAggregatedTimeline(db, 1, 20)).items.map((c) => c.sourceText)).toEqual([
      "Broken",
      "50%",
      "Hello world",
    ]);
    expect(await db.select("SELECT hash FROM translation_result_contents WHERE result_text = 'cinq cents'")).toEqual(
      [],
    );
  });
});

describe.skipIf(!hasNativeClientDatabase)("statistics after a deletion", () => {
  let db: NativeClientDatabase;
  afterAll(async () => {
    await db?.close();
  });

  it("still counts the deleted card's run but gives it no language", async () => {
    db = await openNativeClientDatabase();
    await writeTranslation(db, {
      text: "Keep me",
      result: "Garde-moi",
      targetLang: "fr",
      sourceLang: "en",
      endedAtMs: noon,
    });
    const gone = await writeTranslation(db, {
      text: "Drop me",
      result: "Lass mich",
      targetLang: "de",
      endedAtMs: noon + 1000,
    });
    await deleteSingleTranslation(db, gone.rowId);
    const from = Math.floor(noon / 1000) - 3600;
    const stats = await getStatistics(db, { from, to: from + 7200, compareFrom: 0, compareTo: 0, hourly: false });
    expect(stats.count).toBe(2);
    expect(stats.targetLanguages).toEqual([{ lang: "fr", count: 1 }]);
    expect(stats.sourceLanguages).toEqual([{ lang: "en", count: 1 }]);
  });
});
