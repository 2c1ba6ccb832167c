// An installed extension's own words in the interface language, in the real
// program: a person installs a small translator whose name, settings labels,
// placeholder and choices come from its package's locales/, opens its settings
// form and reads them in English, picks Japanese in Settings and reads them
// again: the package's Japanese where it has them, its English where not.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import { zipArchive } from "./packageFiles";
import { person } from "./person";
import { canRunProgram, connectDesktopControl, useProgramWithFakeModel } from "./velquistProgram";

const extensionId = "extension:community/acme-tools.glossary";

function glossaryPackage(): Buffer {
  const manifest = {
    id: "glossary",
    manifestVersion: 1,
    name: "%name%",
    description: "%description%",
    version: "1.0.0",
    author: "Acme Tools <dev@acme.example>",
    main: "main.js",
    permissions: [],
    service: {
      preferences: {
        terms: {
          schema: { type: "string", title: "%field.terms%", default: "" },
          control: { widget: "text", placeholder: "%field.terms.placeholder%" },
        },
        style: {
          schema: { type: "string", title: "%field.style%", default: "formal" },
          control: {
            widget: "select",
            options: [
              { value: "formal", label: "%style.formal%" },
              { value: "casual", label: "%style.casual%" },
            ],
          },
        },
      },
    },
    capabilities: [{ id: "translate", label: "%capability%", kind: "translation", input: "text", output: "text" }],
  };
  const script = `
defineExtension(__velquistManifest, {
  capabilities: {
    translate: async function (ctx) {
      return getTranslationInput(ctx.input, capabilityConfigOf(ctx)).text;
    },
  },
});
`;
  const english = {
    name: "Glossary Translator",
    description: "Keeps your terms",
    "field.terms": "Terms",
    "field.terms.placeholder": "One term a line",
    "field.style": "Style",
    "style.formal": "Formal",
    "style.casual": "Casual",
    capability: "Glossary translation",
  };
  const japanese = {
    name: "用語集翻訳",
    description: "用語を守ります",
    "field.terms": "用語",
    "field.style": "文体",
    "style.formal": "丁寧",
  };
  return zipArchive([
    { name: "manifest.json", content: JSON.stringify(manifest) },
    { name: "main.js", content: script },
    { name: "locales/en.json", content: JSON.stringify(english), stored: true },
    { name: "locales/ja.json", content: JSON.stringify(japanese), stored: true },
  ]);
}

// What the form says: each field's label, the terms' placeholder and the style's choices.
async function formTexts(form: Locator) {
  return {
    labels: await form
      .locator("label")
      .evaluateAll((labels) => labels.map((label) => label.childNodes[0]?.textContent ?? "")),
    placeholder: await form.locator('input[name="terms"]').getAttribute("placeholder"),
    choices: await form
      .locator('select[name="style"]')
      .evaluate((select: HTMLSelectElement) => Array.from(select.options, (option) => option.text)),
  };
}

describe.skipIf(!canRunProgram)("an installed extension's texts in the interface language", () => {
  const session = useProgramWithFakeModel("velquist-installed-texts-", { desktopControl: true });

  it(
    "shows its settings form from its package's tables, and again in Japanese after a switch in Settings",
    () =>
      session.drive(async (page: Page) => {
        const { program, shots } = session;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        const desktop = await connectDesktopControl(program);
        const hand = person(desktop);

        // Installed as a person does, from the Extensions page.
        const file = join(shots, "glossary-1.0.0.velqext");
        await writeFile(file, glossaryPackage());
        await hand.click(page.locator('nav [data-section="extensions"]'));
        await desktop.call("file_dialog.answer", { paths: [file] });
        await hand.click(page.locator('[data-action="install-from-file"]'));
        await hand.click(page.locator('[data-action="confirm-install"]'));
        await expect
          .poll(() => page.locator('[data-field="extensions-notice"]').textContent(), { timeout: stepLimitMs })
          .toBe("Glossary Translator is installed.");
        const row = page.locator(`[data-extension-id="${extensionId}"] [data-field="extension-name"]`);
        expect(await row.textContent()).toBe("Glossary Translator");

        // Its form among the services, opened by its name.
        const openForm = async () => {
          await hand.click(page.locator('nav [data-section="translate"]'));
          const heading = page.locator(`[data-service="${extensionId}"]`);
          // Below the LLM translator's form: scrolled to, as a person does.
          await heading.waitFor({ timeout: stepLimitMs });
          await heading.scrollIntoViewIfNeeded();
          await hand.click(heading);
          const form = page.locator(`form[data-service-form="${extensionId}"]`);
          await form.locator('select[name="style"]').waitFor({ timeout: stepLimitMs });
          await form.scrollIntoViewIfNeeded();
          return { heading, form };
        };
        const english = await openForm();
        expect((await english.heading.textContent())?.trim()).toBe("Glossary Translator");
        expect(await english.form.getAttribute("aria-label")).toBe("Glossary Translator settings");
        expect(await formTexts(english.form)).toEqual({
          labels: ["Terms", "Style"],
          placeholder: "One term a line",
          choices: ["Formal", "Casual"],
        });
        await page.screenshot({ path: join(shots, "installed-form-en.png") });

        // Japanese, picked in Settings.
        await hand.click(page.locator('nav [data-section="settings"]'));
        const language = page.locator('select[name="uiLanguage"]');
        await language.scrollIntoViewIfNeeded();
        await hand.click(language);
        await language.selectOption("ja");
        await expect
          .poll(() => page.locator('nav [data-section="extensions"]').textContent(), { timeout: stepLimitMs })
          .not.toContain("Extensions");
        const japanese = await openForm();
        // The package's Japanese, its English where it has none.
        const wanted = {
          labels: ["用語", "文体"],
          placeholder: "One term a line",
          choices: ["丁寧", "Casual"],
        };
        await expect.poll(() => formTexts(japanese.form), { timeout: stepLimitMs }).toEqual(wanted);
        expect((await japanese.heading.textContent())?.trim()).toBe("用語集翻訳");
        expect(await japanese.form.getAttribute("aria-label")).toMatch(/^用語集翻訳 /);
        await page.screenshot({ path: join(shots, "installed-form-ja.png") });
        await hand.click(page.locator('nav [data-section="extensions"]'));
        await expect.poll(() => row.textContent(), { timeout: stepLimitMs }).toBe("用語集翻訳");
      }),
    testLimitMs,
  );
});
