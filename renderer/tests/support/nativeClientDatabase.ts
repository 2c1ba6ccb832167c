// The real client database for table tests: velquist.db in a temporary
// folder, opened and migrated by the product's own native modules
// (velquist_client_sqlite_line), each statement run by the same native
// statement layer as the client_sqlite_* commands.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import type {
  ExecuteResult,
  FencedExecuteResult,
  FencedSqlDatabase,
  SqlStatement,
  WriteFence,
} from "../../src/core/db";

const buildDir = resolve(import.meta.dirname, "../../..", process.env.VELQUIST_BUILD_DIR ?? "build");
export const clientSqliteLinePath = join(buildDir, "tests/velquist_client_sqlite_line");
export const hasNativeClientDatabase = existsSync(clientSqliteLinePath);

export interface NativeClientDatabase extends FencedSqlDatabase {
  readonly file: string;
  // The benchmarks' floor: the statement stepped through the bare SQLite C API
  // in the helper, every column read, answering only the row count.
  floorSelect(query: string, values?: unknown[]): Promise<{ rows: number; bytes: number }>;
  close(): Promise<void>;
}

export async function openNativeClientDatabase(): Promise<NativeClientDatabase> {
  const folder = await mkdtemp(join(tmpdir(), "velquist-history-"));
  const child: ChildProcess = spawn(clientSqliteLinePath, [folder], { stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr!.on("data", (chunk) => (stderr += chunk));
  const lines = createInterface({ input: child.stdout! });
  const waiting = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();
  let ready: (() => void) | undefined;
  let failed: ((error: Error) => void) | undefined;
  const opened = new Promise<void>((done, fail) => ((ready = done), (failed = fail)));
  lines.on("line", (line) => {
    const message = JSON.parse(line) as { id?: number; ok?: unknown; error?: string; ready?: boolean };
    if (message.ready) return ready?.();
    const entry = waiting.get(message.id ?? -1);
    if (!entry) return;
    waiting.delete(message.id!);
    if (message.error !== undefined) entry.reject(new Error(message.error));
    else entry.resolve(message.ok);
  });
  child.once("exit", (code) => {
    failed?.(new Error(`velquist_client_sqlite_line ended (${code}): ${stderr}`));
    for (const entry of waiting.values()) entry.reject(new Error(`the database helper ended: ${stderr}`));
  });
  await opened;
  let next = 1;
  const request = <T>(body: Record<string, unknown>): Promise<T> =>
    new Promise<T>((resolveRequest, reject) => {
      const id = next++;
      waiting.set(id, { resolve: resolveRequest as (value: unknown) => void, reject });
      child.stdin!.write(`${JSON.stringify({ id, ...body })}\n`);
    });
  return {
    file: join(folder, "data", "velquist.db"),
    select: <Row>(query: string, values: unknown[] = []) => request<Row[]>({ op: "select", query, values }),
    floorSelect: (query: string, values: unknown[] = []) =>
      request<{ rows: number; bytes: number }>({ op: "floorSelect", query, values }),
    execute: (query: string, values: unknown[] = []) => request<ExecuteResult>({ op: "execute", query, values }),
    executeTransaction: (statements: readonly SqlStatement[]) =>
      request<ExecuteResult[]>({
        op: "transaction",
        statements: statements.map((s) => ({ query: s.query, values: s.values ?? [] })),
      }),
    registerWriteFence: async (fence: WriteFence) => {
      await request<null>({ op: "registerFence", fence });
    },
    executeFenced: (query: string, values: unknown[], fence: WriteFence) =>
      request<FencedExecuteResult>({ op: "executeFenced", query, values, fence }),
    clearWriteFence: (fence: WriteFence) => request<boolean>({ op: "clearFence", fence }),
    async close() {
      child.stdin!.end();
      await new Promise((done) => (child.exitCode !== null ? done(undefined) : child.once("exit", done)));
      await rm(folder, { recursive: true, force: true });
    },
  };
}
