// Running as administrator when the user asks, on the stand-in desktop: in
// Settings the user picks Administrator and applies; the program registers
// its administrator task, hands over to an elevated process of itself and
// ends; the new process shows its main window once and runs elevated. Back to
// Normal removes the task and hands over to an ordinary process again. One
// primary at every moment: the processes pass the single-instance mutex on.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import { type ModelWindow, screenPointOf } from "./capsuleRoad";
import { DesktopControl, programLogLines } from "./desktopControl";
import { testLimitMs } from "./limits";
import {
  attachProgramBrowser,
  canRunProgram,
  connectDesktopControl,
  eventually,
  type RunningProgram,
  screenshotFolder,
  startVelquist,
} from "./velquistProgram";

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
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

async function devToolsPort(temp: string): Promise<string | undefined> {
  const { readdir } = await import("node:fs/promises");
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
  return file ? (await readFile(file, "utf8")).split("\n")[0]?.trim() : undefined;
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

      // The user opens Settings and switches, with the desktop's mouse.
      const click = async (selector: string) => {
        const element = page.locator(selector);
        await element.waitFor({ state: "visible" });
        const windows = (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
        const main = windows.find((window) => window.label === "main" && window.visible);
        if (!main) throw new Error("the main window is not shown");
        // Out of sight below: the person turns the wheel over the page until it shows.
        const height = main.client_rect.bottom - main.client_rect.top;
        for (let turn = 0; turn < 40; turn += 1) {
          const box = await element.boundingBox();
          if (box && box.y >= 0 && box.y + box.height <= height - 8) break;
          const centre = {
            x: Math.round((main.client_rect.left + main.client_rect.right) / 2),
            y: Math.round((main.client_rect.top + main.client_rect.bottom) / 2),
          };
          await desktop.call("cursor.move", centre);
          await desktop.call("mouse", { action: "wheel", delta: box && box.y < 0 ? 120 : -120 });
          await pause(120);
        }
        const at = await screenPointOf(element, main);
        await desktop.call("cursor.move", at);
        await pause(300);
        await desktop.call("mouse", { action: "down", ...at });
        await pause(50);
        await desktop.call("mouse", { action: "up", ...at });
      };
      const switchTo = async (mode: "administrator" | "ordinary") => {
        await click('nav [data-section="settings"]');
        await page
          .waitForSelector('[data-settings-card="run-mode"][data-run-mode-phase="ready"]', { timeout: 30_000 })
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
        await click(`[data-run-mode-option="${mode}"]`);
        await page
          .locator('[data-settings-card="run-mode"]')
          .screenshot({ path: join(shots, `settings-before-${mode}.png`) });
        await click('[data-action="run-mode-apply"]');
      };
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
        const attached = await attachProgramBrowser(join(temp, "local"), successorExit, previousPort);
        previousPort = attached.port;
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
        await page.waitForSelector(`[data-field="run-mode-current"]:has-text("${expected}")`, { timeout: 30_000 });
      };
      let previousPort: string | undefined = await devToolsPort(temp);

      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 30_000 });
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

      await switchTo("ordinary");
      await handedOver("Normal");
      expect(await taskRegistered(temp)).toBe(false);
      await page.locator('[data-settings-card="run-mode"]').screenshot({ path: join(shots, "settings-ordinary.png") });
      expect(exited()).toBeUndefined();
    },
    testLimitMs,
  );
});
