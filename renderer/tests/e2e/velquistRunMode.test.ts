// Running as administrator when the user asks, on the stand-in desktop: in
// Settings the user picks Administrator and applies; the program registers
// its administrator task, hands over to an elevated process of itself and
// ends; the new process shows its main window once and runs elevated. Back to
// Normal removes the task and hands over to an ordinary process again. One
// primary at every moment: the processes pass the single-instance mutex on.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { readdir, readFile, readlink, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import { fox, openCapsuleDesk, screenPointOf } from "./capsuleRoad";
import { clickAsAPerson } from "./mainWindowClicks";
import { DesktopControl, programLogLines } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  attachProgramBrowser,
  canRunProgram,
  connectDesktopControl,
  eventually,
  programPage,
  programPath,
  type RunningProgram,
  screenshotFolder,
  startVelquist,
} from "./velquistProgram";

// Running, as the process table says (an ended process nobody has reaped yet is not).
function alive(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

async function taskRegistered(temp: string): Promise<boolean> {
  const text = await readFile(join(temp, "standin", "task-scheduler", "tasks.json"), "utf8").catch(() => "{}");
  const store = JSON.parse(text) as { folders?: Record<string, { tasks?: Record<string, unknown> }> };
  return Object.values(store.folders ?? {}).some((folder) => Object.keys(folder.tasks ?? {}).length > 0);
}

// The process that took over, from its own line in the shared log.
async function replacementPid(temp: string, after: number): Promise<number | undefined> {
  const lines = await programLogLines(temp);
  for (const line of lines.reverse()) {
    const found = /event=preactivation outcome=activated pid=(\d+) role=replacement mode=(\S+)/.exec(line);
    if (found && Number(found[1]) !== after) return Number(found[1]);
  }
  return undefined;
}

async function devToolsAnnouncement(temp: string): Promise<string | undefined> {
  const walk = async (dir: string): Promise<string | undefined> => {
    for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
      const path = join(dir, entry.name);
      if (entry.isFile() && entry.name === "DevToolsActivePort") return path;
      if (entry.isDirectory()) {
        const found = await walk(path);
        if (found) return found;
      }
    }
    return undefined;
  };
  const file = await walk(join(temp, "local"));
  return file ? await readFile(file, "utf8") : undefined;
}

// Settings, the run mode's option, then "Apply and restart".
async function switchRunMode(
  page: Page,
  desktop: DesktopControl,
  mode: "administrator" | "ordinary",
  shots: string,
  temp: string,
): Promise<void> {
  await clickAsAPerson(page, desktop, 'nav [data-section="settings"]');
  await page
    .waitForSelector('[data-settings-card="run-mode"][data-run-mode-phase="ready"]', { timeout: stepLimitMs })
    .catch(async (error: unknown) => {
      await page.screenshot({ path: join(shots, `settings-not-ready-${mode}.png`) });
      const card = await page
        .locator('[data-settings-card="run-mode"]')
        .evaluate((e) => e.outerHTML)
        .catch(() => "none");
      throw new Error(
        `${String(error)}\n${card}\n${(await programLogLines(temp)).filter((l) => l.includes("run-mode") || l.includes("run_mode")).join("\n")}`,
      );
    });
  await clickAsAPerson(
    page,
    desktop,
    `[data-run-mode-option="${mode}"]`,
    async () => (await page.locator(`[data-run-mode-option="${mode}"][aria-pressed="true"]`).count()) > 0,
  );
  await page
    .locator('[data-settings-card="run-mode"]')
    .screenshot({ path: join(shots, `settings-before-${mode}.png`) });
  await clickAsAPerson(
    page,
    desktop,
    '[data-action="run-mode-apply"]',
    async () => (await page.locator('[data-settings-card="run-mode"][data-run-mode-phase="ready"]').count()) === 0,
  );
}

