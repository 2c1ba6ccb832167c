// Benchmark: 1000 inserts in one transaction sent from the main page of the
// real program (the page's IPC call, the native statements and their commit,
// the answer), beside its floor measured in the same run, interleaved: the
// same 1000 rows by Python's sqlite3 `executemany` in one transaction on a
// file in the same folder with the same journal settings (WAL, synchronous
// FULL), plus one small IPC round trip from the same page.
//
//   npm run bench:sql    (after scripts/build)
//
// Seven repetitions, each of rounds that take the parts in turn; it reports
// the medians and the median of the repetitions' own ratios (the
// transaction's median over the sum of its floor's two medians); it asserts
// nothing. Beside them, not in the ratio: about the same bytes carried from
// the page to a statement that writes nothing, the share of the figure the
// call's size costs, and the transaction's ratio to raw executemany plus that
// carry (a floor that brings the statements from the page, which the first
// one does not).
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { mkdirSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { createInterface, type Interface } from "node:readline";
import { afterAll, beforeAll, describe, it } from "vitest";
import { canRunProgram, isMainPageUrl, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { openBareDevtoolsPage, type BareDevtoolsPage } from "./bareDevtoolsPage";
import { inTurn, median } from "./benchFigures";

let program: RunningProgram;
// The timed calls go through it, with Playwright let go (see bareDevtoolsPage.ts).
let page: BareDevtoolsPage | undefined;
let db = "";
let floor: ChildProcessWithoutNullStreams | undefined;
let floorLines: Interface | undefined;
const rowsPerTransaction = 1000;
const warmupRounds = 5;
const repetitions = 7;
const roundsPerRepetition = Number(process.env.VELQUIST_BENCH_ROUNDS ?? 15);
const figures = {
  transaction: [] as number[],
  raw: [] as number[],
  ipc: [] as number[],
  carry: [] as number[],
  ratio: [] as number[],
  ratioToCarry: [] as number[],
};
const messageBytes = { transaction: 0, carry: 0 };
const createTable =
  "CREATE TABLE IF NOT EXISTS entries (id INTEGER PRIMARY KEY, key TEXT NOT NULL, value TEXT, size INTEGER, score REAL)";
const insertSql = "INSERT INTO entries (key, value, size, score) VALUES (?, ?, ?, ?)";

// The floor's own process: it builds the rows, then times executemany in one
// transaction and answers the milliseconds, one line per request.
const floorScript = `
import sqlite3, sys, time
connection = sqlite3.connect(sys.argv[1], isolation_level=None)
connection.execute("PRAGMA journal_mode = WAL")
connection.execute("PRAGMA synchronous = FULL")
connection.execute(${JSON.stringify(createTable)})
for line in sys.stdin:
    start, count = (int(word) for word in line.split())
    rows = [("key-%d" % i, '{"text":"value number %d"}' % i, i, 0.5 * i) for i in range(start, start + count)]
    began = time.perf_counter()
    connection.execute("BEGIN")
    connection.executemany(${JSON.stringify(insertSql)}, rows)
    connection.execute("COMMIT")
    print((time.perf_counter() - began) * 1000, flush=True)
`;

interface Bridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
}

describe.skipIf(!canRunProgram)("1000 inserts in one transaction from the page", () => {
  beforeAll(async () => {
    program = await startVelquist("velquist-bench-sql-");
    await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 60_000 });
    // An extension's file below the program's plugins folder, beside the client database's folder.
    const clientUrl = (await program.page.evaluate(() =>
      (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__.invoke(
        "get_client_sqlite_db_url",
        {},
      ),
    )) as string;
    const dataFolder = decodeURIComponent(clientUrl.slice("sqlite:".length)).replace(/\/[^/]+$/, "");
    const folder = join(dataFolder, "..", "plugins", "bench-sql");
    mkdirSync(folder, { recursive: true });
    db = (await program.page.evaluate(
      async ({ url, create }) => {
        const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
        const key = await bridge.invoke("client_sqlite_load", { db: url });
        await bridge.invoke("client_sqlite_execute", { db: key, query: create, values: [] });
        return key;
      },
      { url: `sqlite:${join(folder, "ours.db")}`, create: createTable },
    )) as string;
    floor = spawn("python3", ["-c", floorScript, join(folder, "floor.db")]);
    floorLines = createInterface({ input: floor.stdout });
    page = await openBareDevtoolsPage(program.devtoolsPort, isMainPageUrl);
    await program.browser.close();
  }, 120_000);

  afterAll(async () => {
    if (figures.ratio.length > 0) {
      console.log(
        `[bench] ${rowsPerTransaction} inserts in one transaction, ${repetitions} repetitions of ${roundsPerRepetition} rounds, ` +
          `median ms: from the page ${median(figures.transaction).toFixed(3)}, ` +
          `raw executemany ${median(figures.raw).toFixed(3)}, small IPC round trip ${median(figures.ipc).toFixed(3)}; ` +
          `beside them, about the same bytes carried to a statement that writes nothing ${median(figures.carry).toFixed(3)} ` +
          `(${messageBytes.carry} B of arguments; the transaction's ${messageBytes.transaction} B); ` +
          `median of the repetitions' ratios ${median(figures.ratio).toFixed(2)} of their sum ` +
          `(each: ${figures.ratio.map((ratio) => ratio.toFixed(2)).join(" ")}); ` +
          `ratio to raw executemany plus the carry ${median(figures.ratioToCarry).toFixed(2)}; ` +
          `load ${loadavg()
            .map((load) => load.toFixed(1))
            .join(" ")}`,
      );
    }
    floor?.stdin.end();
    floor?.kill();
    page?.close();
    await program?.stop();
  });

  let next = 0;
  const takeRows = () => {
    const start = next;
    next += rowsPerTransaction;
    return start;
  };

  // The statements are built before the clock starts, as the floor's rows are.
  const transactionFromPage = () =>
    page!.evaluate(
      async ({ key, query, start, count }) => {
        const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
        const statements = [];
        for (let i = start; i < start + count; i += 1) {
          statements.push({ query, values: [`key-${i}`, `{"text":"value number ${i}"}`, i, 0.5 * i] });
        }
        const args = { db: key, statements };
        const started = performance.now();
        const results = (await bridge.invoke("client_sqlite_execute_transaction", args)) as unknown[];
        const elapsed = performance.now() - started;
        if (results.length !== count) throw new Error(`${results.length} results for ${count} statements`);
        return { elapsed, bytes: JSON.stringify(args).length };
      },
      { key: db, query: insertSql, start: takeRows(), count: rowsPerTransaction },
    );

  // What the call's bytes cost without the statements: the same rows (each
  // with the statement's text before its values) as the values of a select
  // that binds none of them and answers one row.
  const carryFromPage = () =>
    page!.evaluate(
      async ({ key, query, start, count }) => {
        const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
        const values = [];
        for (let i = start; i < start + count; i += 1) {
          values.push(query, `key-${i}`, `{"text":"value number ${i}"}`, i, 0.5 * i);
        }
        const args = { db: key, query: "SELECT 1 AS x", values };
        const started = performance.now();
        await bridge.invoke("client_sqlite_select", args);
        return { elapsed: performance.now() - started, bytes: JSON.stringify(args).length };
      },
      { key: db, query: insertSql, start: next, count: rowsPerTransaction },
    );

  const ipcFromPage = () =>
    page!.evaluate(async () => {
      const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
      const started = performance.now();
      await bridge.invoke("current_input_epoch", {});
      return performance.now() - started;
    });

  const rawExecutemany = () =>
    new Promise<number>((resolve, reject) => {
      const ended = (code: number | null) => reject(new Error(`the floor's process ended (${code})`));
      floor!.once("exit", ended);
      floorLines!.once("line", (line) => {
        floor!.off("exit", ended);
        resolve(Number(line));
      });
      floor!.stdin.write(`${takeRows()} ${rowsPerTransaction}\n`);
    });

  it("measures the transaction and its floor, interleaved", async () => {
    for (let i = 0; i < warmupRounds; i += 1) {
      messageBytes.transaction = (await transactionFromPage()).bytes;
      messageBytes.carry = (await carryFromPage()).bytes;
      await ipcFromPage();
      await rawExecutemany();
    }
    for (let repetition = 0; repetition < repetitions; repetition += 1) {
      const transaction: number[] = [];
      const ipc: number[] = [];
      const raw: number[] = [];
      const carry: number[] = [];
      await inTurn(roundsPerRepetition, [
        async () => transaction.push((await transactionFromPage()).elapsed),
        async () => carry.push((await carryFromPage()).elapsed),
        async () => ipc.push(await ipcFromPage()),
        async () => raw.push(await rawExecutemany()),
      ]);
      figures.transaction.push(median(transaction));
      figures.ipc.push(median(ipc));
      figures.raw.push(median(raw));
      figures.carry.push(median(carry));
      figures.ratio.push(median(transaction) / (median(raw) + median(ipc)));
      figures.ratioToCarry.push(median(transaction) / (median(raw) + median(carry)));
    }
  }, 300_000);
});
