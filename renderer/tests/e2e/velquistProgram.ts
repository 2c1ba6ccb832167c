// Starts the real program on the stand-in backend with its own temporary
// data folders and attaches playwright-core to its browser over DevTools.
import { spawn, type ChildProcess } from "node:child_process";
import { closeSync, existsSync, openSync, readFileSync, type Dirent } from "node:fs";
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { DesktopControl, programLogLines } from "./desktopControl";
import { startFakeOpenAi, type FakeOpenAi } from "./fakeOpenAi";
import { stepLimitMs, testLimitMs } from "./limits";
import { watchProgramLog } from "./programLogTails";
import { screenshotFolder } from "./screenshotFolders";

export const repositoryRoot = resolve(import.meta.dirname, "../../..");
export const programPath = resolve(repositoryRoot, process.env.VELQUIST_BUILD_DIR ?? "build", "src/velquist");
export const appOrigin = "http://velquist.localhost";
export const canRunProgram = existsSync(programPath) && existsSync("/usr/bin/chromium");

// The first file of that name under dir, depth first.
export async function findFile(dir: string, name: string): Promise<string | undefined> {
  let entries: Dirent[];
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
// pause only spares the processor), for at most a step's cap, so a road that
// stalls fails with what it was waiting for instead of at the end of a long test.
export async function eventually<T>(
  what: string,
  probe: () => Promise<T | undefined>,
  exited: () => string | undefined,
): Promise<T> {
  const deadline = Date.now() + stepLimitMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    const exit = exited();
    if (exit) throw new Error(`velquist ended before ${what}: ${exit}`);
    if (Date.now() > deadline) throw new Error(`${what}: not seen within ${stepLimitMs} ms`);
    await new Promise((done) => setTimeout(done, 10));
  }
}

// The program's stand-in desktop, once its control socket listens.
export function connectDesktopControl(program: RunningProgram): Promise<DesktopControl> {
  const socket = program.controlSocket;
  if (!socket) throw new Error("the program was started without a desktop control socket");
  return eventually(
    "the control channel listened",
    async () => (existsSync(socket) ? DesktopControl.connect(socket).catch(() => undefined) : undefined),
    program.exitText,
  );
}

// The program's client database file somewhere under dir (its data folder), once it is made.
export async function findDatabase(dir: string): Promise<string | undefined> {
  for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
    const path = join(dir, entry.name);
    if (entry.isFile() && entry.name === "velquist.db") return path;
    if (entry.isDirectory()) {
      const found = await findDatabase(path);
      if (found) return found;
    }
  }
  return undefined;
}

export { screenshotFolder };

export interface RunningProgram {
  temp: string;
  // The program's own temporary folder ("Temp" under its stand-in root, as
  // Windows gives each user one): its OCR files, managed images and frame
  // files.
  tempFolder: string;
  // The program's process, for figures read from outside it.
  pid: number;
  // The stand-in desktop's control channel, when the start asked for one.
  controlSocket?: string;
  page: Page;
  browser: Browser;
  // The browser's DevTools port, for a connection of a benchmark's own.
  devtoolsPort: string;
  exitText(): string | undefined;
  stop(): Promise<void>;
}

export interface StartOptions {
  desktopControl?: boolean;
  // Variables of the program's own environment beside the sandbox's.
  env?: Readonly<Record<string, string>>;
  // The program's command line, as a file manager's "open with" gives it.
  args?: readonly string[];
  // The program's descriptor limit (soft and hard), as a desktop session
  // sets it; unset, it inherits this process's.
  openFileLimit?: number;
  // A file the program's output goes to, as a person's `velquist > file`
  // sends it; unset, it is read through pipes.
  outputFile?: string;
  // Another build of the program (a benchmark's earlier build); unset, this tree's.
  programPath?: string;
}

// How long the program may take to end after SIGTERM before it is killed.
const termGraceMs = 30_000;

// Processes other than this one whose command line or environment names the
// folder: a program it started, or a browser still writing its profile.
async function processesUsing(folder: string): Promise<number[]> {
  const found: number[] = [];
  const needle = Buffer.from(folder);
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    for (const part of ["cmdline", "environ"]) {
      const text = await readFile(`/proc/${entry}/${part}`).catch(() => undefined);
      if (text?.includes(needle)) {
        found.push(Number(entry));
        break;
      }
    }
  }
  return found;
}

const folderReleaseMs = 30_000;

async function removeWhenUnused(folder: string): Promise<void> {
  const deadline = Date.now() + folderReleaseMs;
  while ((await processesUsing(folder)).length > 0 && Date.now() < deadline) {
    await new Promise((done) => setTimeout(done, 200));
  }
  await rm(folder, { recursive: true, force: true, maxRetries: 10 });
}