// The program's processes of one sandbox (its stand-in root in their
// environment), as the process table shows them.
async function programProcesses(temp: string): Promise<number[]> {
  const root = `VELQUIST_STANDIN_ROOT=${join(temp, "standin")}`;
  const found: number[] = [];
  for (const entry of await readdir("/proc").catch(() => [])) {
    if (!/^\d+$/.test(entry)) continue;
    const exe = await readlink(`/proc/${entry}/exe`).catch(() => "");
    if (exe !== programPath) continue;
    const environment = await readFile(`/proc/${entry}/environ`, "utf8").catch(() => "");
    if (environment.split("\0").includes(root)) found.push(Number(entry));
  }
  // The stand-in starts a process through a copy of its starter that waits
  // for it (to keep its exit code); that copy is no process of the program.
  const parentOf = (pid: number) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    } catch {
      return 0;
    }
  };
  const parents = new Set(found.map(parentOf));
  return found.filter((pid) => !parents.has(pid));
}

// A start of the program in the sandbox, as a person double-clicks it again;
// resolves with its exit code once it ends.
function launchAgain(
  temp: string,
  controlSocket: string,
): { pid: number; ended: Promise<number | null>; output: () => string } {
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    TMPDIR: join(temp, "tmp"),
    LOCALAPPDATA: join(temp, "local"),
    VELQUIST_STANDIN_ROOT: join(temp, "standin"),
    WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: "--remote-debugging-port=0",
    VELQUIST_STANDIN_DESKTOP_CONTROL: controlSocket,
  };
  delete env.CI;
  delete env.DISPLAY;
  const child = spawn(programPath, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout!.on("data", (chunk) => (output += chunk));
  child.stderr!.on("data", (chunk) => (output += chunk));
  const ended = new Promise<number | null>((done) => child.once("exit", (code) => done(code)));
  return { pid: child.pid!, ended, output: () => output };
}

// Ends what a case left running: the program's processes, then the browsers
// they started (a killed process leaves its browser behind).
async function endEverything(temp: string): Promise<void> {
  for (const pid of await programProcesses(temp)) process.kill(pid, "SIGKILL");
  for (const entry of await readdir("/proc").catch(() => [])) {
    if (!/^\d+$/.test(entry)) continue;
    const commandLine = await readFile(`/proc/${entry}/cmdline`, "utf8").catch(() => "");
    if (commandLine.includes(join(temp, "local"))) {
      try {
        process.kill(Number(entry), "SIGKILL");
      } catch {
        // Gone already.
      }
    }
  }
}

