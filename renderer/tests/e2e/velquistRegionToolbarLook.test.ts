// The live region's toolbar as a person sees it, in English, Chinese, Japanese
// and Korean, light and dark: each choice shows its option whole, and the
// status too (on two lines where one is too narrow), the buttons read in the
// program's language and the row takes the program's colours; a list opened
// over the region leaves the region showing around it, and the system OCR's
// option links to the system's page on its languages; a failure's notice is
// kept in a picture.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  type ModelWindow,
  openRegionRoad,
  pickRegionByHand,
  regionEyes,
  useRegionProgram,
  viewerLine,
} from "./regionRoad";
import { grabScreen, type ScreenRect } from "./screenPixels";
import { canRunProgram, eventually, storeSetting } from "./velquistProgram";

// High on the stand-in's 1920 × 1080 monitor, so that the toolbar grows down, over the region.
const viewerRect = { left: 300, top: 250, right: 1300, bottom: 385 };
const lineArea: ScreenRect = { left: 325, top: 298, right: 800, bottom: 344 };
const pick = { rest: { x: 400, y: 320 }, from: { x: 312, y: 275 }, to: { x: 1280, y: 372 } };
const toolbarLabel = "region-translation-toolbar";

const looks = [
  { language: "en", theme: "light", original: "Original" },
  { language: "zh-Hans", theme: "dark", original: "原文" },
  { language: "en", theme: "dark", original: "Original" },
  { language: "zh-Hans", theme: "light", original: "原文" },
  { language: "ja", theme: "light", original: "原文" },
  { language: "ko", theme: "dark", original: "원문" },
] as const;

