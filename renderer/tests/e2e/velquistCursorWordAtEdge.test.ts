// The word under the pointer near the monitor's right edge, at 100 % and
// 150 %: an image viewer at the right of the screen, half-way down, shows a
// sentence as pixels only; the user rests the pointer on "brown" and presses
// the lookup shortcut (Alt+E). The panel has no room right of the word, nor
// below or above its line, so it opens left of it: the word and the pointer
// stay in sight, inside the work area, and the same word looked up once more
// is read again.
import { execFileSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fox } from "./capsuleRoad";
import { openTextViewer } from "./cursorOutline";
import { fullHdMonitor } from "./desktopControl";
import { desktopHand } from "./desktopHand";
import { stepLimitMs, testLimitMs } from "./limits";
import type { ScreenRect } from "./screenPixels";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  findDatabase,
  pickLoopbackTranslator,
  programPage,
  useProgramWithFakeModel,
} from "./velquistProgram";

const keyE = 0x45;
const escapeKey = 0x1b;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const overlaps = (a: ScreenRect, b: ScreenRect) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe.skipIf(!canRunProgram)("The word under the pointer at the monitor's edge", () => {
  const session = useProgramWithFakeModel("velquist-cursor-word-edge-", { desktopControl: true });

  it(
    "opens the panel left of the word when the right has no room, and finds the word again",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desktop = await connectDesktopControl(program);
        const hand = desktopHand(desktop, { x: 960, y: 540 });
        const visible = async (label: string) => (await hand.labelled(label))?.visible === true;

        // The OCR history's cursor captures that read the word.
        const captures = async (word: string): Promise<number> => {
          const database = await findDatabase(join(program.temp, "local"));
          if (!database) return 0;
          const rows = execFileSync(
            "sqlite3",
            [
              database,
              "SELECT r.recognized_text FROM ocr_captures c JOIN ocr_recognition_results r ON r.capture_id = c.id WHERE c.source_kind = 'cursor'",
            ],
            { encoding: "utf8" },
          );
          return rows.split("\n").filter((row) => row.trim() === word).length;
        };

        for (const scale of [1, 1.5]) {
          const monitor = fullHdMonitor(Math.round(96 * scale));
          await desktop.call("desktop.monitors", { monitors: [monitor] });
          const viewer = await openTextViewer(desktop, { left: 1380, top: 480, right: 1900, bottom: 600 }, fox, {
            pixelSize: Math.round(20 * scale),
            at: { x: 24, y: 30 },
          });
          const brown = viewer.words.find((w) => w.text === "brown")!.rect;
          const onBrown = {
            x: Math.floor((brown.left + brown.right) / 2),
            y: Math.floor((brown.top + brown.bottom) / 2),
          };

          // The pointer comes to rest on "brown"; a moment later the keys.
          await hand.reach(onBrown);
          await hand.altChord(keyE);
          const panelPage = await programPage(program, "/translation");
          const text = panelPage.locator('textarea[name="text"]');
          await eventually(
            `"brown" in the panel at ${scale}`,
            async () => ((await text.inputValue().catch(() => "")) === "brown" ? true : undefined),
            exited,
          );
          const panel = await hand.shown("translation", exited);
          const shot = await desktop.call<{ png: string }>("screen.grab", { seen: true });
          await writeFile(join(shots, `edge-${scale}.png`), Buffer.from(shot.png, "base64"));
          // Clear of the word and the pointer, left of them, inside the work area.
          expect(overlaps(panel.rect, brown), JSON.stringify({ panel: panel.rect, brown, scale })).toBe(false);
          expect(panel.rect.right).toBeLessThanOrEqual(brown.left);
          for (const side of ["left", "top"] as const)
            expect(panel.rect[side]).toBeGreaterThanOrEqual(monitor.work_area[side]);
          for (const side of ["right", "bottom"] as const)
            expect(panel.rect[side]).toBeLessThanOrEqual(monitor.work_area[side]);

          // The same word once more, the pointer where it was: read again, no "no text" notice.
          const before = await eventually(
            `the first look-up in the OCR history at ${scale}`,
            async () => {
              const count = await captures("brown");
              return count > 0 ? count : undefined;
            },
            exited,
          );
          await pause(300);
          await hand.altChord(keyE);
          const answer = await eventually(
            `the second look-up's answer at ${scale}`,
            async () => {
              if ((await captures("brown")) > before) return "read";
              if (await visible("capsule")) {
                const notice = await programPage(program, "/main-light.html");
                return `capsule: ${await notice.locator("body").innerText()}`;
              }
              return undefined;
            },
            exited,
          );
          expect(answer).toBe("read");
          expect(await text.inputValue()).toBe("brown");

          // Escape puts the panel away before the next scale. The history holds the word a
          // moment before the panel has it again, and the panel shows the look-up's answer
          // even after an Escape: a person who sees it come back presses Escape once more.
          await pause(300);
          await eventually(
            `the panel hidden at ${scale}`,
            async () => {
              if (!(await visible("translation"))) return true;
              await hand.key(escapeKey, false);
              await hand.key(escapeKey, true);
              await pause(1000);
              return (await visible("translation")) ? undefined : true;
            },
            exited,
          );
          await desktop.call("app.stop", { pid: viewer.pid });
        }
        desktop.close();
      }),
    testLimitMs,
  );
});