describe.skipIf(!canRunProgram)("Run modes of the real program", () => {
  let first: RunningProgram | undefined;
  const successors: number[] = [];
  const browsers: Browser[] = [];
  afterAll(async () => {
    for (const browser of browsers) await browser.close().catch(() => {});
    for (const pid of successors) if (alive(pid)) process.kill(pid, "SIGTERM");
    await first?.stop();
  });

  it(
    "switches to administrator and back through Settings, one primary at every moment",
    async () => {
      const shots = await screenshotFolder("velquist-run-mode-");
      first = await startVelquist("velquist-run-mode-", undefined, { desktopControl: true });
      const { temp } = first;
      let desktop: DesktopControl = await connectDesktopControl(first);
      let page: Page = first.page;
      let exited: () => string | undefined = first.exitText;
      let pid = first.pid;

      const click = (selector: string) => clickAsAPerson(page, desktop, selector);
      const switchTo = (mode: "administrator" | "ordinary") => switchRunMode(page, desktop, mode, shots, temp);
      // The process that takes over: the old one ends with 0, the new one
      // shows its own main page.
      const handedOver = async (expected: "Administrator" | "Normal") => {
        const before = pid;
        const next = await eventually(
          "the successor took over",
          () => replacementPid(temp, before),
          () => undefined,
        ).catch(async (error: unknown) => {
          await page.screenshot({ path: join(shots, `no-successor-${expected}.png`) }).catch(() => {});
          const lines = (await programLogLines(temp)).filter((l) => /run-mode|single-instance|administrator/.test(l));
          throw new Error(`${String(error)}\n${lines.slice(-60).join("\n")}`);
        });
        successors.push(next);
        await eventually(
          "the earlier process ended",
          async () => (alive(before) ? undefined : true),
          () => undefined,
        );
        const successorExit = () => (alive(next) ? undefined : `the successor ${next} ended`);
        const attached = await attachProgramBrowser(join(temp, "local"), successorExit, previousAnnouncement);
        previousAnnouncement = attached.announcement;
        browsers.push(attached.browser);
        // The successor's main page: the one with the sections (its other
        // windows' pages may open first).
        page = await eventually(
          "the successor's main page",
          async () => {
            for (const candidate of attached.browser.contexts().flatMap((context) => context.pages())) {
              if (
                (await candidate
                  .locator("nav [data-section]")
                  .count()
                  .catch(() => 0)) > 0
              )
                return candidate;
            }
            return undefined;
          },
          successorExit,
        );
        page.setDefaultTimeout(120_000);
        exited = successorExit;
        pid = next;
        desktop.close();
        desktop = await eventually(
          "the successor's desktop",
          () => DesktopControl.connect(first!.controlSocket!).catch(() => undefined),
          exited,
        );
        await click('nav [data-section="settings"]');
        await page.waitForSelector(`[data-field="run-mode-current"]:has-text("${expected}")`, { timeout: stepLimitMs });
      };
      let previousAnnouncement: string | undefined = await devToolsAnnouncement(temp);

      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      expect(await taskRegistered(temp)).toBe(false);
      await switchTo("administrator");
      await handedOver("Administrator");
      expect(await taskRegistered(temp)).toBe(true);
      await page
        .locator('[data-settings-card="run-mode"]')
        .screenshot({ path: join(shots, "settings-administrator.png") });
      const lines = await programLogLines(temp);
      expect(
        lines.some((line) => line.includes("event=transition-parent outcome=committed target=Administrator")),
      ).toBe(true);
      expect(lines.some((line) => line.includes(`pid=${pid} role=replacement mode=Some(Administrator)`))).toBe(true);

      // Elevated now, the program reads a selection made in an editor that
      // runs as administrator: the user double-clicks a word there, the
      // capsule appears, and its translate action brings the word to the panel.
      const elevated: RunningProgram = {
        ...first,
        pid,
        page,
        browser: browsers.at(-1)!,
        exitText: exited,
        stop: async () => {},
      };
      desktop.close();
      const desk = await openCapsuleDesk(elevated, fox, { integrity: "high" });
      desktop = desk.desktop;
      await desk.doubleClick("brown");
      const capsule = await desk.shown("capsule", exited);
      const capsulePage = await programPage(elevated, "/main-light.html");
      const translate = capsulePage.locator('[data-action="capsule-translate"]:not([disabled])');
      await translate.waitFor({ timeout: stepLimitMs });
      await desk.pageShot(join(shots, "capsule-elevated-editor.png"), "capsule");
      await desk.click(await screenPointOf(translate, capsule));
      const panel = await programPage(elevated, "/translation");
      await eventually(
        "the word from the elevated editor in the panel",
        async () => ((await panel.locator('textarea[name="text"]').inputValue()) === "brown" ? true : undefined),
        exited,
      );
      await desk.pageShot(join(shots, "panel-elevated-editor.png"), "translation");
      await panel.keyboard.press("Escape");
      await eventually(
        "the panel put away",
        async () => ((await desk.labelled("translation"))?.visible === false ? true : undefined),
        exited,
      );

      await switchTo("ordinary");
      await handedOver("Normal");
      expect(await taskRegistered(temp)).toBe(false);
      // The desktop shell started it: Explorer, whose desktop window the stand-in has.
      await eventually(
        "the ordinary launch's pre-launch line",
        async () =>
          (await programLogLines(temp)).some((line) =>
            /\[windows-run-mode\] event=ordinary-launch-diagnostic diagnosticId=op-[0-9a-f]{24} stage=pre-launch outcome=observed launchAuthority=explorer-com explorerPid=[1-9]\d* explorerIntegrityRid=8192/.test(
              line,
            ),
          )
            ? true
            : undefined,
        exited,
      );
      await page.locator('[data-settings-card="run-mode"]').screenshot({ path: join(shots, "settings-ordinary.png") });
      expect(exited()).toBeUndefined();
    },
    testLimitMs,
  );
});

