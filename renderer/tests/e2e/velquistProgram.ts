// Starts the real program on the stand-in backend with its own temporary
// data folders and attaches playwright-core to its browser over DevTools.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";

export const repositoryRoot = resolve(import.meta.dirname, "../../..");
export const programPath = resolve(repositoryRoot, process.env.VELQUIST_BUILD_DIR ?? "build", "src/velquist");
export const appOrigin = "http://velquist.localhost";
export const canRunProgram = existsSync(programPath) && existsSync("/usr/bin/chromium");

async function findFile(dir: string, name: string): Promise<string | undefined> {
  let entries;
  try {
    entries = await readdir(dir, { withFileTypes: true });
  } catch {
    return undefined;
  }
  for (const entry of entries) {
    const path = join(dir, entry.name);
    if (entry.isFile() && entry.name === name) return path;
    if (entry.isDirectory()) {
      const found = await findFile(path, name);
      if (found) return found;
    }
  }
  return undefined;
}

// Waits for what another process does: checks again after yielding (the
// pause only spares the processor), bounded by the test's own time-out.
export async function eventually<T>(what: string, probe: () => Promise<T | undefined>, exited: () => string | undefined): Promise<T> {
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    const exit = exited();
    if (exit) throw new Error(`velquist ended before ${what}: ${exit}`);
    await new Promise((done) => setTimeout(done, 10));
  }
}

export interface RunningProgram {
  temp: string;
  page: Page;
  browser: Browser;
  exitText(): string | undefined;
  stop(): Promise<void>;
}

export async function startVelquist(prefix: string): Promise<RunningProgram> {
  const temp = await mkdtemp(join(tmpdir(), prefix));
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    LOCALAPPDATA: join(temp, "local"),
    VELQUIST_STANDIN_ROOT: join(temp, "standin"),
    WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: "--remote-debugging-port=0",
  };
  delete env.CI;
  delete env.DISPLAY;
  let output = "";
  let exit: string | undefined;
  const child: ChildProcess = spawn(programPath, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  child.stdout!.on("data", (chunk) => (output += chunk));
  child.stderr!.on("data", (chunk) => (output += chunk));
  child.on("exit", (code, signal) => (exit = `code ${code} signal ${signal}\n${output}`));
  const exited = () => exit;

  const portFile = await eventually("the browser announced its DevTools port", () => findFile(join(temp, "local"), "DevToolsActivePort"), exited);
  const port = await eventually(
    "the DevTools port was written",
    async () => (await readFile(portFile, "utf8")).split("\n")[0]?.trim() || undefined,
    exited,
  );
  await eventually(
    "the main page was created",
    async () => {
      const targets = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()) as Array<{ url: string }>;
      return targets.some((target) => target.url.startsWith(`${appOrigin}/`)) || undefined;
    },
    exited,
  );
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 60_000 });
  const page = await eventually(
    "the main page opened",
    async () => browser.contexts().flatMap((context) => context.pages()).find((p) => p.url().startsWith(`${appOrigin}/`)),
    exited,
  );
  return {
    temp,
    page,
    browser,
    exitText: exited,
    stop: async () => {
      // The browser writes its profile until it is gone; the folder goes after it.
      const disconnected = browser.isConnected() ? new Promise((done) => browser.once("disconnected", done)) : Promise.resolve();
      try {
        const session = await browser.newBrowserCDPSession();
        await session.send("Browser.close");
        await disconnected;
      } catch {
        // Already gone.
      }
      if (exit === undefined) {
        const ended = new Promise((done) => child.once("exit", done));
        child.kill("SIGTERM");
        await ended;
      }
      await rm(temp, { recursive: true, force: true, maxRetries: 10 });
    },
  };
}
