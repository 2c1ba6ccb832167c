// The word under the pointer over the bare desktop, in the real program: no
// application's window lies under the pointer, only the desktop itself (on
// Windows Explorer's desktop window, which the stand-in has too). The person
// presses the lookup shortcut (Alt+E); the program looks at the desktop's
// pixels, finds no word, and says so beside the pointer, as over any picture
// with nothing written on it, not that the text "could not be recognized".
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { ModelWindow } from "./capsuleRoad";
import { fullHdMonitor, programLogLines } from "./desktopControl";
import { desktopHand, type Point } from "./desktopHand";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  programPage,
  useProgramWithFakeModel,
} from "./velquistProgram";

const keyE = 0x45;

interface ListedWindow extends ModelWindow {
  class: string;
  title: string;
  parent: number;
  // Place in the z-order of top-level windows, 0 the front; -1 for none.
  z: number;
}

const inside = (at: Point, rect: ModelWindow["rect"]) =>
  rect.left <= at.x && at.x < rect.right && rect.top <= at.y && at.y < rect.bottom;

describe.skipIf(!canRunProgram)("the word under the pointer over the bare desktop", () => {
  const session = useProgramWithFakeModel("velquist-cursor-bare-desktop-", { desktopControl: true });

  it(
    "says beside the pointer that no text was found, and the log has no stale target",
    () =>
      session.drive(async (page) => {
        const { program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        const desktop = await connectDesktopControl(program);
        await desktop.call("desktop.monitors", { monitors: [fullHdMonitor()] });
        const hand = desktopHand(desktop, { x: 960, y: 540 });
        const windows = async () => (await desktop.call<{ windows: ListedWindow[] }>("window.list")).windows;

        // The desktop is a window of Explorer's, behind every other one.
        const listed = await windows();
        const topLevel = listed.filter((w) => !w.parent && w.z >= 0).sort((a, b) => a.z - b.z);
        const shell = topLevel.at(-1)!;
        expect(shell.class).toBe("Progman");
        expect(shell.title).toBe("Program Manager");
        expect(shell.visible).toBe(true);
        expect(shell.rect).toEqual({ left: 0, top: 0, right: 1920, bottom: 1080 });

        // A spot of bare desktop: no other shown window covers it.
        const others = topLevel.filter((w) => w.visible && w.hwnd !== shell.hwnd);
        const candidates: Point[] = [
          { x: 1700, y: 300 },
          { x: 240, y: 860 },
          { x: 1700, y: 860 },
          { x: 240, y: 300 },
        ];
        const at = candidates.find((point) => others.every((w) => !inside(point, w.rect)));
        expect(at, `a bare spot beside ${JSON.stringify(others.map((w) => w.rect))}`).toBeDefined();
        const completed = (lines: string[]) => lines.filter((line) => line.includes("[ocr.capture.completed]"));
        const lookups = completed(await programLogLines(program.temp)).length;

        await hand.reach(at!);
        await hand.altChord(keyE);
        const light = await programPage(program, "/main-light.html");
        light.setDefaultTimeout(stepLimitMs);
        const notice = light.locator('[data-surface="toast"][data-feedback="no_text"]');
        await notice.waitFor();
        expect(await notice.locator('[data-field="feedback-message"]').textContent()).toBe(
          "No text was found under the pointer.",
        );
        // Beside the pointer, below it.
        const capsule = await hand.shown("capsule", exited);
        expect(capsule.rect.top).toBeGreaterThan(at!.y);
        expect(capsule.rect.top - at!.y).toBeLessThan(60);
        expect(capsule.rect.left <= at!.x && at!.x <= capsule.rect.right).toBe(true);
        const shot = await desktop.call<{ png: string }>("screen.grab", {
          rect: {
            left: Math.max(0, capsule.rect.left - 40),
            top: Math.max(0, at!.y - 40),
            right: Math.min(1920, capsule.rect.right + 40),
            bottom: Math.min(1080, capsule.rect.bottom + 40),
          },
        });
        await writeFile(join(shots, "bare-desktop-no-text.png"), Buffer.from(shot.png, "base64"));

        // The look-up ended finding no text, and nothing went stale.
        const lines = await eventually(
          "the look-up's end in the log",
          async () => {
            const all = await programLogLines(program.temp);
            return completed(all).length > lookups ? all : undefined;
          },
          exited,
        );
        expect(completed(lines).at(-1)).toContain('"outcome":"no_text"');
        expect(lines.filter((line) => line.includes("stale_target"))).toEqual([]);
        desktop.close();
      }),
    testLimitMs,
  );
});
