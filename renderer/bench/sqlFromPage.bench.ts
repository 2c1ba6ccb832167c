// Benchmark: 1000 inserts in one transaction sent from the main page of the
// real program (the page's IPC call, the native statements and their commit,
// the answer), beside its floor measured in the same run, interleaved: the
// same 1000 rows by Python's sqlite3 `executemany` in one transaction on a
// file in the same folder with the same journal settings (WAL, synchronous
// FULL), plus a plain page of the same browser POSTing the call's same bytes
// to a loopback server and reading an answer of the answer's size
// (plainPageFloor.ts). Every round's rows are new.
//
//   npm run bench:sql    (after scripts/build)
//   VELQUIST_BENCH_BEFORE=<an earlier build's velquist> npm run bench:sql
//
// Seven repetitions, each of rounds that take the parts in turn; it reports
// the medians and the median of the repetitions' own ratios (the
// transaction's median over the sum of its floor's two medians); it asserts
// nothing. Beside them, not in the ratio: about the same bytes carried by the
// program's own IPC to a statement that writes nothing, and a small call.
// With an earlier build named, both programs run side by side, their rounds
// in turn, each with its own floor in its own browser.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { mkdirSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { createInterface, type Interface } from "node:readline";
import { afterAll, beforeAll, describe, it } from "vitest";
import { canRunProgram, isMainPageUrl, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { openBareDevtoolsPage, type BareDevtoolsPage } from "./bareDevtoolsPage";
import { inTurn, median } from "./benchFigures";
import { openPlainPageFloor, type PlainPageFloor } from "./plainPageFloor";

const rowsPerTransaction = 1000;
const warmupRounds = 5;
const repetitions = 7;
const roundsPerRepetition = Number(process.env.VELQUIST_BENCH_ROUNDS ?? 15);
const before = process.env.VELQUIST_BENCH_BEFORE;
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

interface Subject {
  label: string;
  program: RunningProgram;
  // The timed calls go through it, with Playwright let go (see bareDevtoolsPage.ts).
  page: BareDevtoolsPage;
  plain: PlainPageFloor;
  db: string;
  floor: ChildProcessWithoutNullStreams;
  floorLines: Interface;
  sizes: { call: number; answer: number; carry: number };
  figures: {
    transaction: number[];
    raw: number[];
    plainPost: number[];
    ipc: number[];
    carry: number[];
    ratio: number[];
  };
}
const subjects: Subject[] = [];

async function started(label: string, programPath?: string): Promise<Subject> {
  const program = await startVelquist(`velquist-bench-sql-${label}-`, undefined, programPath ? { programPath } : {});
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
  const db = (await program.page.evaluate(
    async ({ url, create }) => {
      const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
      const key = await bridge.invoke("client_sqlite_load", { db: url });
      await bridge.invoke("client_sqlite_execute", { db: key, query: create, values: [] });
      return key;
    },
    { url: `sqlite:${join(folder, "ours.db")}`, create: createTable },
  )) as string;
  const floor = spawn("python3", ["-c", floorScript, join(folder, "floor.db")]);
  const floorLines = createInterface({ input: floor.stdout });
  const page = await openBareDevtoolsPage(program.devtoolsPort, isMainPageUrl);
  await program.browser.close();
  const plain = await openPlainPageFloor(program.devtoolsPort);
  return {
    label,
    program,
    page,
    plain,
    db,
    floor,
    floorLines,
    sizes: { call: 0, answer: 0, carry: 0 },
    figures: { transaction: [], raw: [], plainPost: [], ipc: [], carry: [], ratio: [] },
  };
}

describe.skipIf(!canRunProgram)("1000 inserts in one transaction from the page", () => {
  beforeAll(async () => {
    subjects.push(await started("new"));
    if (before) subjects.push(await started("before", before));
  }, 240_000);

  afterAll(async () => {
    const load = loadavg()
      .map((each) => each.toFixed(1))
      .join(" ");
    for (const subject of subjects) {
      const { figures, sizes } = subject;
      if (figures.ratio.length > 0) {
        console.log(
          `[bench] ${subject.label}: ${rowsPerTransaction} inserts in one transaction (call ${sizes.call} B, answer ${sizes.answer} B), ` +
            `${repetitions} repetitions of ${roundsPerRepetition} rounds, ` +
            `median ms: from the page ${median(figures.transaction).toFixed(3)}, ` +
            `raw executemany ${median(figures.raw).toFixed(3)}, ` +
            `plain page's loopback POST of the same bytes ${median(figures.plainPost).toFixed(3)}; ` +
            `median of the repetitions' ratios ${median(figures.ratio).toFixed(2)} of their sum ` +
            `(each: ${figures.ratio.map((ratio) => ratio.toFixed(2)).join(" ")}); ` +
            `for reference, about the same bytes by the program's IPC to a statement that writes nothing ` +
            `${median(figures.carry).toFixed(3)} (${sizes.carry} B), a small call ${median(figures.ipc).toFixed(3)}; ` +
            `load ${load}`,
        );
      }
      subject.floor.stdin.end();
      subject.floor.kill();
      subject.page.close();
      subject.plain.close();
      await subject.program.stop();
    }
  });

  let next = 0;
  const takeRows = () => {
    const start = next;
    next += rowsPerTransaction;
    return start;
  };

  // The statements are built before the clock starts, as the floor's rows are.
  const transactionFromPage = (subject: Subject) =>
    subject.page.evaluate(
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
        return { elapsed, bytes: JSON.stringify(args).length, answer: JSON.stringify(results).length };
      },
      { key: subject.db, query: insertSql, start: takeRows(), count: rowsPerTransaction },
    );

  // The same call's text from a plain page (written before the clock: writing
  // it is the program's own road), with an answer of the same size.
  const plainPost = (subject: Subject) =>
    subject.plain.page.evaluate(
      async ({ url, key, query, start, count, answer }) => {
        const statements = [];
        for (let i = start; i < start + count; i += 1) {
          statements.push({ query, values: [`key-${i}`, `{"text":"value number ${i}"}`, i, 0.5 * i] });
        }
        const body = JSON.stringify({
          id: start,
          cmd: "client_sqlite_execute_transaction",
          payload: { db: key, statements },
        });
        const started = performance.now();
        const reply = await fetch(`${url}?answer=${answer}`, { method: "POST", body, cache: "no-store" });
        if ((await reply.text()).length !== answer) throw new Error("a short answer");
        return performance.now() - started;
      },
      {
        url: subject.plain.carryUrl,
        key: subject.db,
        query: insertSql,
        start: takeRows(),
        count: rowsPerTransaction,
        answer: subject.sizes.answer,
      },
    );

  // What the call's bytes cost by the program's IPC without the statements:
  // the same rows (each with the statement's text before its values) as the
  // values of a select that binds none of them and answers one row.
  const carryFromPage = (subject: Subject) =>
    subject.page.evaluate(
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
      { key: subject.db, query: insertSql, start: takeRows(), count: rowsPerTransaction },
    );

  const ipcFromPage = (subject: Subject) =>
    subject.page.evaluate(async () => {
      const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
      const started = performance.now();
      await bridge.invoke("current_input_epoch", {});
      return performance.now() - started;
    });

  const rawExecutemany = (subject: Subject) =>
    new Promise<number>((resolve, reject) => {
      const ended = (code: number | null) => reject(new Error(`the floor's process ended (${code})`));
      subject.floor.once("exit", ended);
      subject.floorLines.once("line", (line) => {
        subject.floor.off("exit", ended);
        resolve(Number(line));
      });
      subject.floor.stdin.write(`${takeRows()} ${rowsPerTransaction}\n`);
    });

  it("measures the transaction and its floor, interleaved", async () => {
    for (const subject of subjects) {
      for (let i = 0; i < warmupRounds; i += 1) {
        const transaction = await transactionFromPage(subject);
        subject.sizes.call = transaction.bytes;
        subject.sizes.answer = transaction.answer;
        subject.sizes.carry = (await carryFromPage(subject)).bytes;
        await plainPost(subject);
        await ipcFromPage(subject);
        await rawExecutemany(subject);
      }
    }
    for (let repetition = 0; repetition < repetitions; repetition += 1) {
      const rounds = subjects.map(() => ({
        transaction: [] as number[],
        raw: [] as number[],
        plainPost: [] as number[],
        ipc: [] as number[],
        carry: [] as number[],
      }));
      await inTurn(
        roundsPerRepetition,
        subjects.flatMap((subject, k) => [
          async () => rounds[k]!.transaction.push((await transactionFromPage(subject)).elapsed),
          async () => rounds[k]!.plainPost.push(await plainPost(subject)),
          async () => rounds[k]!.raw.push(await rawExecutemany(subject)),
          async () => rounds[k]!.carry.push((await carryFromPage(subject)).elapsed),
          async () => rounds[k]!.ipc.push(await ipcFromPage(subject)),
        ]),
      );
      subjects.forEach((subject, k) => {
        const round = rounds[k]!;
        const { figures } = subject;
        figures.transaction.push(median(round.transaction));
        figures.raw.push(median(round.raw));
        figures.plainPost.push(median(round.plainPost));
        figures.ipc.push(median(round.ipc));
        figures.carry.push(median(round.carry));
        figures.ratio.push(median(round.transaction) / (median(round.raw) + median(round.plainPost)));
      });
    }
  }, 900_000);
});
