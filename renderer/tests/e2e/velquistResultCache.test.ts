// Answers reused from the history in the real program: with "Answer repeated
// texts from the history" on, a text translated once by the loopback model is
// answered from the history the next time. A new API key (a secret that, as
// the translator declares, does not change results) keeps that answer; a new
// model drops it and the model is asked again.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import { canRunProgram, pickLoopbackTranslator, useProgramWithFakeModel } from "./velquistProgram";

describe.skipIf(!canRunProgram)("answers reused from the history in the real program", () => {
  const session = useProgramWithFakeModel("velquist-result-cache-");

  it(
    "keeps a reused answer across a new API key and asks the model again for a new model",
    () =>
      session.drive(async (page) => {
        const { fake, shots } = session;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await page.click('nav [data-section="settings"]');
        await page.click('button[role="switch"]#reuseHistory');
        await page.waitForSelector('button[role="switch"]#reuseHistory[data-state="checked"]');
        await pickLoopbackTranslator(page, fake);
        const settings = page.locator('form[aria-label="LLM translator settings"]');
        const asked = () => fake.received.filter((request) => request.path === "/v1/chat/completions").length;
        const translate = async (p: Page) => {
          await p.locator('textarea[name="text"]').fill("Good morning");
          await p.click('button[data-action="translate"]');
          await p.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: stepLimitMs });
          expect((await p.locator('output[data-field="translation"]').textContent())?.trim()).toBe(
            "Bonjour le monde !",
          );
        };
        const save = async (field: string, value: string) => {
          await settings.locator(`input[name="${field}"]`).fill(value);
          await settings.locator('button[type="submit"]').click();
          await expect
            .poll(() => settings.locator('[data-field="settings-note"]').textContent(), { timeout: stepLimitMs })
            .toBe("Saved.");
        };

        await translate(page);
        expect(asked()).toBe(1);
        // The same text again: from the history.
        await translate(page);
        expect(asked()).toBe(1);

        // A new API key does not change what the model answers.
        await save("apiKey", "sk-another-key");
        await translate(page);
        expect(asked(), "a new key kept the reused answer").toBe(1);

        // A new model does: the model is asked again (with the key it accepts).
        await save("apiKey", "sk-test-key");
        await save("model", "fake-model-2");
        await translate(page);
        expect(asked(), "a new model dropped the reused answer").toBe(2);
        await page.screenshot({ path: join(shots, "asked-again.png"), fullPage: true });
      }),
    testLimitMs,
  );
});
