// The translation default set in the real program: the first start fills it
// with the keyless web services, a text asked with "Default services" goes
// to them in the set's order, and the next service answers when the one
// before fails. The web services are reached through a loopback proxy that
// refuses every tunnel, so they fail the same way everywhere; the loopback
// model service answers as the stand-in service.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { fakeTranslationParts } from "./fakeOpenAi";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  configureLoopbackTranslator,
  loopbackTranslatorRef,
  programPage,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

// A proxy that answers every tunnel request with 502 and records its host.
async function refusingProxy(): Promise<{ url: string; tunnels: string[]; close(): Promise<void> }> {
  const tunnels: string[] = [];
  const server: Server = createServer((_request, response) => void response.writeHead(502).end());
  server.on("connect", (request, socket) => {
    tunnels.push(request.url ?? "");
    socket.end("HTTP/1.1 502 Bad Gateway\r\ncontent-length: 0\r\n\r\n");
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    tunnels,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

const proxy = await refusingProxy();
const googleRef = `capability-ref:v1:service:${encodeURIComponent("extension:official/velquist.google-translate#default")}:translate`;

describe.skipIf(!canRunProgram)("translation default set of the real program", () => {
  const proxyEnv = { https_proxy: proxy.url, HTTPS_PROXY: proxy.url, http_proxy: proxy.url, HTTP_PROXY: proxy.url };
  const session = useProgramWithFakeModel("velquist-default-set-", {
    env: { ...proxyEnv, no_proxy: "127.0.0.1,localhost,.localhost", NO_PROXY: "127.0.0.1,localhost,.localhost" },
  });
  afterAll(() => proxy.close());

  it(
    "names the set's services in the interface language picked on the Settings page",
    () =>
      session.drive(async (page) => {
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        // The LLM translator, not set up yet, shows its form as its script has it without
        // an edit: the thinking choice says why it waits, and the fields the script hides
        // for this provider (the API version, the legacy thinking switch) are not there.
        await page.click('nav [data-section="translate"]');
        const llm = page.locator('form[data-service-form="extension:official/velquist.ai-translator"]');
        await expect
          .poll(() => llm.locator(':text-is("Select or enter a model first.")').count(), { timeout: stepLimitMs })
          .toBe(1);
        expect(await llm.locator('[name="thinkingMode"]').count()).toBe(0);
        expect(await llm.locator('[name="apiVersion"]').count()).toBe(0);
        // The script it asks speaks the interface language, a new one too.
        await storeSetting(page, "app.language", "ja");
        await expect
          .poll(() => llm.locator(':text-is("先にモデルを選択または入力してください。")').count(), {
            timeout: stepLimitMs,
          })
          .toBe(1);
        await storeSetting(page, "app.language", "system");
        await expect
          .poll(() => llm.locator(':text-is("Select or enter a model first.")').count(), { timeout: stepLimitMs })
          .toBe(1);
        await page.screenshot({ path: join(session.shots, "llm-form-first-start.png"), fullPage: true });
        // Each service's open-and-close mark keeps its size beside a name on two lines.
        const marks = page.locator("[data-service] svg");
        await expect.poll(() => marks.count(), { timeout: stepLimitMs }).toBeGreaterThan(10);
        const widths = await marks.evaluateAll((found) => found.map((mark) => mark.getBoundingClientRect().width));
        expect(new Set(widths)).toEqual(new Set([16]));
        await page.click('nav [data-section="settings"]');
        const member = page.locator("[data-default-member]").first();
        const second = page.locator("[data-default-member]").nth(1);
        await expect
          .poll(() => member.getAttribute("data-default-member"), { timeout: stepLimitMs })
          .toBe("Google Translate");
        // The list already shown follows each language picked, without leaving the page.
        const language = page.locator('select[name="uiLanguage"]');
        for (const [picked, name, next] of [
          ["ja", "Google 翻訳", "Bing 翻訳"],
          ["ko", "Google 번역", "Bing 번역기"],
          ["system", "Google Translate", "Bing Translator"],
        ] as const) {
          await language.selectOption(picked);
          await expect.poll(() => member.getAttribute("data-default-member"), { timeout: stepLimitMs }).toBe(name);
          await expect.poll(() => second.getAttribute("data-default-member"), { timeout: stepLimitMs }).toBe(next);
          await page.screenshot({ path: join(session.shots, `default-set-${picked}.png`), fullPage: true });
        }
      }),
    testLimitMs,
  );

  it(
    "routes a typed text over the first start's set, and falls back to the next service when one fails",
    () =>
      session.drive(async (page) => {
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await page.click('nav [data-section="translate"]');
        const service = page.locator('select[name="service"]');
        // The first start's set is the page's first choice.
        await expect
          .poll(() => service.locator("option:checked").textContent(), { timeout: stepLimitMs })
          .toBe("Default services: Google Translate, Bing Translator");

        await page.locator('select[name="target"]').selectOption("fr");
        await page.locator('textarea[name="text"]').fill("Hello world!");
        await page.click('button[data-action="translate"]');
        // Google fails at the proxy, so Bing has its turn, and fails there too.
        const google = page.locator('[data-source-view="Google Translate"]');
        const bing = page.locator('[data-source-view="Bing Translator"]');
        await bing.locator('[data-field="translation-error"]').waitFor({ timeout: stepLimitMs });
        expect(await google.locator('[data-field="translation-error"]').count()).toBe(1);
        // Each failure is its message alone, with no empty box under it.
        expect(await page.locator('output[data-field="translation"]').count()).toBe(0);
        expect(proxy.tunnels.some((host) => host.startsWith("translate.googleapis.com"))).toBe(true);
        expect(proxy.tunnels.some((host) => host.includes("bing.com"))).toBe(true);
        expect(session.fake.received).toEqual([]);
        // The two columns' rows line up, though the first one's name takes two lines.
        const errorTop = async (view: typeof google) =>
          (await view.locator('[data-field="translation-error"]').boundingBox())?.y;
        expect(await errorTop(google)).toBe(await errorTop(bing));
        await page.screenshot({ path: join(session.shots, "default-set-columns.png") });

        // The user's own set: Google first, the loopback model behind it.
        await configureLoopbackTranslator(page, session.fake);
        await storeSetting(page, "translation.defaultSet", {
          capability: "translation",
          strategy: "fallback",
          members: [
            { capabilityInstanceRefKey: googleRef, enabled: true, displayMode: "expanded" },
            { capabilityInstanceRefKey: loopbackTranslatorRef, enabled: true, displayMode: "expanded" },
          ],
        });
        // The list follows the set, and the default choice stays.
        await expect
          .poll(() => service.locator("option:checked").textContent(), { timeout: stepLimitMs })
          .toBe("Default services: Google Translate, LLM translator");
        const form = page.locator('form[data-service-form="extension:official/velquist.ai-translator"]');
        const tunnelsBefore = proxy.tunnels.length;
        await page.locator('textarea[name="text"]').fill("Good morning");
        await page.click('button[data-action="translate"]');
        const model = page.locator('[data-source-view="LLM translator"]');
        await model.locator('output[data-status="done"]').waitFor({ timeout: stepLimitMs });
        expect((await model.locator('output[data-field="translation"]').textContent())?.trim()).toBe(
          fakeTranslationParts.join(""),
        );
        expect(await google.locator('[data-field="translation-error"]').count()).toBe(1);
        expect(await google.locator('output[data-field="translation"]').count()).toBe(0);
        expect(await bing.count()).toBe(0);
        expect(proxy.tunnels.slice(tunnelsBefore).some((host) => host.startsWith("translate.googleapis.com"))).toBe(
          true,
        );
        const sent = session.fake.received.filter((entry) => entry.path === "/v1/chat/completions");
        expect(sent).toHaveLength(1);
        expect(JSON.stringify(sent[0]?.body.messages)).toContain("Good morning");
        await page.screenshot({ path: join(session.shots, "fallback-answered.png"), fullPage: true });

        // Opened again, the form never shows the switch its script hides, not even at first.
        await page.evaluate(() => {
          const seen = { legacySwitch: false };
          Object.assign(window, { formSeen: seen });
          new MutationObserver(() => {
            if (document.querySelector('[name="thinkingMode"]')) seen.legacySwitch = true;
          }).observe(document.body, { childList: true, subtree: true });
        });
        await page.click('nav [data-section="overview"]');
        await page.click('nav [data-section="translate"]');
        await form.locator('input[name="apiKey"]').waitFor({ timeout: stepLimitMs });
        await form.locator(':text-is("Thinking")').waitFor({ timeout: stepLimitMs });
        expect(
          await page.evaluate(() => (window as unknown as { formSeen: { legacySwitch: boolean } }).formSeen),
        ).toEqual({ legacySwitch: false });

        // Saved again without its model, the form says the model is required, and the
        // thinking choice says once why it waits; a model typed in clears the message.
        await form.locator('input[name="model"]').fill("");
        await form.locator('button[type="submit"]').click();
        const modelRequired = form.locator('[role="alert"]:text-is("Model: required")');
        await modelRequired.waitFor({ timeout: stepLimitMs });
        const reasonShown = (reason: string) => form.locator(`:text-is("${reason}")`).count();
        await expect.poll(() => reasonShown("Select or enter a model first."), { timeout: stepLimitMs }).toBe(1);
        expect(await form.locator('select[name="thinking"] option:checked').textContent()).toBe("");
        const note = form.locator('[data-field="settings-note"]');
        expect(await note.textContent()).toBe("These settings could not be saved.");
        await storeSetting(page, "app.language", "ja");
        await expect
          .poll(() => reasonShown("先にモデルを選択または入力してください。"), { timeout: stepLimitMs })
          .toBe(1);
        // What the save found is said again in the new language: the same field, the same refusal.
        await expect
          .poll(() => form.locator('[role="alert"]:text-is("モデル: 必須")').count(), { timeout: stepLimitMs })
          .toBe(1);
        expect(await modelRequired.count()).toBe(0);
        expect(await note.textContent()).toBe("設定を保存できませんでした。");
        // The services to choose from are named in the new language too, the one set up in English as well.
        const serviceNames = () =>
          page.locator('select[name="service"] option').evaluateAll((options) => options.map((o) => o.textContent));
        await expect.poll(serviceNames, { timeout: stepLimitMs }).toContain("LLM 翻訳");
        expect(await serviceNames()).not.toContain("LLM translator");
        await form.locator('select[name="thinking"]').scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(session.shots, "thinking-waits-ja.png") });
        await storeSetting(page, "app.language", "system");
        await modelRequired.waitFor({ timeout: stepLimitMs });
        await form.locator('input[name="model"]').fill("fake-model");
        await expect.poll(() => modelRequired.count(), { timeout: stepLimitMs }).toBe(0);
        await form.locator('button[type="submit"]').click();
        await page.waitForSelector('[data-field="settings-note"]:text("Saved.")', { timeout: stepLimitMs });
      }),
    testLimitMs,
  );

  it(
    "routes a text typed in the translation panel over the user's set, and says so when the set's strategy is unknown",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        // The panel opens from a history card of the run above.
        await page.click('nav [data-section="history"]');
        const rows = page.locator("[data-history-card]");
        await expect.poll(() => rows.count(), { timeout: stepLimitMs }).toBeGreaterThan(0);
        await rows.first().locator('[data-action="open-history"]').click();
        const detail = page.locator("[data-history-detail]");
        await detail.waitFor({ timeout: stepLimitMs });
        await detail.locator('[data-action="show-in-panel"]').click();
        const panel = await programPage(program, "/translation");
        panel.setDefaultTimeout(stepLimitMs);

        // Google, then the loopback model: Google fails at the proxy, the model answers, Bing is never asked.
        const tunnelsBefore = proxy.tunnels.length;
        const askedBefore = fake.received.length;
        await panel.locator('textarea[name="text"]').fill("See you tomorrow");
        await panel.locator('select[name="target"]').selectOption("fr");
        await panel.click('button[data-action="translate"]');
        const model = panel.locator('[data-source-view="LLM translator"] output[data-field="live-result"]');
        await panel.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
          { timeout: stepLimitMs },
        );
        expect(await model.textContent()).toBe(fakeTranslationParts.join(""));
        expect(
          await panel
            .locator('[data-source-view="Google Translate"] output[data-field="live-result"]')
            .getAttribute("data-status"),
        ).toBe("error");
        expect(await panel.locator('[data-source-view="Bing Translator"]').count()).toBe(0);
        const tunnels = proxy.tunnels.slice(tunnelsBefore);
        expect(tunnels.some((host) => host.startsWith("translate.googleapis.com"))).toBe(true);
        expect(tunnels.some((host) => host.includes("bing.com"))).toBe(false);
        expect(fake.received.slice(askedBefore).filter((entry) => entry.path === "/v1/chat/completions")).toHaveLength(
          1,
        );
        await panel.screenshot({ path: join(shots, "panel-fallback.png"), fullPage: true });

        // A strategy this version does not know: the run is refused in the user's words, nothing is asked.
        await storeSetting(page, "translation.defaultSet", {
          capability: "translation",
          strategy: "sequential",
          members: [{ capabilityInstanceRefKey: loopbackTranslatorRef, enabled: true, displayMode: "expanded" }],
        });
        const askedAfter = fake.received.length;
        await panel.locator('textarea[name="text"]').fill("Good night");
        await panel.click('button[data-action="translate"]');
        await expect
          .poll(() => panel.locator('[data-field="live-failure"]').textContent(), { timeout: stepLimitMs })
          .toBe(
            "The translation could not run: The default services are set to run in a way this version does not know. They can run all at once or one after another.",
          );
        expect(fake.received.length).toBe(askedAfter);
        await panel.screenshot({ path: join(shots, "panel-unknown-strategy.png"), fullPage: true });
      }),
    testLimitMs,
  );
});
