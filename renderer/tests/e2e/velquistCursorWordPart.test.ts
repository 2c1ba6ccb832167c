// A word cut out of a longer recognised one, in the real program on the
// stand-in desktop at 100 % and 150 %: an image viewer shows "A well-known
// fox" as pixels only; the user rests the pointer on "known" and presses the
// lookup shortcut (Alt+E). The outline goes around "known" where its letters
// are drawn (from between the hyphen and the "k", not from the middle of
// "well-known" as a cut in proportion to its letters would), and "known" is
// translated in the panel.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fullHdMonitor } from "./desktopControl";
import { desktopHand } from "./desktopHand";
import { outlineColour, outlineMargin as margin, outlineTolerancePx as tolerancePx } from "./cursorOutline";
import { stepLimitMs, testLimitMs } from "./limits";
import { boxOfColour, grabScreen, type Pixels, type ScreenRect } from "./screenPixels";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  pickLoopbackTranslator,
  programPage,
  useProgramWithFakeModel,
} from "./velquistProgram";

const keyE = 0x45;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

// The ink runs of the columns of `rect` (dark pixels on the viewer's white),
// each with the rows its ink spans, in screen coordinates; `pixels` are a grab of `origin`.
function inkRuns(
  pixels: Pixels,
  origin: ScreenRect,
  rect: ScreenRect,
): { left: number; right: number; top: number; bottom: number }[] {
  const runs: { left: number; right: number; top: number; bottom: number }[] = [];
  for (let x = rect.left; x < rect.right; x += 1) {
    let top = Number.POSITIVE_INFINITY;
    let bottom = Number.NEGATIVE_INFINITY;
    for (let y = rect.top; y < rect.bottom; y += 1) {
      const [r, g, b] = pixels.rgb(x - origin.left, y - origin.top);
      if (r + g + b > 3 * 160) continue;
      top = Math.min(top, y);
      bottom = Math.max(bottom, y + 1);
    }
    if (top === Number.POSITIVE_INFINITY) continue;
    const last = runs.at(-1);
    if (last && last.right === x) {
      last.right = x + 1;
      last.top = Math.min(last.top, top);
      last.bottom = Math.max(last.bottom, bottom);
    } else {
      runs.push({ left: x, right: x + 1, top, bottom });
    }
  }
  return runs;
}

describe.skipIf(!canRunProgram)("A word inside a longer recognised word, in the real program", () => {
  const session = useProgramWithFakeModel("velquist-cursor-word-part-", { desktopControl: true });

  it(
    "outlines the part of the recognised word under the pointer where its letters are drawn",
    () =>
      session.drive(async (page) => {
        const { fake, program } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desktop = await connectDesktopControl(program);
        const hand = desktopHand(desktop, { x: 0, y: 0 });

        for (const scale of [1, 1.5]) {
          await desktop.call("desktop.monitors", { monitors: [fullHdMonitor(Math.round(96 * scale))] });
          const around: ScreenRect = { left: 300, top: 600, right: 1100, bottom: 750 };
          const viewer = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
            image_path: "C:\\Program Files\\Viewer\\viewer.exe",
            windows: [
              {
                class: "ViewerWindow",
                title: "Viewer - well-known.png",
                control: "image",
                rect: around,
                drawnText: [
                  { text: "A well-known fox", font: "sans", pixelSize: Math.round(20 * scale), x: 24, y: 30 },
                ],
              },
            ],
          });
          const drawn = await desktop.call<{ words: { text: string; rect: ScreenRect }[] }>("app.drawnWords", {
            hwnd: viewer.windows[0]!,
          });
          const whole = drawn.words.find((w) => w.text === "well-known")!.rect;
          // Where "known" is drawn: from the first ink after the hyphen, the run
          // whose ink keeps to the middle rows.
          const runs = await eventually(
            "the viewer's text on screen",
            async () => {
              const found = inkRuns(await grabScreen(desktop, around), around, whole);
              return found.length >= 8 ? found : undefined;
            },
            exited,
          );
          const hyphen = runs.findIndex(
            (run, i) => i > 0 && run.top > whole.top + 2 && run.bottom < whole.bottom - 2 && run.right - run.left > 2,
          );
          expect(hyphen, `the hyphen among ${JSON.stringify(runs)}`).toBeGreaterThan(0);
          const known: ScreenRect = { ...whole, left: runs[hyphen + 1]!.left };
          const outline = async () => boxOfColour(await grabScreen(desktop, around), around, outlineColour);

          // The pointer comes to rest on the "o" of "known"; a moment later the keys.
          await hand.reach({
            x: Math.floor((known.left + known.right) / 2),
            y: Math.floor((known.top + known.bottom) / 2),
          });
          await pause(100);
          await hand.altChord(keyE);
          const box = await eventually(
            "the outline around known",
            async () => {
              const shown = await outline();
              return shown && Math.abs(shown.right - (known.right + margin)) <= tolerancePx ? shown : undefined;
            },
            exited,
          );
          // The word's own box starts in the gap between the hyphen's ink and the "k"'s:
          // the letters' edges laid out (a letter's box starts a little before its ink),
          // or taken from the pixels where each letter shows its own ink.
          const cutLeft = box.left + margin;
          const seen = `${JSON.stringify(box)} for ${JSON.stringify(known)} at ${scale}`;
          expect(cutLeft, seen).toBeGreaterThanOrEqual(runs[hyphen]!.right - tolerancePx);
          expect(cutLeft, seen).toBeLessThanOrEqual(known.left + tolerancePx);
          for (const [side, want] of [
            ["top", known.top - margin],
            ["right", known.right + margin],
            ["bottom", known.bottom + margin],
          ] as const) {
            expect(Math.abs(box[side] - want), `${side}: ${seen}`).toBeLessThanOrEqual(tolerancePx);
          }
          const shot = await desktop.call<{ png: string }>("screen.grab", { rect: around });
          writeFileSync(join(session.shots, `cursor-word-part-${scale * 100}.png`), Buffer.from(shot.png, "base64"));

          const panel = await programPage(program, "/translation");
          panel.setDefaultTimeout(stepLimitMs);
          await eventually(
            "known in the panel",
            async () => ((await panel.locator('textarea[name="text"]').inputValue()) === "known" ? true : undefined),
            exited,
          );
          await panel.waitForSelector(
            '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
          );

          // Escape puts the panel away and the outline with it.
          await desktop.call("keys", { keys: "Escape" });
          await eventually(
            "the outline gone on Escape",
            async () => ((await outline()) === null ? true : undefined),
            exited,
          );
          await desktop.call("app.stop", { pid: viewer.pid });
        }
        desktop.close();
      }),
    testLimitMs,
  );
});
