// The OCR window in the real program on the stand-in desktop: the user reads
// the word under the pointer (Alt+E over a pixel-only viewer), and from the
// translation panel opens it in the OCR window, which shows the recognised
// word, editable, translated by the loopback model service. Pinned, the window
// stays when the user clicks the viewer; unpinned, the same click puts it
// away; opened again, its close button puts it away and the window is kept.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fox, screenPointOf, unicodeText } from "./capsuleRoad";
import { openTextViewer } from "./cursorOutline";
import { desktopHand } from "./desktopHand";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  pickLoopbackTranslator,
  programPage,
  useProgramWithFakeModel,
  connectDesktopControl,
} from "./velquistProgram";

const keyE = 0x45;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(!canRunProgram)("The OCR window in the real program", () => {
  const session = useProgramWithFakeModel("velquist-ocr-window-", { desktopControl: true });

  it(
    "opens the looked-up word, translates it, stays while pinned, hides on a click elsewhere and closes to hide",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desktop = await connectDesktopControl(program);
        const hand = desktopHand(desktop, { x: 200, y: 200 });
        const { labelled, click } = hand;
        const pressShortcut = () => hand.altChord(keyE);
        const shown = (label: string) => hand.shown(label, exited);

        const viewer = await openTextViewer(desktop, { left: 300, top: 820, right: 1100, bottom: 970 }, fox, {
          pixelSize: 20,
          at: { x: 24, y: 30 },
        });
        const centre = (text: string) => {
          const rect = viewer.words.find((w) => w.text === text)!.rect;
          return { x: Math.floor((rect.left + rect.right) / 2), y: Math.floor((rect.top + rect.bottom) / 2) };
        };
        // A click on the viewer's empty part, away from the words.
        const elsewhere = { x: 1000, y: 950 };

        // The word under the pointer goes to the panel; from there into the OCR window.
        const lookUpAndOpen = async (word: string) => {
          await hand.place(centre(word));
          await pause(250);
          await pressShortcut();
          const panel = await programPage(program, "/translation");
          panel.setDefaultTimeout(stepLimitMs);
          await eventually(
            `${word} in the panel`,
            async () => ((await panel.locator('textarea[name="text"]').inputValue()) === word ? true : undefined),
            exited,
          );
          const open = panel.locator('[data-action="open-in-ocr"]');
          await open.waitFor();
          await panel.screenshot({ path: join(shots, `panel-${word}.png`) });
          await click(await screenPointOf(open, await shown("translation")));
          await shown("ocr");
          const ocr = await programPage(program, "/ocr");
          ocr.setDefaultTimeout(stepLimitMs);
          await eventually(
            `${word} in the OCR window`,
            async () => ((await ocr.locator('textarea[name="text"]').inputValue()) === word ? true : undefined),
            exited,
          );
          return { ocr };
        };

        const { ocr } = await lookUpAndOpen("brown");
        await eventually(
          "the OCR window in front",
          async () => ((await labelled("ocr"))?.foreground ? true : undefined),
          exited,
        );
        await ocr.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
        );
        expect(
          fake.received.filter((request) => JSON.stringify(request.body).includes("brown")).length,
        ).toBeGreaterThanOrEqual(2);
        // The user corrects the text and has it translated again.
        const text = ocr.locator('textarea[name="text"]');
        await text.fill("brown fox");
        await ocr.locator('[data-action="translate"]').click();
        await eventually(
          "the corrected text translated",
          async () =>
            fake.received.some((request) => JSON.stringify(request.body).includes("brown fox")) ? true : undefined,
          exited,
        );
        await ocr.waitForSelector('output[data-field="live-result"][data-status="done"]');
        await ocr.screenshot({ path: join(shots, "ocr-window.png") });
        // The corrected text onto the clipboard, clicked as a person clicks.
        const copySource = ocr.locator('[data-action="copy-source"]');
        await click(await screenPointOf(copySource, await shown("ocr")));
        await ocr.waitForSelector('[data-action="copy-source"][data-copied]');
        const copied = await desktop.call<{ formats: Array<{ format: number; bytes: string }> }>("clipboard.read");
        const copiedText = copied.formats.find((f) => f.format === unicodeText);
        expect(copiedText && Buffer.from(copiedText.bytes, "base64").toString("utf16le").replace(/\0+$/, "")).toBe(
          "brown fox",
        );

        // Pinned, a click on the viewer leaves it open.
        const pin = ocr.locator('[data-action="pin"]');
        await click(await screenPointOf(pin, await shown("ocr")));
        await eventually(
          "pinned",
          async () => ((await pin.getAttribute("aria-pressed")) === "true" ? true : undefined),
          exited,
        );
        await ocr.screenshot({ path: join(shots, "ocr-window-pinned.png") });
        await click(elsewhere);
        await pause(600);
        expect((await labelled("ocr"))?.visible, "pinned, it stays").toBe(true);

        // Unpinned, the same click puts it away.
        await click(await screenPointOf(pin, await shown("ocr")));
        await eventually(
          "unpinned",
          async () => ((await pin.getAttribute("aria-pressed")) === "false" ? true : undefined),
          exited,
        );
        await click(elsewhere);
        await eventually(
          "the OCR window hidden on the click elsewhere",
          async () => ((await labelled("ocr"))?.visible === false ? true : undefined),
          exited,
        );

        // Opened again on the next word, its close button puts it away and keeps it.
        const again = await lookUpAndOpen("quick");
        const close = again.ocr.locator('[data-action="close"]');
        await click(await screenPointOf(close, await shown("ocr")));
        await eventually(
          "the OCR window closed to hide",
          async () => {
            const window = await labelled("ocr");
            return window && !window.visible ? true : undefined;
          },
          exited,
        );
        await pause(300);
        expect(await labelled("ocr"), "the window is kept for the next time").toBeDefined();
        expect(again.ocr.isClosed()).toBe(false);
        await desktop.call("app.stop", { pid: viewer.pid });
        desktop.close();
      }),
    testLimitMs,
  );
});
