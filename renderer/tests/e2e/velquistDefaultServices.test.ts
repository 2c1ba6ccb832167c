// The person's own translator on every road of the real program, on the
// stand-in desktop: with the first start's web services cut off from the
// network (a proxy that refuses every tunnel), a double-clicked word's
// translation says why each failed and what to do; the person then sets up the
// LLM translator against a loopback model service (address and key typed),
// makes it the only default service in Settings with the mouse, and a
// double-click's Translate, Alt+E over a picture's word, Alt+S over a picture
// and Alt+L over its line are each translated by it and by nothing else.
import { writeFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import { fox, openCapsuleDesk, screenPointOf, type ModelWindow } from "./capsuleRoad";
import { openTextViewer } from "./cursorOutline";
import { desktopHand } from "./desktopHand";
import { fakeTranslationParts } from "./fakeOpenAi";
import { stepLimitMs, testLimitMs } from "./limits";
import { clickAsAPerson } from "./mainWindowClicks";
import { person } from "./person";
import { pickRegionByHand } from "./regionRoad";
import { canRunProgram, eventually, programPage, useProgramWithFakeModel } from "./velquistProgram";

const keyE = 0x45;
const keyS = 0x53;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const translated = fakeTranslationParts.join("");

// A proxy that answers every tunnel with 502, as a network that reaches nothing.
async function refusingProxy(): Promise<{ url: string; close(): Promise<void> }> {
  const server: Server = createServer((_request, response) => void response.writeHead(502).end());
  server.on("connect", (_request, socket) => socket.end("HTTP/1.1 502 Bad Gateway\r\ncontent-length: 0\r\n\r\n"));
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(() => done())) };
}

const proxy = await refusingProxy();

