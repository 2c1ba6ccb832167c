// Benchmark: the History page's first page (its one statement: the first 50
// cards with their results, the total, the services and the languages of the
// filters) at 1,000, 10,000 and 100,000 cards, on the real database file
// through the native statement layer behind client_sqlite_select, beside its
// floor: the same statement with the same values stepped through the bare
// SQLite C API in the same helper process. Ours and the floor are taken in
// turn each repetition (the order alternating); it reports the medians and
// the median of the repetitions' own ratios, and asserts nothing.
//
//   npm run bench:history-first-page    (after scripts/build)
//   VELQUIST_BENCH_SIZES=1000,10000 VELQUIST_BENCH_RUNS=31 to change the run
import { execFileSync } from "node:child_process";
import { describe, it } from "vitest";
import type { SqlDatabase } from "../src/core/db";
import { getHistoryPageView, type HistoryFilters } from "../src/history/historyQueries";
import { hasNativeClientDatabase, openNativeClientDatabase } from "../tests/support/nativeClientDatabase";
import { historySeedSql } from "./historySeed";
import { median } from "./benchFigures";

const sizes = (process.env.VELQUIST_BENCH_SIZES ?? "1000,10000,100000").split(",").map(Number);
const runs = Number(process.env.VELQUIST_BENCH_RUNS ?? 21);
const pageSize = 50;
const capability = "capability-ref:v1:service:extension:official/velquist.ai-translator#default:translate";

const cases: Array<[string, HistoryFilters]> = [
  ["first page", {}],
  ["target language de", { targetLang: "de" }],
  ["service", { capabilityInstanceRefKey: capability }],
  ["search 'number 99'", { search: "number 99" }],
];

describe.skipIf(!hasNativeClientDatabase)("History first page beside its floor", () => {
  it("times the first page at each history size", async () => {
    const db = await openNativeClientDatabase();
    // The statement the page sends, caught on its way to the helper.
    let sent: { query: string; values: unknown[] } | undefined;
    const recording: SqlDatabase = {
      ...db,
      select: (query, values = []) => {
        sent = { query, values };
        return db.select(query, values);
      },
    };
    const startSeconds = Math.floor(Date.now() / 1000) - Math.max(...sizes) - 60;
    const firstPage: Record<number, number> = {};
    try {
      let seeded = 0;
      for (const size of sizes) {
        execFileSync("sqlite3", [db.file], { input: historySeedSql(size - seeded, startSeconds, seeded + 1) });
        seeded = size;
        // The seed's log folded into the file and every case read once, so the
        // first case timed does not pay for what the later ones find done.
        execFileSync("sqlite3", [db.file, "PRAGMA wal_checkpoint(TRUNCATE);"]);
        for (const [, filters] of cases) await getHistoryPageView(db, pageSize, filters);
        for (const [name, filters] of cases) {
          await getHistoryPageView(recording, pageSize, filters);
          const statement = sent!;
          await db.floorSelect(statement.query, statement.values);
          const ours: number[] = [];
          const floor: number[] = [];
          const timeOurs = async () => {
            const started = performance.now();
            await getHistoryPageView(db, pageSize, filters);
            ours.push(performance.now() - started);
          };
          const timeFloor = async () => {
            const started = performance.now();
            await db.floorSelect(statement.query, statement.values);
            floor.push(performance.now() - started);
          };
          for (let i = 0; i < runs; i += 1) {
            if (i % 2 === 0) {
              await timeOurs();
              await timeFloor();
            } else {
              await timeFloor();
              await timeOurs();
            }
          }
          const ratios = ours.map((value, i) => value / floor[i]!);
          if (name === "first page") firstPage[size] = median(ours);
          console.log(
            `[bench] ${size} cards, ${name}: ours ${median(ours).toFixed(2)} ms, floor ${median(floor).toFixed(2)} ms, ` +
              `median ratio ${median(ratios).toFixed(2)} (${runs} runs)`,
          );
        }
      }
      const smallest = Math.min(...sizes);
      for (const size of sizes)
        console.log(
          `[bench] first page at ${size} cards: ${(firstPage[size]! / firstPage[smallest]!).toFixed(2)} × the one at ${smallest}`,
        );
    } finally {
      await db.close();
    }
  }, 3_600_000);
});