// Starts the program. `launched` gets its stopper as soon as the process
// exists, so a start that outlasts its hook is still stopped by the tear-down.
export async function startVelquist(
  prefix: string,
  launched?: (stop: () => Promise<void>) => void,
  options: StartOptions = {},
): Promise<RunningProgram> {
  const temp = await mkdtemp(join(tmpdir(), prefix));
  // A temporary folder of its own for the browser and the tools it starts.
  const programTemp = join(temp, "tmp");
  await mkdir(programTemp, { recursive: true });
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    TMPDIR: programTemp,
    LOCALAPPDATA: join(temp, "local"),
    VELQUIST_STANDIN_ROOT: join(temp, "standin"),
    WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: "--remote-debugging-port=0",
    ...options.env,
  };
  let controlSocket: string | undefined;
  if (options.desktopControl) {
    const folder = join(temp, "control");
    await mkdir(folder, { recursive: true, mode: 0o700 });
    controlSocket = join(folder, "desktop.sock");
    env.VELQUIST_STANDIN_DESKTOP_CONTROL = controlSocket;
  }
  delete env.CI;
  // Headless unless VELQUIST_E2E_DISPLAY names a display to show the program on.
  if (process.env.VELQUIST_E2E_DISPLAY) env.DISPLAY = process.env.VELQUIST_E2E_DISPLAY;
  else delete env.DISPLAY;
  let output = "";
  let exit: string | undefined;
  // prlimit sets the limit and becomes the program, keeping its process id.
  const program = options.programPath ?? programPath;
  const [command, commandArgs] =
    options.openFileLimit === undefined
      ? [program, [...(options.args ?? [])]]
      : ["prlimit", [`--nofile=${options.openFileLimit}:${options.openFileLimit}`, program, ...(options.args ?? [])]];
  const outputFd = options.outputFile === undefined ? undefined : openSync(options.outputFile, "a");
  const child: ChildProcess = spawn(command, commandArgs, {
    env,
    stdio: outputFd === undefined ? ["ignore", "pipe", "pipe"] : ["ignore", outputFd, outputFd],
  });
  if (outputFd !== undefined) closeSync(outputFd);
  // A profile the test gives keeps the program's log outside its folder.
  const keepLog = watchProgramLog([
    temp,
    ...[env.LOCALAPPDATA!, env.VELQUIST_STANDIN_ROOT!].filter((folder) => !folder.startsWith(`${temp}/`)),
  ]);
  const ended = new Promise<void>((done) => child.once("exit", () => done()));
  child.stdout?.on("data", (chunk) => (output += chunk));
  child.stderr?.on("data", (chunk) => (output += chunk));
  child.on("exit", (code, signal) => {
    if (options.outputFile !== undefined) output = readFileSync(options.outputFile, "utf8");
    exit = `code ${code} signal ${signal}\n${output}`;
  });
  const exited = () => exit;

  let browser: Browser | undefined;
  let stopping: Promise<void> | undefined;
  const stop = () => {
    stopping ??= (async () => {
      // The program is asked to end first: its orderly exit closes its browser.
      // A browser closed under it first is a main window lost, which the
      // program recovers from by starting again, and that new start outlived
      // the test (and, sharing its profile, took the next start's launch).
      if (exit === undefined) {
        child.kill("SIGTERM");
        let timer: NodeJS.Timeout | undefined;
        const late = new Promise<"late">((done) => (timer = setTimeout(() => done("late"), termGraceMs)));
        if ((await Promise.race([ended, late])) === "late") {
          child.kill("SIGKILL");
          await ended;
        }
        clearTimeout(timer);
      }
      // The browser writes its profile until it is gone; the folder goes after it.
      if (browser?.isConnected()) {
        const disconnected = new Promise((done) => browser!.once("disconnected", done));
        try {
          const session = await browser.newBrowserCDPSession();
          await session.send("Browser.close");
          await disconnected;
        } catch {
          // Already gone.
        }
      }
      await keepLog();
      await removeWhenUnused(temp);
    })();
    return stopping;
  };
  launched?.(stop);

  const attached = await attachProgramBrowser(env.LOCALAPPDATA!, exited);
  browser = attached.browser;
  const { page } = attached;
  page.setDefaultTimeout(stepLimitMs);
  return {
    temp,
    tempFolder: join(env.VELQUIST_STANDIN_ROOT!, "Temp"),
    pid: child.pid!,
    controlSocket,
    page,
    browser: attached.browser,
    devtoolsPort: attached.port,
    exitText: exited,
    stop,
  };
}

// The main window's page; on a slow start the capsule and the panel may be
// open before the browser is attached, and they are on the same origin.
export function isMainPageUrl(url: string): boolean {
  if (!url.startsWith(`${appOrigin}/`)) return false;
  const path = new URL(url).pathname;
  return path === "/" || path === "/index.html";
}

