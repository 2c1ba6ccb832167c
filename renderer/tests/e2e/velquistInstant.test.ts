// Instant translation of a selection in the real program on the stand-in
// desktop: the user turns it on in Settings, double-clicks a word in a
// foreign editor, and the translation panel shows the word with the loopback
// model's streamed translation, without the capsule and with the user's
// clipboard untouched. Switched to the mini panel, the next double-click
// shows the translation next to the pointer in the light window; its copy
// action puts the translation on the clipboard and hands over to a passing
// "copied" notice, which goes away by itself. Opened in the panel, the mini
// panel's translation moves there as it stands.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { openCapsuleDesk, type ModelWindow, fox, unicodeText, windowStyle } from "./capsuleRoad";
import { programLogLines } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  programPage,
  pickLoopbackTranslator,
  useProgramWithFakeModel,
} from "./velquistProgram";

describe.skipIf(!canRunProgram)("Instant translation road of the real program", () => {
  const session = useProgramWithFakeModel("velquist-instant-", { desktopControl: true });

  it(
    "a double-click shows the word translated in the panel, then in the mini panel, the clipboard untouched until the user copies",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        const lightConsole: string[] = [];
        // Each wait has the step's cap, so a road that stalls says where, with the light page's last lines.
        const until = <T>(what: string, probe: () => Promise<T | undefined>) =>
          Promise.race([
            eventually(what, probe, exited),
            new Promise<never>((_, fail) =>
              setTimeout(async () => {
                const lines = (await programLogLines(program.temp)).filter((line) =>
                  /instant|capsule|mini|light-window|secondary-window|selection-trigger/.test(line),
                );
                fail(
                  new Error(
                    `no ${what} within ${stepLimitMs} ms; light page:\n${lightConsole.slice(-30).join("\n")}\nprogram:\n${lines.slice(-40).join("\n")}`,
                  ),
                );
              }, stepLimitMs),
            ),
          ]);
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);

        // Settings: instant translation on, in the translation panel, whether or not it is open.
        await page.click('nav [data-section="settings"]');
        await page.click('button[role="switch"]#selectionInstantEnabled');
        await page.waitForSelector('button[role="switch"]#selectionInstantEnabled[data-state="checked"]');
        await page.selectOption('select[name="selectionInstantPresentation"]', "panel");
        // The native side has the settings once it logs them.
        const configured = (presentation: string) =>
          until(`the pipeline told presentation=${presentation}`, async () =>
            (await programLogLines(program.temp)).some((line) =>
              line.includes(`[selection-instant-translation] config enabled=true presentation=${presentation}`),
            )
              ? true
              : undefined,
          );
        await configured("panel");
        await page.screenshot({ path: join(shots, "settings-instant.png") });

        const desk = await openCapsuleDesk(program, fox);
        const { desktop, editor, labelled, windows } = desk;
        const shoot = (name: string, label: string) => desk.pageShot(join(shots, name), label);
        const grab = (name: string, rect: ModelWindow["rect"]) => desk.screenGrab(join(shots, name), rect);
        await desktop.call("clipboard.write", {
          formats: [{ format: unicodeText, bytes: Buffer.from("kept\0", "utf16le").toString("base64") }],
        });
        const clipboardBefore = await desktop.call<{ formats: unknown[] }>("clipboard.read");

        // The panel road: no capsule, the panel with the word and its translation.
        await desk.doubleClick("brown");
        const panelWindow = await until("the panel shown", async () => {
          const found = await labelled("translation");
          return found?.visible ? found : undefined;
        });
        const panel = await programPage(program, "/translation");
        panel.setDefaultTimeout(stepLimitMs);
        await panel.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
        );
        expect(
          await panel
            .locator('[data-source-view="LLM translator"] output[data-field="live-result"]')
            .first()
            .textContent(),
        ).toBe("Bonjour le monde !");
        expect(await panel.locator('textarea[name="text"]').inputValue()).toBe("brown");
        expect(
          fake.received.some((request) => JSON.stringify(request.body).includes("brown")),
          "the model service was asked for the word",
        ).toBe(true);
        expect((await labelled("capsule"))?.visible ?? false, "instant translation shows no capsule").toBe(false);
        // The panel is borderless too: its page draws the title area and fills
        // the window to its edges, where the person sizes it.
        expect(panelWindow.style & windowStyle.caption, "the panel has no native title bar").toBe(0);
        expect(panelWindow.client_rect, "the panel has no native frame").toEqual(panelWindow.rect);
        expect((await windows()).find((w) => w.hwnd === editor)?.foreground, "the editor keeps the foreground").toBe(
          true,
        );
        await shoot("instant-panel-page.png", "translation");
        await grab("instant-panel-screen.png", panelWindow.rect);
        expect(await desktop.call<{ formats: unknown[] }>("clipboard.read"), "the clipboard is byte-identical").toEqual(
          clipboardBefore,
        );
        await panel.keyboard.press("Escape");
        await until("the panel put away", async () =>
          (await labelled("translation"))?.visible === false ? true : undefined,
        );

        // The mini panel road: the light window next to the pointer, not activated.
        const light = await programPage(program, "/main-light.html");
        light.setDefaultTimeout(stepLimitMs);
        light.on("console", (message) => lightConsole.push(`${message.type()}: ${message.text()}`));
        await page.selectOption('select[name="selectionInstantPresentation"]', "mini");
        await configured("mini");
        const second = await desk.doubleClick("fox");
        const mini = await until("the mini panel shown", async () => {
          const found = await labelled("capsule");
          return found?.visible ? found : undefined;
        });
        expect(mini.topmost, "the mini panel is topmost").toBe(true);
        expect(mini.foreground, "the mini panel did not take the foreground").toBe(false);
        expect((await windows()).find((w) => w.hwnd === editor)?.foreground, "the editor keeps the foreground").toBe(
          true,
        );
        expect(
          mini.rect.top - second.at.y,
          `mini panel ${JSON.stringify(mini.rect)} below ${JSON.stringify(second.at)}`,
        ).toBeGreaterThanOrEqual(0);
        expect(mini.rect.top - second.at.y).toBeLessThan(40);
        await light.waitForSelector('[data-surface="mini"] [data-field="mini-source"]:text("fox")');
        const llm = '[data-surface="mini"] [data-source-view="LLM translator"] output[data-field="mini-result"]';
        await light.waitForSelector(`${llm}[data-status="done"]`);
        expect(await light.locator(llm).textContent()).toBe("Bonjour le monde !");
        // The window follows the panel's drawn size once the text is in.
        const drawn = await light.locator('[data-surface="mini"]').boundingBox();
        await until("the window sized to the mini panel", async () => {
          const found = await labelled("capsule");
          return found && Math.abs(found.rect.bottom - found.rect.top - Math.ceil(drawn!.height)) <= 1
            ? found
            : undefined;
        });
        const sized = (await labelled("capsule"))!;
        await shoot("mini-page.png", "capsule");
        await grab("mini-screen.png", {
          left: sized.rect.left - 40,
          top: sized.rect.top - 40,
          right: sized.rect.right + 40,
          bottom: sized.rect.bottom + 20,
        });
        expect(
          await desktop.call<{ formats: unknown[] }>("clipboard.read"),
          "the clipboard is still byte-identical",
        ).toEqual(clipboardBefore);

        // Copy: the translation on the clipboard, the copied notice in the same window.
        await light.click('[data-action="mini-copy"]');
        await light.waitForSelector('[data-surface="toast"] [data-field="toast-message"]:text("Translation copied")');
        const toast = await until("the notice shown", async () => {
          const found = await labelled("capsule");
          return found?.visible && found.rect.bottom - found.rect.top < 60 ? found : undefined;
        });
        await shoot("toast-page.png", "capsule");
        await grab("toast-screen.png", {
          left: toast.rect.left - 40,
          top: toast.rect.top - 40,
          right: toast.rect.right + 40,
          bottom: toast.rect.bottom + 20,
        });
        const copied = await desktop.call<{ formats: Array<{ format: number; bytes: string }> }>("clipboard.read");
        const text = copied.formats.find((f) => f.format === unicodeText);
        expect(
          text && Buffer.from(text.bytes, "base64").toString("utf16le").replace(/\0+$/, ""),
          "the translation was copied",
        ).toBe("Bonjour le monde !");
        await until("the notice gone by itself", async () =>
          (await labelled("capsule"))?.visible === false ? true : undefined,
        );

        // Open in panel: the mini panel's translation moves into the panel as
        // it stands, without asking the service again, and the mini panel goes.
        await desk.doubleClick("quick");
        await light.waitForSelector('[data-surface="mini"] [data-field="mini-source"]:text("quick")');
        await light.waitForSelector(`${llm}[data-status="done"]`);
        const asked = fake.received.length;
        await light.click('[data-action="mini-open-panel"]');
        await until("the panel shown with the mini panel's run", async () =>
          (await labelled("translation"))?.visible ? true : undefined,
        );
        await until("the panel showing the mini panel's text", async () =>
          (await panel.locator('textarea[name="text"]').inputValue()) === "quick" ? true : undefined,
        );
        await panel.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]:text("Bonjour le monde !")',
        );
        await until("the mini panel put away by the panel", async () =>
          (await labelled("capsule"))?.visible === false ? true : undefined,
        );
        expect(fake.received.length, "the service was not asked again").toBe(asked);
        await shoot("mini-taken-over-panel.png", "translation");
        desktop.close();
      }),
    testLimitMs,
  );
});
