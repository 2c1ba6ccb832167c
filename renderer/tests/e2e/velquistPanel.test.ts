// The translation panel in the real program: a history card restored into it
// from the main window, then a translation typed into the panel itself, run by
// the main window with the loopback model service and streamed back, and kept
// in the history like any other; translated again for another language.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  findDatabase,
  programPage,
  loopbackTranslatorRef,
  pickLoopbackTranslator,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

const count = (file: string, query: string) =>
  Number(execFileSync("sqlite3", [file, query], { encoding: "utf8" }).trim());

describe.skipIf(!canRunProgram)("Translation panel of the real program", () => {
  const session = useProgramWithFakeModel("velquist-panel-");

  it(
    "shows a restored history card, and runs its own translation through the main window",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        await page.locator('select[name="target"]').selectOption("fr");
        await page.locator('textarea[name="text"]').fill("Good morning");
        await page.click('button[data-action="translate"]');
        await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: stepLimitMs });
        const database = await findDatabase(join(program.temp, "local"));
        expect(database, "the client database file").toBeDefined();
        await expect
          .poll(() => count(database!, "SELECT COUNT(*) FROM translation_history_queries"), { timeout: stepLimitMs })
          .toBe(1);

        // Restore: the card goes from the History page into the panel, which opens for it.
        await page.click('nav [data-section="history"]');
        const rows = page.locator("[data-history-card]");
        await expect.poll(() => rows.count(), { timeout: stepLimitMs }).toBe(1);
        await rows.first().locator('[data-action="open-history"]').click();
        const detail = page.locator("[data-history-detail]");
        await detail.waitFor({ timeout: stepLimitMs });
        await page.screenshot({ path: join(shots, "history-detail.png"), fullPage: true });
        await detail.locator('[data-action="show-in-panel"]').click();
        const panel = await programPage(program, "/translation");
        panel.setDefaultTimeout(stepLimitMs);
        await panel.waitForSelector('[data-field="panel-source"]:text("Good morning")', { timeout: stepLimitMs });
        expect(await panel.locator('[data-field="panel-result"]').allTextContents()).toContain("Bonjour le monde !");
        await panel.screenshot({ path: join(shots, "panel-restored.png"), fullPage: true });

        // The panel's own run: typed there, run by the main window, streamed back.
        await panel.locator('textarea[name="text"]').fill("See you tomorrow");
        await panel.locator('select[name="target"]').selectOption("fr");
        await panel.click('button[data-action="translate"]');
        const llm = panel.locator('[data-source-view="LLM translator"] output[data-field="live-result"]');
        await panel.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
          { timeout: stepLimitMs },
        );
        expect(await llm.textContent()).toBe("Bonjour le monde !");
        await panel.screenshot({ path: join(shots, "panel-live.png"), fullPage: true });
        expect(
          fake.received.some((request) => JSON.stringify(request.body).includes("See you tomorrow")),
          "the model service was asked for the panel's text",
        ).toBe(true);

        // The main window kept it: a second card, in the database and on its History page.
        await expect
          .poll(() => count(database!, "SELECT COUNT(*) FROM translation_history_queries"), { timeout: stepLimitMs })
          .toBe(2);
        await page.keyboard.press("Escape");
        await expect.poll(() => rows.count(), { timeout: stepLimitMs }).toBe(2);
        // Cards are ordered by their second, then by id: two made in one second may come either way.
        await expect
          .poll(() => page.locator('[data-field="history-source"]').allTextContents(), { timeout: stepLimitMs })
          .toEqual(expect.arrayContaining(["See you tomorrow", "Good morning"]));

        // A retry of the one source asks the model again and shows its new text; closing empties the card.
        const asked = fake.received.length;
        await panel.click('[data-source-view="LLM translator"] [data-action="retry-source"]');
        await expect.poll(() => fake.received.length, { timeout: stepLimitMs }).toBeGreaterThan(asked);
        expect(JSON.stringify(fake.received.at(-1)!.body), "the retry asks for the same text").toContain(
          "See you tomorrow",
        );
        await panel.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
          { timeout: stepLimitMs },
        );
        expect(await llm.textContent()).toBe("Bonjour le monde !");
        await panel.screenshot({ path: join(shots, "panel-retried.png"), fullPage: true });

        // Translate again with another target: the shown text runs once more, for German.
        const beforeRerun = fake.received.length;
        await panel.locator('select[name="target"]').selectOption("de");
        await panel.click('button[data-action="translate"]');
        await expect.poll(() => fake.received.length, { timeout: stepLimitMs }).toBeGreaterThan(beforeRerun);
        const rerun = JSON.stringify(fake.received.at(-1)!.body);
        expect(rerun, "the rerun asks for the shown text").toContain("See you tomorrow");
        expect(rerun, "the rerun asks for German").toMatch(/\bde\b|German/);
        await panel.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
          { timeout: stepLimitMs },
        );
        expect(await panel.locator('textarea[name="text"]').inputValue()).toBe("See you tomorrow");
        await panel.click('[data-action="close-presentation"]');
        await expect.poll(() => panel.locator("[data-source-view]").count(), { timeout: stepLimitMs }).toBe(0);

        // The panel's settings button opens the translation settings in the main window.
        await panel.click('[data-action="settings"]');
        await page.waitForSelector('[data-subsection="translation-defaults"] select[name="defaultTargetLang"]', {
          timeout: stepLimitMs,
        });
        await expect
          .poll(
            () =>
              page.evaluate(() => {
                const card = document
                  .querySelector('[data-subsection="translation-defaults"]')!
                  .getBoundingClientRect();
                return card.top >= 0 && card.top < window.innerHeight;
              }),
            { timeout: stepLimitMs },
          )
          .toBe(true);
        await page.screenshot({ path: join(shots, "settings-from-panel.png") });
      }),
    testLimitMs,
  );

  it(
    "says why a run could not start in the person's language, not in the main window's words",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const panel = await programPage(program, "/translation");
        panel.setDefaultTimeout(stepLimitMs);
        await page.click('nav [data-section="settings"]');
        await page.locator('select[name="uiLanguage"]').selectOption("zh-Hans");
        await panel.waitForSelector('h1:text("翻译")', { timeout: stepLimitMs });

        // Every service of the default set turned off: the main window refuses the run.
        await storeSetting(page, "translation.defaultSet", {
          capability: "translation",
          strategy: "fallback",
          members: [{ capabilityInstanceRefKey: loopbackTranslatorRef, enabled: false, displayMode: "expanded" }],
        });
        // The panel comes up again for a card of the History page, as the person left it.
        await page.click('nav [data-section="history"]');
        await page.locator("[data-history-card]").first().locator('[data-action="open-history"]').click();
        await page.locator('[data-history-detail] [data-action="show-in-panel"]').click();
        await panel.waitForSelector('[data-field="panel-source"]', { timeout: stepLimitMs });
        const asked = fake.received.length;
        await panel.locator('textarea[name="text"]').fill("Good night");
        await panel.click('button[data-action="translate"]');
        const failure = panel.locator('[data-field="live-failure"]');
        await expect
          .poll(() => failure.textContent(), { timeout: stepLimitMs })
          .toBe("无法运行翻译：没有启用任何翻译服务，请在“翻译”页面中设置一个");
        expect(await failure.getAttribute("data-failure-kind")).toBe("no-services");
        expect(fake.received.length).toBe(asked);
        await panel.screenshot({ path: join(shots, "panel-no-service-zh-Hans.png"), fullPage: true });

        // In developer mode the main window's own words follow, for whoever reads the log.
        await storeSetting(page, "app.developerMode", true);
        await panel.click('button[data-action="translate"]');
        await panel
          .locator('[data-field="live-failure"] [data-field="failure-cause"]:text("no translation service is enabled")')
          .waitFor({ timeout: stepLimitMs });
        await panel.screenshot({ path: join(shots, "panel-no-service-developer.png"), fullPage: true });
      }),
    testLimitMs,
  );
});
