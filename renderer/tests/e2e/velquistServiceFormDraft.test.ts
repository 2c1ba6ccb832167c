// Setting up the LLM translator in the real program as a new user does: the
// person types the address, key and model, goes to another page before
// pressing Save, and comes back: what was typed is still there, the form says
// it is not saved yet, and Save stands at the form's end on the screen. Saved,
// the settings stay and the note goes.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import { person } from "./person";
import { canRunProgram, connectDesktopControl, useProgramWithFakeModel } from "./velquistProgram";

describe.skipIf(!canRunProgram)("a service's settings form in the real program", () => {
  const session = useProgramWithFakeModel("velquist-service-draft-", { desktopControl: true });

  it(
    "keeps what was typed when the page is left, and shows Save where the form ends",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        const desktop = await connectDesktopControl(program);
        const hand = person(desktop);
        await hand.click(page.locator('nav [data-section="translate"]'));
        const form = page.locator('form[aria-label="LLM translator settings"]');
        await form.waitFor({ timeout: stepLimitMs });
        await form.locator('select[name="provider"]').selectOption("openai-compatible");
        // An address that is not a whole one is refused in the page's own words, not the
        // browser's, and nothing is saved; the person clears it and goes on.
        const address = form.locator('input[name="apiBase"]');
        await address.scrollIntoViewIfNeeded();
        await hand.click(address);
        await hand.type("not an address");
        await hand.click(form.locator('button[type="submit"]'));
        await expect
          .poll(() => address.evaluate((input: HTMLInputElement) => input.validationMessage), { timeout: stepLimitMs })
          .toBe("Enter a whole address, such as https://example.com/v1.");
        expect(await form.locator('[data-field="settings-note"]').count()).toBe(0);
        await page.screenshot({ path: join(shots, "service-form-refused-address.png") });
        await hand.click(address);
        await desktop.call("keys", { keys: "Ctrl+A" });
        await desktop.call("keys", { keys: "Backspace" });
        const typed = { apiBase: fake.baseUrl, apiKey: "sk-test-key", model: "fake-model" };
        for (const [name, text] of Object.entries(typed)) {
          const field = form.locator(`input[name="${name}"]`);
          await field.scrollIntoViewIfNeeded();
          await hand.click(field);
          await hand.type(text);
        }
        // Save is on the screen at the form's end, not below the fold.
        const save = form.locator('button[type="submit"]');
        const height = await page.evaluate(() => window.innerHeight);
        const box = (await save.boundingBox())!;
        expect(box.y + box.height, `Save at ${JSON.stringify(box)} in a page ${height} high`).toBeLessThanOrEqual(
          height,
        );
        expect(box.y).toBeGreaterThanOrEqual(0);
        await page.screenshot({ path: join(shots, "service-form-typed.png") });

        // Away before Save, and back.
        await hand.click(page.locator('nav [data-section="overview"]'));
        await page.waitForSelector('nav [data-section="overview"][aria-current="page"]', {
          timeout: stepLimitMs,
        });
        await hand.click(page.locator('nav [data-section="translate"]'));
        await form.waitFor({ timeout: stepLimitMs });
        for (const [name, text] of Object.entries(typed))
          expect(await form.locator(`input[name="${name}"]`).inputValue(), name).toBe(text);
        const unsaved = form.locator('[data-field="settings-unsaved"]');
        expect(await unsaved.textContent()).toBe("Not saved yet: press Save to keep these settings.");
        await form.locator('input[name="model"]').scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(shots, "service-form-back.png") });

        await hand.click(save);
        await page.waitForSelector('[data-field="settings-note"]:text("Saved.")', { timeout: stepLimitMs });
        expect(await unsaved.count()).toBe(0);
        await page.screenshot({ path: join(shots, "service-form-saved.png") });
      }),
    testLimitMs,
  );
});