// The browser of the program whose profile lives under localAppData, once its
// main page is open; `previous` skips the port file an earlier process of the
// program left (a successor writes its own). The file's whole text tells the
// two apart: its second line names the browser, while its port can be the
// one the earlier browser freed.
export async function attachProgramBrowser(
  localAppData: string,
  exited: () => string | undefined,
  previous?: string,
): Promise<{ browser: Browser; page: Page; port: string; announcement: string }> {
  const { port, announcement } = await eventually(
    "the browser announced its DevTools port",
    async () => {
      const portFile = await findFile(localAppData, "DevToolsActivePort");
      if (!portFile) return undefined;
      const text = await readFile(portFile, "utf8").catch(() => "");
      // Read whole only: the browser may be writing it still.
      const written = /^(\d+)\n\/devtools\/browser\/[0-9a-f-]{36}\s*$/.exec(text);
      return written && text !== previous ? { port: written[1]!, announcement: text } : undefined;
    },
    exited,
  );
  await eventually(
    "the main page was created",
    async () => {
      const targets = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()) as Array<{ url: string }>;
      return targets.some((target) => isMainPageUrl(target.url)) || undefined;
    },
    exited,
  );
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 0 });
  const page = await eventually(
    "the main page opened",
    async () =>
      browser
        .contexts()
        .flatMap((context) => context.pages())
        .find((p) => isMainPageUrl(p.url())),
    exited,
  );
  page.setDefaultTimeout(stepLimitMs);
  return { browser, page, port, announcement };
}

// The program with a loopback model service beside it, started before the
// tests of the enclosing describe and stopped after them (call it inside a
// describe). `drive` runs a road on the main page; a failure keeps a
// screenshot, the page's last console lines and the program's log, which
// goes with the program's folder when it stops.
export interface ProgramWithModel {
  readonly program: RunningProgram;
  readonly fake: FakeOpenAi;
  readonly shots: string;
  drive(road: (page: Page) => Promise<void>): Promise<void>;
}

export function useProgramWithFakeModel(prefix: string, options: StartOptions = {}): ProgramWithModel {
  let program: RunningProgram | undefined;
  let stopProgram: (() => Promise<void>) | undefined;
  let fake: FakeOpenAi | undefined;
  let shots = "";

  beforeAll(async () => {
    fake = await startFakeOpenAi();
    shots = await screenshotFolder(prefix);
    program = await startVelquist(prefix, (stop) => (stopProgram = stop), options);
  }, testLimitMs);

  afterAll(async () => {
    await stopProgram?.();
    await fake?.close();
  }, testLimitMs);

  const started = <T>(value: T | undefined, what: string): T => {
    if (value === undefined) throw new Error(`${what} has not started`);
    return value;
  };
  return {
    get program() {
      return started(program, "the program");
    },
    get fake() {
      return started(fake, "the loopback model service");
    },
    get shots() {
      return shots;
    },
    async drive(road) {
      const page = started(program, "the program").page;
      const consoleLines: string[] = [];
      page.on("console", (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
      try {
        await road(page);
      } catch (error) {
        await page.screenshot({ path: join(shots, "failure.png"), fullPage: true }).catch(() => {});
        const log = join(shots, "failure-program.log");
        await writeFile(log, (await programLogLines(started(program, "the program").temp)).join("\n")).catch(() => {});
        throw new Error(`${String(error)}\nprogram log: ${log}\npage console:\n${consoleLines.slice(-40).join("\n")}`);
      }
    },
  };
}

export const loopbackTranslatorRef = `capability-ref:v1:service:${encodeURIComponent("extension:official/velquist.ai-translator#default")}:translate`;

export type PageOutcome = { ok: true; value: unknown } | { ok: false; error: string };

// A native command called from the page through the shell's own bridge, as
// the page's code (or a compromised page) calls it.
export async function invokeFromPage(page: Page, command: string, args: Record<string, unknown>): Promise<PageOutcome> {
  return page.evaluate(
    async ([name, payload]) => {
      const internals = (window as unknown as Record<string, { invoke(cmd: string, args: unknown): Promise<unknown> }>)
        .__VELQUIST_INTERNALS__;
      try {
        return { ok: true as const, value: await internals!.invoke(name, payload) };
      } catch (error) {
        const text = error instanceof Error ? String(error) : typeof error === "string" ? error : JSON.stringify(error);
        return { ok: false as const, error: text };
      }
    },
    [command, args] as const,
  );
}

// The program's log at debug level, as a developer picks it to read a road's lines.
export async function debugLogLevel(page: Page): Promise<void> {
  const set = await invokeFromPage(page, "set_runtime_log_level", { level: "debug" });
  if (!set.ok) throw new Error(`the log level was not set: ${set.error}`);
}

// A setting written as the settings store keeps a user's own choice. The
// program has no editor for default sets, so a road that needs one of its
// own writes it this way.
export async function storeSetting(page: Page, key: string, value: unknown): Promise<void> {
  const stored = await invokeFromPage(page, "client_kv_store_mutate", {
    fileName: "settings.json",
    entries: [{ key, value }],
    deletedKeys: [],
  });
  if (!stored.ok) throw new Error(`the setting ${key} was not stored: ${stored.error}`);
}

// Points the LLM translator at the loopback model service, picks it in the
// Translate section and makes it the user's translation default set, where
// the panel and the capsule send a text.
export async function pickLoopbackTranslator(page: Page, fake: FakeOpenAi): Promise<void> {
  await page.click('nav [data-section="translate"]');
  await configureLoopbackTranslator(page, fake);
  await storeSetting(page, "translation.defaultSet", {
    capability: "translation",
    strategy: "fallback",
    members: [{ capabilityInstanceRefKey: loopbackTranslatorRef, enabled: true, displayMode: "expanded" }],
  });
  await page.waitForSelector('select[name="service"] option:text("Default services: LLM translator")', {
    state: "attached",
  });
  // The first start's keyless services are listed too; the road uses the loopback model.
  await page.locator('select[name="service"]').selectOption({ label: "LLM translator" });
}

// Points the LLM translator, in the Translate section on screen, at the loopback model service.
export async function configureLoopbackTranslator(page: Page, fake: FakeOpenAi): Promise<void> {
  const settings = page.locator('form[aria-label="LLM translator settings"]');
  await settings.locator('select[name="provider"]').selectOption("openai-compatible");
  await settings.locator('input[name="apiBase"]').fill(fake.baseUrl);
  await settings.locator('input[name="apiKey"]').fill("sk-test-key");
  await settings.locator('input[name="model"]').fill("fake-model");
  await settings.locator('button[type="submit"]').click();
  await page.waitForSelector('[data-field="settings-note"]:text("Saved.")', { timeout: stepLimitMs });
}

// A window of the program other than the main one, once its page is there.
export async function programPage(program: RunningProgram, path: string): Promise<Page> {
  return eventually(
    `the page ${path} opened`,
    async () =>
      program.browser
        .contexts()
        .flatMap((context) => context.pages())
        .find((p) => new URL(p.url()).pathname === path),
    program.exitText,
  );
}

// A file of that name anywhere under the folder.
export async function findFileUnder(root: string, name: string): Promise<string | undefined> {
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true }).catch(() => [])) {
    if (entry.isFile() && entry.name === name) return join(entry.parentPath, entry.name);
  }
  return undefined;
}