describe.skipIf(!canRunProgram)("The person's default service on every road of the real program", () => {
  const session = useProgramWithFakeModel("velquist-default-services-", {
    desktopControl: true,
    env: {
      https_proxy: proxy.url,
      HTTPS_PROXY: proxy.url,
      http_proxy: proxy.url,
      HTTP_PROXY: proxy.url,
      no_proxy: "127.0.0.1,localhost,.localhost",
      NO_PROXY: "127.0.0.1,localhost,.localhost",
    },
  });
  afterAll(() => proxy.close());

  it(
    "says why the cut-off web services failed, then the LLM translator picked in Settings answers a double-click, Alt+E, Alt+S and Alt+L",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        const desk = await openCapsuleDesk(program, fox);
        const { desktop, labelled } = desk;
        const hand = desktopHand(desktop, { x: 900, y: 700 });
        const me = person(desktop);
        const windowOf = async (hwnd: number) =>
          (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows.find((w) => w.hwnd === hwnd)!;
        // A window behind the main one is brought forward from the taskbar.
        const bringForward = async (hwnd: number) => {
          if ((await windowOf(hwnd)).foreground) return;
          await pause(300 + Math.floor(Math.random() * 150));
          await desktop.call("window.focus", { hwnd });
          await eventually(
            "the window in front",
            async () => ((await windowOf(hwnd)).foreground ? true : undefined),
            exited,
          );
        };
        const panelPage = async (): Promise<Page> => {
          const panel = await programPage(program, "/translation");
          panel.setDefaultTimeout(stepLimitMs);
          return panel;
        };
        const doubleClickAndTranslate = async (word: string): Promise<Page> => {
          await bringForward(desk.editor);
          await desk.doubleClick(word);
          const capsule = await hand.shown("capsule", exited);
          const capsulePage = await programPage(program, "/main-light.html");
          const translate = capsulePage.locator('[data-action="capsule-translate"]:not([disabled])');
          await translate.waitFor({ timeout: stepLimitMs });
          await desk.click(await screenPointOf(translate, capsule));
          return panelPage();
        };

        // The first start's services, cut off: each says why and what next.
        const panel = await doubleClickAndTranslate("brown");
        for (const name of ["Google Translate", "Bing Translator"]) {
          const result = panel.locator(`[data-source-view="${name}"] output[data-field="live-result"]`);
          await panel.waitForSelector(
            `[data-source-view="${name}"] output[data-field="live-result"][data-status="error"]`,
          );
          expect(await result.locator('[data-field="failure-cause-text"]').textContent(), name).toBe(
            "The service could not be reached.",
          );
          expect(await result.locator('[data-field="failure-next"]').textContent(), name).toBe(
            "Check the network and the service's address, then try again.",
          );
        }
        await panel.screenshot({ path: join(shots, "panel-web-services-cut-off.png") });
        expect(fake.received).toEqual([]);

        // The LLM translator set up on the Translate page, its address and key typed.
        await clickAsAPerson(page, desktop, 'nav [data-section="translate"]');
        const form = page.locator('form[aria-label="LLM translator settings"]');
        await form.waitFor({ timeout: stepLimitMs });
        await form.locator('select[name="provider"]').selectOption("openai-compatible");
        for (const [name, text] of [
          ["apiBase", fake.baseUrl],
          ["apiKey", "sk-test-key"],
          ["model", "fake-model"],
        ] as const) {
          const field = form.locator(`input[name="${name}"]`);
          await field.waitFor({ timeout: stepLimitMs });
          expect(await field.inputValue(), name).toBe("");
          await clickAsAPerson(page, desktop, `form[aria-label="LLM translator settings"] input[name="${name}"]`);
          await me.type(text);
          await expect.poll(() => field.inputValue(), { timeout: stepLimitMs }).toBe(text);
        }
        await clickAsAPerson(page, desktop, 'form[aria-label="LLM translator settings"] button[type="submit"]');
        await page.waitForSelector('[data-field="settings-note"]:text("Saved.")', { timeout: stepLimitMs });
        // The program offers it as a default; the person decides in Settings instead.
        const offer = page.locator('[data-field="default-set-offer"]');
        await offer.waitFor({ timeout: stepLimitMs });
        expect(await offer.locator("p").first().textContent()).toBe("Use LLM translator for translations by default?");
        await page.screenshot({ path: join(shots, "default-set-offer.png") });
        await clickAsAPerson(page, desktop, '[data-field="default-set-offer"] [data-action="not-now"]');
        await offer.waitFor({ state: "detached", timeout: stepLimitMs });

        // Settings: the LLM translator added, the web services removed.
        await clickAsAPerson(page, desktop, 'nav [data-section="settings"]');
        const translation = '[data-default-set="translation"]';
        await page.locator(`${translation} [data-default-member="Google Translate"]`).waitFor({ timeout: stepLimitMs });
        await clickAsAPerson(page, desktop, `${translation} [data-action="add-member"][data-service="LLM translator"]`);
        await page.locator(`${translation} [data-default-member="LLM translator"]`).waitFor({ timeout: stepLimitMs });
        for (const name of ["Google Translate", "Bing Translator"]) {
          await clickAsAPerson(
            page,
            desktop,
            `${translation} [data-default-member="${name}"] [data-action="remove-member"]`,
          );
          await page
            .locator(`${translation} [data-default-member="${name}"]`)
            .waitFor({ state: "detached", timeout: stepLimitMs });
        }
        const members = await page
          .locator(`${translation} [data-default-member]`)
          .evaluateAll((items) => items.map((item) => item.getAttribute("data-default-member")));
        expect(members).toEqual(["LLM translator"]);
        await page
          .locator('[data-subsection="default-services"]')
          .screenshot({ path: join(shots, "default-services-llm-only.png") });

        const asked = (word: string) =>
          eventually(
            `the model asked for “${word}”`,
            async () =>
              fake.received.some((request) => JSON.stringify(request.body).includes(word)) ? true : undefined,
            exited,
          );
        const llmDone = (where: Page) =>
          where.waitForSelector(
            '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
            {
              timeout: stepLimitMs,
            },
          );
        const onlyLlm = async (where: Page) => {
          expect(
            await where.locator('[data-source-view="LLM translator"] output[data-field="live-result"]').textContent(),
          ).toBe(translated);
          expect(
            await where.locator('[data-source-view="Google Translate"], [data-source-view="Bing Translator"]').count(),
          ).toBe(0);
        };

        // A double-click and the capsule's Translate.
        const again = await doubleClickAndTranslate("quick");
        await eventually(
          "the word in the panel",
          async () => ((await again.locator('textarea[name="text"]').inputValue()) === "quick" ? true : undefined),
          exited,
        );
        await llmDone(again);
        await onlyLlm(again);
        await asked("quick");

        // Alt+E over a word drawn as pixels only.
        const viewer = await openTextViewer(
          desktop,
          { left: 160, top: 420, right: 960, bottom: 540 },
          "jumping lazy dogs",
          {
            pixelSize: 22,
            at: { x: 24, y: 30 },
          },
        );
        const word = viewer.words.find((w) => w.text === "lazy")!.rect;
        await hand.reach({ x: Math.floor((word.left + word.right) / 2), y: Math.floor((word.top + word.bottom) / 2) });
        await hand.altChord(keyE);
        const looked = await panelPage();
        await eventually(
          "the word under the pointer in the panel",
          async () => ((await looked.locator('textarea[name="text"]').inputValue()) === "lazy" ? true : undefined),
          exited,
        );
        await llmDone(looked);
        await onlyLlm(looked);
        await asked("lazy");
        await looked.screenshot({ path: join(shots, "panel-alt-e-llm.png") });
        // A click on the picture's empty part puts the panel away and brings the viewer forward.
        const viewerBlank = { x: 900, y: 525 };
        const putAway = async (label: string) => {
          await hand.click(viewerBlank);
          await eventually(
            `${label} put away`,
            async () => (!(await labelled(label))?.visible ? true : undefined),
            exited,
          );
        };
        await putAway("translation");

        // Alt+S: a box over the picture's line, read and translated in the OCR window.
        const overlays = async () =>
          (await desktop.call<{ windows: Array<ModelWindow & { class: string }> }>("window.list")).windows.filter(
            (w) => w.class.startsWith("VelquistNativeScreenshotOverlay") && w.visible,
          );
        await hand.reach({ x: 170, y: 430 });
        await hand.altChord(keyS);
        await eventually(
          "the screenshot overlay",
          async () => ((await overlays()).length > 0 ? true : undefined),
          exited,
        );
        await hand.reach({ x: 170, y: 430 });
        await desktop.call("mouse", { action: "down", x: 170, y: 430 });
        await pause(80 + Math.floor(Math.random() * 40));
        await hand.glide({ x: 950, y: 530 }, 20);
        await pause(120);
        await desktop.call("mouse", { action: "up", x: 950, y: 530 });
        const ocr = await programPage(program, "/ocr");
        ocr.setDefaultTimeout(stepLimitMs);
        await eventually(
          "the line in the OCR window",
          async () =>
            (
              await ocr
                .locator('textarea[name="text"]')
                .inputValue()
                .catch(() => "")
            ).includes("dogs")
              ? true
              : undefined,
          exited,
        );
        await llmDone(ocr);
        await onlyLlm(ocr);
        await asked("dogs");
        await ocr.screenshot({ path: join(shots, "ocr-window-alt-s-llm.png") });
        // The OCR window covers the picture: its close button puts it away.
        await hand.click(await screenPointOf(ocr.locator('[data-action="close"]'), await hand.shown("ocr", exited)));
        await eventually(
          "the OCR window put away",
          async () => (!(await labelled("ocr"))?.visible ? true : undefined),
          exited,
        );

        // Alt+L: the same line followed live, translated by the LLM translator.
        const requestsBefore = fake.received.length;
        await pickRegionByHand(desktop, hand, exited, {
          rest: { x: 200, y: 470 },
          from: { x: 170, y: 430 },
          to: { x: 950, y: 530 },
        });
        await eventually(
          "the live line sent to the model",
          async () =>
            fake.received.slice(requestsBefore).some((request) => JSON.stringify(request.body).includes("lazy"))
              ? true
              : undefined,
          exited,
        );
        const toolbar = await eventually(
          "the toolbar page",
          async () =>
            program.browser
              .contexts()
              .flatMap((context) => context.pages())
              .find((p) => !p.isClosed() && p.url().includes("w=region-translation-toolbar")),
          exited,
        );
        await expect
          .poll(() => toolbar.locator("body").textContent(), { timeout: stepLimitMs })
          .toContain("LLM translator");
        const picture = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 300, right: 1280, bottom: 600 },
          seen: true,
        });
        await writeFile(join(shots, "live-region-llm.png"), Buffer.from(picture.png, "base64"));
      }),
    testLimitMs,
  );
});
