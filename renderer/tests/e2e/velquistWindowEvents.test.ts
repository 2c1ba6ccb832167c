// The main window's native events in the real program's log, as a person
// makes them on the stand-in desktop: clicking another application takes the
// focus away and clicking the window brings it back, the monitor's scale goes
// to 150 %, and the colour settings switch to dark mode. Each leaves its
// debug line, which the freeze watchdog's lines are read against.
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { type DesktopControl, fullHdMonitor, programLogLines } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  screenshotFolder,
  startVelquist,
  type RunningProgram,
  connectDesktopControl,
  debugLogLevel,
} from "./velquistProgram";

interface ModelWindow {
  hwnd: number;
  label?: string;
  foreground: boolean;
  rect: { left: number; top: number; right: number; bottom: number };
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(!canRunProgram)("the main window's native events in the real program's log", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;
  let page: Page;
  let desktop: DesktopControl;
  let shots = "";

  beforeAll(async () => {
    shots = await screenshotFolder("velquist-window-events-");
    program = await startVelquist("velquist-window-events-", (stop) => (stopProgram = stop), { desktopControl: true });
    page = program.page;
    desktop = await connectDesktopControl(program);
  }, testLimitMs);

  afterAll(async () => {
    desktop?.close();
    await stopProgram?.();
  }, testLimitMs);

  it(
    "writes focus lost and regained, the new scale factor and the dark theme",
    async () => {
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      // The lines are debug lines: the log level a developer picks to read them.
      await debugLogLevel(page);
      await desktop.call("desktop.monitors", { monitors: [fullHdMonitor(96)] });
      const windows = async () => (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
      const main = await eventually(
        "the main window on the desktop",
        async () => (await windows()).find((w) => w.label === "main"),
        program.exitText,
      );
      // Another application beside the main window, clear of it.
      const notesRect =
        main.rect.right + 420 <= 1920
          ? { left: main.rect.right + 20, top: 100, right: main.rect.right + 420, bottom: 400 }
          : {
              left: 20,
              top: Math.min(main.rect.bottom + 20, 700),
              right: 420,
              bottom: Math.min(main.rect.bottom + 320, 1000),
            };
      await desktop.call("app.start", {
        image_path: "C:\\Program Files\\Notes\\notes.exe",
        windows: [{ class: "NotesWindow", title: "Notes - todo.txt", rect: notesRect, text: "milk" }],
      });
      const lines = async () =>
        (await programLogLines(program.temp)).filter((line) => line.includes("[native-window:main]"));
      const logged = (text: string) =>
        eventually(
          `the line "${text}"`,
          async () => ((await lines()).some((l) => l.endsWith(text)) ? true : undefined),
          program.exitText,
        );
      const click = async (x: number, y: number) => {
        await desktop.call("cursor.move", { x, y });
        await pause(300);
        await desktop.call("mouse", { action: "down", x, y });
        await pause(50);
        await desktop.call("mouse", { action: "up", x, y });
      };

      const notesAt = {
        x: Math.round((notesRect.left + notesRect.right) / 2),
        y: Math.round((notesRect.top + notesRect.bottom) / 2),
      };
      // Inside the page, clear of the title bar's buttons.
      const mainAt = {
        x: Math.round((main.rect.left + main.rect.right) / 2),
        y: Math.round((main.rect.top + main.rect.bottom) / 2),
      };
      // The person works in the main window, then in the other application, then comes back.
      await click(mainAt.x, mainAt.y);
      await eventually(
        "the main window in front",
        async () => ((await windows()).find((w) => w.label === "main")?.foreground ? true : undefined),
        program.exitText,
      );
      // The latest focus lines: an earlier "focused=true" must not pass for the new one.
      const lastFocusLines = async () =>
        (await lines())
          .filter((l) => l.includes("focused="))
          .map((l) => l.slice(l.indexOf("focused=")))
          .slice(-2);
      const focusEndsWith = (expected: string[]) =>
        eventually(
          `the focus lines ending ${expected.join(", ")}`,
          async () => {
            const last = (await lastFocusLines()).slice(-expected.length);
            return last.join() === expected.join() ? true : undefined;
          },
          program.exitText,
        );
      await click(notesAt.x, notesAt.y);
      await focusEndsWith(["focused=false"]);
      await click(mainAt.x, mainAt.y);
      await focusEndsWith(["focused=false", "focused=true"]);
      expect(await lastFocusLines()).toEqual(["focused=false", "focused=true"]);

      await desktop.call("desktop.monitors", { monitors: [fullHdMonitor(144)] });
      await logged("[native-window:main] scale_factor_changed=1.5");

      await desktop.call("desktop.theme", { theme: "dark" });
      await logged("[native-window:main] theme_changed=Dark");
      // The same colours heard again are no change.
      await desktop.call("desktop.theme", { theme: "dark" });
      await desktop.call("desktop.theme", { theme: "light" });
      await logged("[native-window:main] theme_changed=Light");
      expect(
        (await lines()).filter((l) => l.includes("theme_changed=")).map((l) => l.slice(l.indexOf("theme_changed"))),
      ).toEqual(["theme_changed=Dark", "theme_changed=Light"]);
      await page.screenshot({ path: join(shots, "main-after-window-events.png") });
    },
    testLimitMs,
  );
});
