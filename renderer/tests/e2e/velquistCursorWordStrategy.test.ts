// The word under the pointer follows the person's choices in the real
// program: with the default services asked "one after another, until one
// answers" (the LLM translator, then Google Translate), Alt+E on a word shows
// the LLM's answer alone, and Google is never asked. Alt+E over a picture
// with nothing written on it tells so beside the pointer, and the notice's
// "OCR settings" opens the main window where the OCR services are set up.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fox, screenPointOf } from "./capsuleRoad";
import { openTextViewer } from "./cursorOutline";
import { fullHdMonitor } from "./desktopControl";
import { desktopHand } from "./desktopHand";
import { stepLimitMs, testLimitMs } from "./limits";
import type { ScreenRect } from "./screenPixels";
import {
  canRunProgram,
  connectDesktopControl,
  loopbackTranslatorRef,
  pickLoopbackTranslator,
  programPage,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

const keyE = 0x45;
const googleRef = `capability-ref:v1:service:${encodeURIComponent("extension:official/velquist.google-translate#default")}:translate`;
// Google's requests go nowhere: a proxy address nothing listens on.
const nowhere = "http://127.0.0.1:9";

describe.skipIf(!canRunProgram)("the word under the pointer with the person's default services", () => {
  const session = useProgramWithFakeModel("velquist-cursor-strategy-", {
    desktopControl: true,
    env: { https_proxy: nowhere, HTTPS_PROXY: nowhere, no_proxy: "127.0.0.1,localhost,.localhost" },
  });

  it(
    "asks one service after another and shows the first answer alone; a blank picture's notice stands by the pointer",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        await storeSetting(page, "translation.defaultSet", {
          capability: "translation",
          strategy: "fallback",
          members: [
            { capabilityInstanceRefKey: loopbackTranslatorRef, enabled: true, displayMode: "expanded" },
            { capabilityInstanceRefKey: googleRef, enabled: true, displayMode: "expanded" },
          ],
        });
        const desktop = await connectDesktopControl(program);
        await desktop.call("desktop.monitors", { monitors: [fullHdMonitor()] });
        const hand = desktopHand(desktop, { x: 200, y: 200 });
        const grab = async (name: string, rect: ScreenRect) => {
          const shot = await desktop.call<{ png: string }>("screen.grab", { rect });
          await writeFile(join(shots, name), Buffer.from(shot.png, "base64"));
        };

        const viewer = await openTextViewer(desktop, { left: 300, top: 600, right: 1100, bottom: 750 }, fox, {
          pixelSize: 20,
          at: { x: 24, y: 30 },
        });
        const brown = viewer.words.find((w) => w.text === "brown")!.rect;
        await hand.reach({
          x: Math.floor((brown.left + brown.right) / 2),
          y: Math.floor((brown.top + brown.bottom) / 2),
        });
        await hand.altChord(keyE);
        const panel = await programPage(program, "/translation");
        panel.setDefaultTimeout(stepLimitMs);
        await panel.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
        );
        expect(await panel.locator('textarea[name="text"]').inputValue()).toBe("brown");
        // The first service answered: the next one was never asked, nor shown.
        expect(await panel.locator('[data-source-view="Google Translate"]').count()).toBe(0);
        expect(await panel.locator('[data-field="no-service-answered"]').count()).toBe(0);
        const shown = await hand.shown("translation", exited);
        await grab("alt-e-one-after-another.png", shown.rect);
        await panel.keyboard.press("Escape");
        await desktop.call("app.stop", { pid: viewer.pid });

        // A picture with nothing on it: the notice says so below the pointer.
        const blank = await desktop.call<{ pid: number }>("app.start", {
          image_path: "C:\\Program Files\\Viewer\\viewer.exe",
          windows: [
            {
              class: "ViewerWindow",
              title: "Viewer - blank.png",
              control: "image",
              rect: { left: 300, top: 600, right: 1100, bottom: 750 },
              drawnText: [],
            },
          ],
        });
        const at = { x: 700, y: 660 };
        await hand.reach(at);
        await hand.altChord(keyE);
        const light = await programPage(program, "/main-light.html");
        light.setDefaultTimeout(stepLimitMs);
        const notice = light.locator('[data-surface="toast"][data-feedback="no_text"]');
        await notice.waitFor();
        const button = notice.locator('[data-action="ocr_settings"]');
        await button.waitFor();
        const capsule = await hand.shown("capsule", exited);
        // Its drawn size has come in by now; it stays below the pointer.
        const placed = (await hand.labelled("capsule"))!;
        expect(placed.rect.top, `notice ${JSON.stringify(placed.rect)} below ${JSON.stringify(at)}`).toBeGreaterThan(
          at.y,
        );
        expect(placed.rect.top - at.y).toBeLessThan(60);
        expect(placed.rect.left <= at.x && at.x <= placed.rect.right).toBe(true);
        await grab("alt-e-no-text-notice.png", { left: 300, top: 560, right: 1100, bottom: capsule.rect.bottom + 20 });
        await hand.click(await screenPointOf(button, placed));
        await hand.shown("main", exited);
        await page.waitForSelector('nav [data-section="translate"][aria-current="page"]', { timeout: stepLimitMs });
        await page.screenshot({ path: join(shots, "ocr-settings-opened.png") });
        await desktop.call("app.stop", { pid: blank.pid });
        desktop.close();
      }),
    testLimitMs,
  );
});