// Where a transition to Administrator can be cut short, each seen as the
// shared log shows it, and the process killed there. Whatever dies, the next
// launch leaves exactly one primary, and it answers a reopen after it.
const cutSteps: Array<{
  step: string;
  victim: "parent" | "child";
  reached: (line: string, parent: number) => boolean;
}> = [];
{
  const steps: Array<{ step: string; reached: (line: string, parent: number) => boolean }> = [
    {
      step: "the child has started",
      reached: (line, parent) => childStart(line, parent) !== undefined,
    },
    {
      step: "the parent has begun the handoff",
      reached: (line) => line.includes("event=transition-parent stage=product-handoff outcome=started"),
    },
    {
      step: "the takeover is committed",
      reached: (line) => line.includes("event=transition-parent outcome=committed target=Administrator"),
    },
    {
      step: "the child has activated the product",
      reached: (line) => /event=preactivation outcome=activated pid=\d+ role=replacement/.test(line),
    },
  ];
  for (const { step, reached } of steps)
    for (const victim of ["parent", "child"] as const) cutSteps.push({ step, victim, reached });
}

// The transition child's first line: a process other than the parent setting up.
function childStart(line: string, parent: number): number | undefined {
  const found = /\[startup-native\] pid=(\d+) spanId=1 operation=setup:initialize stage=started/.exec(line);
  return found && Number(found[1]) !== parent ? Number(found[1]) : undefined;
}

describe.skipIf(!canRunProgram)("A transition cut short by a killed process", () => {
  it.each(cutSteps)(
    "the $victim killed once $step leaves one working primary after the next launch",
    async ({ victim, reached }) => {
      const shots = await screenshotFolder("velquist-run-mode-cut-");
      const program = await startVelquist("velquist-run-mode-cut-", undefined, { desktopControl: true });
      const { temp } = program;
      const controlSocket = program.controlSocket!;
      try {
        const desktop = await connectDesktopControl(program);
        await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', {
          timeout: stepLimitMs,
        });
        // The apply click may never be answered when its process is killed
        // under it: it is not waited for once the step is reached.
        void switchRunMode(program.page, desktop, "administrator", shots, temp).catch(() => undefined);
        const child = await eventually(
          "the step in the log",
          async () => {
            const lines = await programLogLines(temp);
            const started = lines.map((line) => childStart(line, program.pid)).find((pid) => pid !== undefined);
            return started !== undefined && lines.some((line) => reached(line, program.pid)) ? started : undefined;
          },
          () => undefined,
        );
        const killed = victim === "parent" ? program.pid : child;
        try {
          process.kill(killed, "SIGKILL");
        } catch {
          // It had ended on its own already (the parent exits once the child has taken over).
        }
        await eventually(
          "the killed process gone",
          async () => (alive(killed) ? undefined : true),
          () => undefined,
        );
        desktop.close();
        // What settles first, as the shared log tells: the program gone, or
        // one process of it left that routes later launches.
        await eventually(
          "the program settled after the kill",
          async () => {
            const running = (await programProcesses(temp)).filter(alive);
            if (running.length === 0) return true;
            if (running.length > 1) return undefined;
            // The child routes once it has activated the product; a parent
            // that never handed over routes still, and one that committed is
            // on its way out: the user starts again while it ends.
            if (running[0] !== child) return true;
            const lines = await programLogLines(temp);
            return lines.some((line) => line.includes(`outcome=activated pid=${child} role=replacement`))
              ? true
              : undefined;
          },
          () => undefined,
        );

        // The user starts the program again.
        const next = launchAgain(temp, controlSocket);
        let nextCode: number | null | undefined;
        void next.ended.then((code) => (nextCode = code));
        const primary = await eventually(
          "one program process left",
          async () => {
            const running = (await programProcesses(temp)).filter(alive);
            if (running.length !== 1) return undefined;
            // The next launch either handed its reopen to the primary and
            // ended, or is the primary itself, or moved on toward the mode
            // the cut transition had stored and handed over to its successor:
            // the primary is the one left that has activated the product.
            if (running[0] !== next.pid && nextCode === undefined) return undefined;
            const lines = await programLogLines(temp);
            return lines.some((line) => line.includes(`event=preactivation outcome=activated pid=${running[0]} `))
              ? running[0]
              : undefined;
          },
          () =>
            nextCode !== undefined && nextCode !== 0
              ? `the next launch ended with ${nextCode}: ${next.output().slice(-3000)}`
              : undefined,
        );
        // It works: a further launch's reopen is acknowledged by its main
        // page (a plain reopen completes only once the page has shown it).
        const further = launchAgain(temp, controlSocket);
        expect(await further.ended, `a later reopen was answered: ${further.output().slice(-3000)}`).toBe(0);
        expect((await programProcesses(temp)).filter(alive)).toEqual([primary]);
        console.log(
          `killed the ${victim} (${killed}); primary after the next launch: ${primary === program.pid ? "the parent" : primary === child ? "the child" : "the next launch"}`,
        );
      } finally {
        // The shared log stays with the screenshots, for a person to read what happened.
        await writeFile(join(shots, "program.log"), (await programLogLines(temp)).join("\n"));
        await endEverything(temp);
        await program.stop();
      }
    },
    testLimitMs,
  );
});