describe.skipIf(!canRunProgram)("The live region's toolbar as a person sees it", () => {
  const { session } = useRegionProgram("velquist-region-look-");

  it(
    "shows every choice and the status whole and reads in the program's language and colours, light and dark, in four languages",
    () =>
      session.drive(async (page) => {
        const { program, exited, desktop, hand } = await openRegionRoad(session, page, { x: 960, y: 700 });
        const { coveredLine, toolbarShown } = regionEyes(program, desktop, lineArea);
        const windows = async () => (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
        const toolbarWindow = () =>
          eventually(
            "the toolbar on screen",
            async () => (await windows()).find((w) => w.label === toolbarLabel && w.visible),
            exited,
          );
        // The newest toolbar page: each session's toolbar is a window of its own.
        const toolbarPage = (): Promise<Page> =>
          eventually(
            "the toolbar page",
            async () =>
              program.browser
                .contexts()
                .flatMap((context) => context.pages())
                .filter((p) => !p.isClosed() && p.url().includes(`w=${toolbarLabel}`))
                .at(-1),
            exited,
          );
        const onScreen = async (element: Locator) => {
          await element.waitFor({ timeout: stepLimitMs });
          const box = (await element.boundingBox())!;
          const at = (await toolbarWindow()).rect;
          return { x: Math.round(at.left + box.x + box.width / 2), y: Math.round(at.top + box.y + box.height / 2) };
        };
        const shot = async (name: string, rect: ScreenRect) => {
          const picture = await desktop.call<{ png: string }>("screen.grab", { rect, seen: true });
          await writeFile(join(session.shots, name), Buffer.from(picture.png, "base64"));
        };
        const showLine = viewerLine(desktop, viewerRect);
        await showLine("Guten Morgen zusammen");

        for (const [index, look] of looks.entries()) {
          const name = `${look.language}-${look.theme}`;
          await storeSetting(page, "app.language", look.language);
          await storeSetting(page, "app.themeMode", look.theme);
          await pickRegionByHand(desktop, hand, exited, pick);
          await toolbarShown();
          await coveredLine(`the line (${name})`);
          const toolbar = await toolbarPage();
          await toolbar.locator('[data-choice="translationProvider"]').waitFor({ timeout: stepLimitMs });
          await expect
            .poll(() => toolbar.locator('[data-intent="toggleOriginal"]').textContent(), { timeout: stepLimitMs })
            .toBe(look.original);
          // Each choice's option whole, not cut to "Syste…".
          const cut = await toolbar
            .locator("[data-choice] > span:first-child")
            .evaluateAll((spans) =>
              spans.filter((span) => span.scrollWidth > span.clientWidth).map((span) => span.textContent),
            );
          expect(cut, name).toEqual([]);
          const rowLightness = await toolbar.locator('[role="toolbar"]').evaluate((row) => {
            const [r = 0, g = 0, b = 0] = (getComputedStyle(row).backgroundColor.match(/\d+/g) ?? []).map(Number);
            return (r + g + b) / 3;
          });
          if (look.theme === "dark") expect(rowLightness, name).toBeLessThan(90);
          else expect(rowLightness, name).toBeGreaterThan(200);
          await shot(`toolbar-${name}.png`, { left: 250, top: 180, right: 1350, bottom: 420 });
          // The status whole too, in every language.
          const status = toolbar.locator('[data-field="status"]');
          await expect.poll(() => status.textContent(), { timeout: stepLimitMs }).not.toBe("");
          expect(
            await status.evaluate((span) => ({
              text: span.textContent,
              cut: span.scrollWidth > span.clientWidth || span.scrollHeight > span.clientHeight,
            })),
            name,
          ).toEqual({ text: await status.textContent(), cut: false });

          if (index === 0) {
            // The OCR service's list opened: the window grows down over the
            // region, and around the row and the list the region shows, not a
            // panel of the window's own.
            const small = (await toolbarWindow()).rect;
            const around: ScreenRect = {
              left: small.left,
              top: small.bottom + 4,
              right: small.right,
              bottom: small.bottom + 150,
            };
            const regionBefore = await grabScreen(desktop, around, true);
            await hand.click(await onScreen(toolbar.locator('[data-choice="ocrService"]')));
            const list = toolbar.locator('[data-choice-list="ocrService"]');
            await list.waitFor({ timeout: stepLimitMs });
            const grown = await eventually(
              "the toolbar grown for the list",
              async () => {
                const rect = (await toolbarWindow()).rect;
                return rect.bottom >= around.bottom ? rect : undefined;
              },
              exited,
            );
            await shot(`toolbar-list-${name}.png`, { left: 250, top: 180, right: 1350, bottom: 620 });
            const regionWithList = await grabScreen(desktop, around, true);
            const listBox = (await list.boundingBox())!;
            // Beside the list, inside the grown window: the region as it was.
            let same = 0;
            let compared = 0;
            for (let y = 0; y < regionWithList.height; y += 3) {
              for (let x = 0; x < regionWithList.width; x += 3) {
                const screenX = around.left + x;
                if (screenX >= grown.left + listBox.x - 8 && screenX <= grown.left + listBox.x + listBox.width + 8)
                  continue;
                compared += 1;
                const [r1, g1, b1] = regionBefore.rgb(x, y);
                const [r2, g2, b2] = regionWithList.rgb(x, y);
                if (Math.abs(r1 - r2) + Math.abs(g1 - g2) + Math.abs(b1 - b2) <= 12) same += 1;
              }
            }
            expect(compared).toBeGreaterThan(1000);
            expect(same / compared, `${same} of ${compared} pixels beside the list unchanged`).toBeGreaterThan(0.97);
            // The system's OCR option points to the system's page on its languages.
            const languages = toolbar.locator('[data-option-link="native"]');
            expect(await languages.textContent()).toBe("Languages it can read");
            await hand.click(await onScreen(languages));
            await eventually(
              "the language page opened",
              async () =>
                (await desktop.call<{ opened: Array<{ op: string; url?: string }> }>("opener.list")).opened.some(
                  (entry) => entry.op === "open_url" && entry.url?.includes("availablerecognizerlanguages"),
                )
                  ? true
                  : undefined,
              exited,
            );
            await hand.click(await onScreen(toolbar.locator('[data-choice="ocrService"]')));
            await list.waitFor({ state: "detached", timeout: stepLimitMs });

            // A translation that fails: the notice, kept in a picture for a person to look at.
            const translatorForm = page.locator('form[aria-label="LLM translator settings"]');
            const setModel = async (model: string) => {
              await translatorForm.locator('input[name="model"]').fill(model);
              await translatorForm.locator('button[type="submit"]').click();
              await page.waitForSelector('[data-field="settings-note"]:text("Saved.")', { timeout: stepLimitMs });
            };
            await setModel("fail-401");
            await showLine("Schönes Wetter heute");
            const notice = toolbar.locator('[role="alert"]');
            await notice.waitFor({ timeout: stepLimitMs });
            await eventually(
              "the toolbar grown for the notice",
              async () =>
                (await toolbarWindow()).rect.bottom - (await toolbarWindow()).rect.top > 100 ? true : undefined,
              exited,
            );
            await shot(`toolbar-notice-${name}.png`, { left: 250, top: 180, right: 1350, bottom: 620 });
            await setModel("fake-model");
            await hand.click(await onScreen(notice.locator("button")));
            await notice.waitFor({ state: "detached", timeout: stepLimitMs });
          }

          await hand.click(await onScreen(toolbar.locator('[data-intent="close"]')));
          await eventually(
            "the toolbar gone",
            async () => ((await windows()).some((w) => w.label === toolbarLabel && w.visible) ? undefined : true),
            exited,
          );
        }
      }),
    testLimitMs,
  );
});
