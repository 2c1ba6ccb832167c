// Benchmark: the History page with 10,000 cards in the client database.
//  - query time: the page's first-page, search and filter queries on the
//    real database file through the native statement layer (the same one
//    behind client_sqlite_select), in Node;
//  - first paint of the list: in the real program, from the click on
//    History to the frame after the first row is in the document.
//
//   npm run bench:history    (after scripts/build)
//
// It reports, it asserts nothing.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { afterAll, describe, it } from "vitest";
import { getAggregatedTimeline, getStatistics } from "../src/history/historyQueries";
import { hasNativeClientDatabase, openNativeClientDatabase } from "../tests/support/nativeClientDatabase";
import { canRunProgram, findDatabase, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { historySeedSql } from "./historySeed";
import { median, p90 } from "./benchFigures";

const records = Number(process.env.VELQUIST_BENCH_RECORDS ?? 10_000);
const runs = Number(process.env.VELQUIST_BENCH_RUNS ?? 20);
const startSeconds = Math.floor(Date.now() / 1000) - records - 60;
const report = (name: string, values: number[]) =>
  console.log(
    `[bench] ${name}: median ${median(values).toFixed(2)} ms, p90 ${p90(values).toFixed(2)} ms (${values.length} runs)`,
  );

describe.skipIf(!hasNativeClientDatabase)("history queries with 10,000 cards", () => {
  it("times the History page's queries", async () => {
    const db = await openNativeClientDatabase();
    try {
      execFileSync("sqlite3", [db.file], { input: historySeedSql(records, startSeconds) });
      const cases: Array<[string, () => Promise<unknown>]> = [
        ["first page (50 cards)", () => getAggregatedTimeline(db, 1, 50)],
        ["search 'number 99'", () => getAggregatedTimeline(db, 1, 50, { search: "number 99" })],
        ["filter target de", () => getAggregatedTimeline(db, 1, 50, { targetLang: "de" })],
        ["page 100", () => getAggregatedTimeline(db, 100, 50)],
        [
          "statistics 30 days",
          () =>
            getStatistics(db, {
              from: startSeconds,
              to: startSeconds + 30 * 86400,
              compareFrom: 0,
              compareTo: startSeconds - 1,
              hourly: false,
            }),
        ],
      ];
      for (const [name, run] of cases) {
        await run();
        const samples: number[] = [];
        for (let i = 0; i < runs; i += 1) {
          const started = performance.now();
          await run();
          samples.push(performance.now() - started);
        }
        report(`query ${name}`, samples);
      }
    } finally {
      await db.close();
    }
  });
});

describe.skipIf(!canRunProgram)("History page first paint with 10,000 cards", () => {
  let program: RunningProgram | undefined;
  afterAll(async () => {
    await program?.stop();
  });

  it("times the list's first paint in the real program", async () => {
    program = await startVelquist("velquist-bench-history-");
    const page = program.page;
    await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 120_000 });
    const database = await findDatabase(join(program.temp, "local"));
    if (!database) throw new Error("no client database file");
    execFileSync("sqlite3", ["-cmd", ".timeout 10000", database], { input: historySeedSql(records, startSeconds) });
    const samples: number[] = [];
    for (let i = 0; i < runs + 1; i += 1) {
      await page.click('nav [data-section="overview"]');
      await page.waitForSelector('nav [data-section="overview"][aria-current="page"]');
      const ms = await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const started = performance.now();
            (document.querySelector('nav [data-section="history"]') as HTMLButtonElement).click();
            const check = () => {
              if (document.querySelector("[data-history-card]"))
                requestAnimationFrame(() => resolve(performance.now() - started));
              else requestAnimationFrame(check);
            };
            check();
          }),
      );
      if (i > 0) samples.push(ms);
      else console.log(`[bench] History first paint, first open (chunk fetched): ${ms.toFixed(1)} ms`);
    }
    report("History list first paint (section already loaded)", samples);
    const total = await page.locator('[data-field="history-total"]').textContent();
    console.log(`[bench] History shows: ${total}`);
  });
});
