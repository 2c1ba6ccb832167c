// The real store files and the real account token store for tests of
// secrets: a temporary folder whose config/ holds the key/value store files
// and whose stand-in root holds the token store, both written by the
// product's own native modules (velquist_account_stores_line). `install`
// answers the shell bridge's calls of the stores through them.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { vi } from "vitest";

const buildDir = resolve(import.meta.dirname, "../../..", process.env.VELQUIST_BUILD_DIR ?? "build");
export const accountStoresLinePath = join(buildDir, "tests/velquist_account_stores_line");
export const hasNativeAccountStores = existsSync(accountStoresLinePath);

export interface NativeAccountStores {
  readonly folder: string;
  readonly configFolder: string;
  readonly tokenFile: string;
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // Stubs the shell bridge; `intercept` may answer a call first (a failure injected).
  install(intercept?: (cmd: string, args: Record<string, unknown>) => Promise<unknown> | undefined): void;
  // The helper ended and started again on the same folder: a restart.
  restart(): Promise<void>;
  close(): Promise<void>;
}

export interface AccountStoresLine {
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  end(): Promise<void>;
}

// The helper over the store files of `folder`/config and the token store of
// the stand-in root (a program's own, when a test plays an earlier version).
export async function startAccountStoresLine(
  folder: string,
  standinRoot = join(folder, "standin"),
): Promise<AccountStoresLine> {
  const child: ChildProcess = spawn(accountStoresLinePath, [folder], {
    stdio: ["pipe", "pipe", "pipe"],
    env: { ...process.env, VELQUIST_STANDIN_ROOT: standinRoot },
  });
  let stderr = "";
  child.stderr!.on("data", (chunk) => (stderr += chunk));
  const waiting = new Map<number, { resolve: (value: unknown) => void; reject: (error: unknown) => void }>();
  let ready: (() => void) | undefined;
  const opened = new Promise<void>((done, fail) => {
    ready = done;
    child.once("exit", (code) => fail(new Error(`velquist_account_stores_line ended (${code}): ${stderr}`)));
  });
  createInterface({ input: child.stdout! }).on("line", (line) => {
    const message = JSON.parse(line) as { id?: number; ok?: unknown; error?: string; ready?: boolean };
    if (message.ready) return ready?.();
    const entry = waiting.get(message.id ?? -1);
    if (!entry) return;
    waiting.delete(message.id!);
    // The shell bridge rejects with the command's error text.
    if (message.error !== undefined) entry.reject(message.error);
    else entry.resolve(message.ok);
  });
  await opened;
  let next = 1;
  return {
    call: (cmd, args) =>
      new Promise((resolveCall, reject) => {
        const id = next++;
        waiting.set(id, { resolve: resolveCall, reject });
        child.stdin!.write(`${JSON.stringify({ ...args, id, cmd })}\n`);
      }),
    end: () =>
      new Promise<void>((done) => {
        child.once("exit", () => done());
        child.stdin!.end();
      }),
  };
}

export async function openNativeAccountStores(): Promise<NativeAccountStores> {
  const folder = await mkdtemp(join(tmpdir(), "velquist-account-stores-"));
  let helper = await startAccountStoresLine(folder);
  const call = (cmd: string, args: Record<string, unknown>) => helper.call(cmd, args);
  return {
    folder,
    configFolder: join(folder, "config"),
    tokenFile: join(folder, "standin", "credentials", "current-user.json"),
    call,
    install(intercept) {
      vi.stubGlobal("window", {
        __VELQUIST_INTERNALS__: {
          invoke: (cmd: string, args: Record<string, unknown> = {}) => intercept?.(cmd, args) ?? call(cmd, args),
          listen: async () => async () => {},
        },
      });
    },
    async restart() {
      await helper.end();
      helper = await startAccountStoresLine(folder);
    },
    async close() {
      await helper.end();
      await rm(folder, { recursive: true, force: true });
    },
  };
}
