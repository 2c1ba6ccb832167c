// Help in the real program on the stand-in desktop: a person clicks the main
// window's Help link with the desktop's mouse, and the help centre opens in
// the default browser (the control channel lists what was opened and with
// which browser); on a desktop without a default browser the system finds
// nothing to open the page with, and the same click says the link could not
// be opened.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { en } from "../../src/core/i18n/en";
import { screenPointOf, type ModelWindow } from "./capsuleRoad";
import type { DesktopControl } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  screenshotFolder,
  startVelquist,
  type RunningProgram,
  connectDesktopControl,
} from "./velquistProgram";

const helpCentre = "https://velquist.app/help";

interface OpenRequest {
  op: string;
  url?: string;
  browser?: string;
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(!canRunProgram)("Help in the real program", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;
  let desktop: DesktopControl;
  let page: Page;
  let shots = "";
  // Where the pointer rests between clicks, as the desktop last moved it.
  let pointer = { x: 1500, y: 900 };

  beforeAll(async () => {
    shots = await screenshotFolder("velquist-links-");
    program = await startVelquist("velquist-links-", (stop) => (stopProgram = stop), { desktopControl: true });
    page = program.page;
    desktop = await connectDesktopControl(program);
  }, testLimitMs);

  afterAll(async () => {
    desktop?.close();
    await stopProgram?.();
  }, testLimitMs);

  const opened = async () =>
    (await desktop.call<{ opened: OpenRequest[] }>("opener.list")).opened.filter((entry) => entry.op === "open_url");

  // A person's click: the hand takes the pointer there in 16 ms steps once
  // the eye has found the link, then one press of about 50 ms.
  async function click(at: { x: number; y: number }): Promise<void> {
    await pause(250 + Math.floor(Math.random() * 150));
    const steps = 16;
    for (let step = 1; step <= steps; step += 1) {
      await pause(16);
      await desktop.call("cursor.move", {
        x: Math.round(pointer.x + ((at.x - pointer.x) * step) / steps),
        y: Math.round(pointer.y + ((at.y - pointer.y) * step) / steps),
      });
    }
    pointer = at;
    await desktop.call("mouse", { action: "down", ...at });
    await pause(40 + Math.floor(Math.random() * 20));
    await desktop.call("mouse", { action: "up" });
  }

  async function clickHelp(): Promise<void> {
    const main = await eventually(
      "the main window on screen",
      async () =>
        (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows.find(
          (window) => window.label === "main" && window.visible,
        ),
      program.exitText,
    );
    const link = page.locator('[data-action="open-help"]');
    expect(await link.textContent()).toBe(en["applicationMenu.velquistHelp"]);
    await click(await screenPointOf(link, main));
  }

  it(
    "opens the help centre in the default browser, and says so when there is no browser to open it",
    async () => {
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      const edge = (await desktop.call<{ browser: { executable: string } }>("browser.default")).browser.executable;

      const before = (await opened()).length;
      await clickHelp();
      const help = await eventually(
        "the help centre opened",
        async () => (await opened()).slice(before).find((entry) => entry.url === helpCentre),
        program.exitText,
      );
      expect(help.browser).toBe(edge);
      expect((await opened()).slice(before), "one page for one click").toHaveLength(1);
      await page.screenshot({ path: join(shots, "help-opened.png") });

      // The user removes the default browser; the same click tells them.
      await desktop.call("browser.default", { executable: null, command: null });
      const refused = (await opened()).length;
      await clickHelp();
      await page.waitForSelector(`[data-sonner-toast]:has-text("${en["about.openLinkFailed"]}")`, {
        timeout: stepLimitMs,
      });
      await page.screenshot({ path: join(shots, "help-no-browser.png") });
      const after = (await opened()).slice(refused);
      expect(after.map((entry) => [entry.url, entry.browser])).toEqual([[helpCentre, undefined]]);
    },
    testLimitMs,
  );
});