// The elevated process cannot make its tray icon (the stand-in's CreateIcon
// fails in an elevated process only): it does not take the program over; the
// ordinary process it was to replace takes the program back, with its own
// icon, and stays the one primary.
describe.skipIf(!canRunProgram)("A transition whose elevated process cannot make its tray icon", () => {
  it(
    "leaves the program with the ordinary process and its icon",
    async () => {
      const shots = await screenshotFolder("velquist-run-mode-tray-");
      const program = await startVelquist("velquist-run-mode-tray-", undefined, {
        desktopControl: true,
        env: { VELQUIST_STANDIN_FAILING_CALLS: "high:CreateIcon=8" },
      });
      const { temp, page } = program;
      try {
        const desktop = await connectDesktopControl(program);
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await switchRunMode(page, desktop, "administrator", shots, temp);
        const child = await eventually(
          "the elevated process's start",
          async () =>
            (await programLogLines(temp)).map((line) => childStart(line, program.pid)).find((pid) => pid !== undefined),
          program.exitText,
        );
        await eventually("the elevated process gone", async () => (alive(child) ? undefined : true), program.exitText);
        // The card says the switch did not go through, still in the ordinary mode.
        await page.waitForSelector('[data-field="run-mode-failure"][data-reason="commit_failed"]', {
          timeout: stepLimitMs,
        });
        await page.waitForSelector('[data-field="run-mode-current"]:has-text("Normal")', { timeout: stepLimitMs });
        await page
          .locator('[data-settings-card="run-mode"]')
          .screenshot({ path: join(shots, "settings-tray-failed.png") });
        const lines = await programLogLines(temp);
        expect(lines.some((line) => line.includes(`outcome=activated pid=${child} role=replacement`))).toBe(false);
        expect(lines.some((line) => line.includes("create main tray: "))).toBe(true);
        expect((await programProcesses(temp)).filter(alive)).toEqual([program.pid]);
        const icons = await desktop.call<{ icons: Array<{ tooltip: string }> }>("tray.list");
        expect(icons.icons.map((icon) => icon.tooltip)).toEqual(["Vel Quist"]);
        // A later reopen is answered by it.
        const further = launchAgain(temp, program.controlSocket!);
        expect(await further.ended, `a later reopen was answered: ${further.output().slice(-3000)}`).toBe(0);
        expect((await programProcesses(temp)).filter(alive)).toEqual([program.pid]);
        desktop.close();
      } finally {
        await page.screenshot({ path: join(shots, "main-at-end.png") }).catch(() => {});
        await writeFile(join(shots, "program.log"), (await programLogLines(temp)).join("\n"));
        await endEverything(temp);
        await program.stop();
      }
    },
    testLimitMs,
  );
});