// One person's program started again and again on one profile folder of the
// test's own (its data and the stand-in's root), stopped and removed at the end.
export function useProgramProfile(prefix: string) {
  let profile = "";
  const running: RunningProgram[] = [];
  afterAll(async () => {
    for (const program of running) await program.stop();
    if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);
  return {
    get folder() {
      return profile;
    },
    async start(startPrefix: string, options: StartOptions = {}): Promise<RunningProgram> {
      profile ||= await mkdtemp(join(tmpdir(), prefix));
      // The browser's port file of the start before is not this start's.
      for (const entry of await readdir(profile, { recursive: true, withFileTypes: true })) {
        if (entry.name === "DevToolsActivePort") await rm(join(entry.parentPath, entry.name), { force: true });
      }
      const env = { LOCALAPPDATA: join(profile, "local"), VELQUIST_STANDIN_ROOT: join(profile, "standin") };
      return startVelquist(startPrefix, (stop) => running.push({ stop } as RunningProgram), {
        ...options,
        env: { ...env, ...options.env },
      });
    },
  };
}

// Conditions written into a capability instance as the store keeps them (the
// program has no editor for them); `matches` picks the instance's record.
export async function storeCapabilityConditions(
  page: Page,
  matches: (record: Record<string, unknown>) => boolean,
  conditions: Record<string, unknown>,
): Promise<string> {
  const fileName = "capability-instances.json";
  const snapshot = await invokeFromPage(page, "client_kv_store_snapshot", { fileName });
  if (!snapshot.ok) throw new Error(`the capability instances were not read: ${snapshot.error}`);
  const entries = (snapshot.value as { entries: [string, Record<string, unknown>][] }).entries;
  const found = entries.find(([, record]) => record && typeof record === "object" && matches(record));
  if (!found) throw new Error("no stored capability instance matches");
  const [key, record] = found;
  const stored = await invokeFromPage(page, "client_kv_store_mutate", {
    fileName,
    entries: [{ key, value: { ...record, conditions } }],
    deletedKeys: [],
  });
  if (!stored.ok) throw new Error(`the conditions were not stored: ${stored.error}`);
  return key;
}
