// The panel opened for a selection stands beside the selected word's line,
// not over it: on a 1920 × 1080 monitor a person double-clicks "brown" in an
// editor near the top, presses the capsule's Translate, and still sees the
// word; on a 1280 × 800 one, where the panel just fits below the line above
// the taskbar, too. A word of a right-to-left line reads from the right in
// the panel. The person sizes the panel by its corner, down to its minimum width.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fox, openCapsuleDesk, screenPointOf } from "./capsuleRoad";
import { desktopHand } from "./desktopHand";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  pickLoopbackTranslator,
  programPage,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

// A line of Arabic ("Hello world"), right to left.
const arabic = "مرحبا بالعالم";

describe.skipIf(!canRunProgram)("The panel beside the selected word", () => {
  const session = useProgramWithFakeModel("velquist-panel-beside-", { desktopControl: true });

  it(
    "opens clear of the word's line",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const screens = [
          {
            monitor: { width: 1920, height: 1080 },
            text: `${fox}\n${arabic}`,
            looks: [
              { word: "brown", language: "en", theme: "light" },
              { word: "quick", language: "zh-Hans", theme: "dark" },
              { word: "مرحبا", language: "ja", theme: "light", rightToLeft: true },
            ],
          },
          {
            monitor: { width: 1280, height: 800 },
            text: fox,
            rect: { left: 160, top: 60, right: 760, bottom: 260 },
            looks: [{ word: "brown", language: "ko", theme: "light", resize: true }],
          },
        ];
        // The editor of the screen before, closed before the next one opens.
        let closeEditor = async () => {};
        for (const screen of screens) {
          await closeEditor();
          const desk = await openCapsuleDesk(program, screen.text, {
            monitor: screen.monitor,
            ...(screen.rect ? { rect: screen.rect } : {}),
          });
          const listed = await desk.desktop.call<{ windows: Array<{ hwnd: number; pid: number }> }>("window.list");
          const editorPid = listed.windows.find((w) => w.hwnd === desk.editor)!.pid;
          closeEditor = async () => void (await desk.desktop.call("app.stop", { pid: editorPid }));
          for (const look of screen.looks) {
            await storeSetting(page, "app.language", look.language);
            await storeSetting(page, "app.themeMode", look.theme);
            const word = await desk.doubleClick(look.word);
            const capsule = await desk.shown("capsule", exited);
            const capsulePage = await programPage(program, "/main-light.html");
            const translate = capsulePage.locator('[data-action="capsule-translate"]:not([disabled])');
            await translate.waitFor({ timeout: stepLimitMs });
            await desk.click(await screenPointOf(translate, capsule));
            const panel = await desk.shown("translation", exited);
            const panelPage = await programPage(program, "/translation");
            const panelText = panelPage.locator('textarea[name="text"]');
            await expect.poll(() => panelText.inputValue(), { timeout: stepLimitMs }).toBe(look.word);
            // An Arabic word reads from the right, an English one from the left.
            expect(await panelText.evaluate((field) => field.matches(":dir(rtl)")), look.word).toBe(
              "rightToLeft" in look && look.rightToLeft === true,
            );
            await desk.screenGrab(
              join(shots, `panel-beside-word-${screen.monitor.width}-${look.language}-${look.theme}.png`),
              {
                left: 0,
                top: 0,
                right: screen.monitor.width,
                bottom: screen.monitor.height - 40,
              },
            );
            expect(
              panel.rect.top >= word.at.y + 12 || panel.rect.bottom <= word.at.y - 12,
              `panel ${JSON.stringify(panel.rect)} clear of the line at ${word.at.y}`,
            ).toBe(true);
            if ("resize" in look) {
              // The person takes the panel's bottom-right corner: wider and
              // shorter, then narrower than it may be, which it stops at.
              const hand = desktopHand(desk.desktop, word.at);
              const corner = { x: panel.rect.right - 3, y: panel.rect.bottom - 3 };
              const sizeAfterDrag = async (to: { x: number; y: number }, from = corner) => {
                await hand.reach(from);
                await desk.desktop.call("mouse", { action: "down", ...from });
                await pause(80);
                await hand.glide(to, 16);
                await pause(100);
                await desk.desktop.call("mouse", { action: "up", ...to });
                return eventually(
                  "the panel's new size",
                  async () => {
                    const rect = (await desk.labelled("translation"))?.rect;
                    return rect && (rect.right !== panel.rect.right || rect.bottom !== panel.rect.bottom)
                      ? rect
                      : undefined;
                  },
                  exited,
                );
              };
              const wider = await sizeAfterDrag({ x: corner.x + 80, y: corner.y - 100 });
              expect([wider.right - wider.left, wider.bottom - wider.top]).toEqual([480, 500]);
              expect([wider.left, wider.top]).toEqual([panel.rect.left, panel.rect.top]);
              const narrowest = await sizeAfterDrag(
                { x: wider.left + 100, y: wider.bottom - 3 },
                { x: wider.right - 3, y: wider.bottom - 3 },
              );
              expect(narrowest.right - narrowest.left).toBe(300);
              // At its narrowest everything still fits inside it, nothing cut at its right edge.
              await expect
                .poll(
                  () =>
                    panelPage.evaluate(() =>
                      [...document.querySelectorAll("body *")]
                        .filter((node) => node.getBoundingClientRect().right > window.innerWidth + 1)
                        .map((node) => node.outerHTML.slice(0, 80)),
                    ),
                  { timeout: stepLimitMs },
                )
                .toEqual([]);
              await desk.screenGrab(join(shots, "panel-resized.png"), {
                left: 0,
                top: 0,
                right: screen.monitor.width,
                bottom: screen.monitor.height - 40,
              });
            }
            await panelPage.keyboard.press("Escape");
            await eventually(
              "the panel put away",
              async () => ((await desk.labelled("translation"))?.visible === false ? true : undefined),
              exited,
            );
          }
        }
      }),
    testLimitMs,
  );
});
