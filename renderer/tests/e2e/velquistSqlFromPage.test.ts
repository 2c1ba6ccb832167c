// Hostile SQL sent from the program's own page, as a compromised page could:
// the tokenizer registration that reaches native code is refused, an answer
// too large to send fails by its id, and the program and its browser go on.
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { canRunProgram, invokeFromPage, startVelquist, type RunningProgram } from "./velquistProgram";
import { testLimitMs } from "./limits";

const invoke = invokeFromPage;

describe.skipIf(!canRunProgram)("SQL from the page", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;
  let db = "";

  beforeAll(async () => {
    program = await startVelquist("velquist-sql-page-", (stop) => (stopProgram = stop));
    const loaded = await invoke(program.page, "client_sqlite_load_client_db", {});
    if (!loaded.ok) throw new Error(`the client database did not load: ${loaded.error}`);
    db = loaded.value as string;
  }, testLimitMs);

  afterAll(async () => {
    await stopProgram?.();
  }, testLimitMs);

  const select = (query: string) => invoke(program.page, "client_sqlite_select", { db, query, values: [] });

  it(
    "refuses the tokenizer functions and a table over an unregistered tokenizer, and goes on",
    async () => {
      const refused = "not authorized to use function: fts3_tokenizer";
      for (const query of [
        "SELECT hex(fts3_tokenizer('simple')) AS p",
        "SELECT fts3_tokenizer('evil', x'4141414141414141') AS p",
      ]) {
        const outcome = await select(query);
        expect(outcome.ok, query).toBe(false);
        if (!outcome.ok) expect(outcome.error).toContain(refused);
      }
      const created = await invoke(program.page, "client_sqlite_execute", {
        db,
        query: "CREATE VIRTUAL TABLE temp.pwn USING fts3(tokenize=evil)",
        values: [],
      });
      expect(created.ok).toBe(false);
      expect(await select("SELECT 1 AS alive")).toEqual({ ok: true, value: [{ alive: 1 }] });
      expect(program.exitText()).toBeUndefined();
    },
    testLimitMs,
  );

  it(
    "carries a text of several megabytes to the database and back whole",
    async () => {
      // About 3 MB of UTF-8 each way: the page's large messages take the program's own road.
      const text = `${"\u00e9".repeat(1_500_000)}\ud83d\ude00 end`;
      const back = await invoke(program.page, "client_sqlite_select", { db, query: "SELECT ? AS t", values: [text] });
      expect(back.ok ? "" : back.error).toBe("");
      const rows = back.ok ? (back.value as { t: string }[]) : [];
      expect(rows.length).toBe(1);
      expect(rows[0]?.t.length).toBe(text.length);
      expect(rows[0]?.t === text).toBe(true);
      const road = await program.page.evaluate(
        () => typeof (window as unknown as Record<string, unknown>).__VELQUIST_IPC_BULK_TAKE__,
      );
      expect(road).toBe("function");
    },
    testLimitMs,
  );

  it(
    "lands a transaction of a thousand statements as the page sent them, and refuses a faulty one whole",
    async () => {
      // A database of an extension's, below the program's plugins folder.
      const dataFolder = dirname(decodeURIComponent(db.slice("sqlite:".length)));
      const folder = join(dataFolder, "..", "plugins", "e2e-sql");
      mkdirSync(folder, { recursive: true });
      const own = await invoke(program.page, "client_sqlite_load", { db: `sqlite:${join(folder, "rows.db")}` });
      expect(own.ok ? "" : own.error).toBe("");
      const key = own.ok ? (own.value as string) : "";
      const made = await invoke(program.page, "client_sqlite_execute", {
        db: key,
        query: "CREATE TABLE IF NOT EXISTS rows (n INTEGER, t TEXT, v)",
        values: [],
      });
      expect(made.ok ? "" : made.error).toBe("");
      // Escapes, text beyond ASCII and numbers at the edges of their kinds, in
      // a call of about 150 KB: it takes the program's own road.
      const values: unknown[] = ['a"\\/\n\u0000é😀', 9007199254740991, -9007199254740991, 0.1, 1e300, true, null];
      const statements: { query: string; values: unknown[] }[] = [];
      for (let i = 0; i < 1000; i += 1) {
        statements.push({
          query: "INSERT INTO rows (n, t, v) VALUES (?, ?, ?)",
          values: [i, `line\n${i} "${"é".repeat(i % 7)}"`, values[i % values.length]],
        });
      }
      const inserted = await invoke(program.page, "client_sqlite_execute_transaction", { db: key, statements });
      expect(inserted.ok ? "" : inserted.error).toBe("");
      expect((inserted.ok ? (inserted.value as unknown[]) : []).length).toBe(1000);
      const back = await invoke(program.page, "client_sqlite_select", {
        db: key,
        query: "SELECT n, t, v FROM rows ORDER BY rowid",
        values: [],
      });
      const rows = back.ok ? (back.value as { n: number; t: string; v: unknown }[]) : [];
      expect(rows.length).toBe(1000);
      const written = (value: unknown) => (value === true ? 1 : value);
      rows.forEach((row, i) => {
        expect(row).toEqual({ n: i, t: statements[i]!.values[1], v: written(statements[i]!.values[2]) });
      });
      // A null list of values in the last statement: refused as the arguments are read, nothing written.
      const faulty = statements.map((statement) => ({ ...statement }));
      (faulty[999] as { values: unknown }).values = null;
      const refused = await invoke(program.page, "client_sqlite_execute_transaction", { db: key, statements: faulty });
      expect(refused.ok ? "" : refused.error).toBe(
        "invalid args `statements` for command `client_sqlite_execute_transaction`: invalid type: null, expected a sequence",
      );
      const counted = await invoke(program.page, "client_sqlite_select", {
        db: key,
        query: "SELECT COUNT(*) AS c FROM rows",
        values: [],
      });
      expect(counted).toEqual({ ok: true, value: [{ c: 1000 }] });
    },
    testLimitMs,
  );

  it(
    "fails an answer of about 200 MB by its id and keeps the browser",
    async () => {
      // 55,000,000 random bytes as an array of byte values: about 200 MB of text.
      const huge = await select("SELECT randomblob(55000000) AS b");
      expect(huge.ok).toBe(false);
      if (!huge.ok) expect(huge.error).toMatch(/the answer of \d+ bytes is over the limit of 33554432 bytes/);
      expect(program.browser.isConnected()).toBe(true);
      expect(await select("SELECT 2 AS after")).toEqual({ ok: true, value: [{ after: 2 }] });
      expect(program.exitText()).toBeUndefined();
    },
    testLimitMs,
  );
});
