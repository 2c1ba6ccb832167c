// The history road in the real program: three translations through the
// Translate section with the loopback model service, then the History page
// (newest first, search, delete checked in the database file with the
// sqlite3 program), the Statistics chart, and the whole main window in Chinese.
import { execFileSync } from "node:child_process";
import { readFile, readdir } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { en } from "../../src/core/i18n/en";
import { builtinExtensionId } from "../../src/extensions/builtin/registry";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  findDatabase,
  pickLoopbackTranslator,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

function sqlite(file: string, query: string): string {
  return execFileSync("sqlite3", [file, query], { encoding: "utf8" }).trim();
}

const texts = ["Hello world!", "Good morning", "See you tomorrow"];

// The app's own English texts that must not remain once the window speaks Chinese
// (its name and one-word technical values excepted).
const englishTexts = Object.entries(en)
  .filter(
    ([key, text]) =>
      !["app.name", "applicationMenu.application"].includes(key) &&
      text !== en["app.name"] &&
      /[a-z]{3}/.test(text) &&
      !text.includes("{"),
  )
  .map(([, text]) => text);

// The built-in services, by the folder of their manifest.
async function builtinServiceIds(): Promise<string[]> {
  const root = join(import.meta.dirname, "../../src/extensions/builtin");
  const ids: string[] = [];
  for (const entry of await readdir(root, { withFileTypes: true })) {
    if (!entry.isDirectory()) continue;
    const manifest = await readFile(join(root, entry.name, "manifest.json"), "utf8").catch(() => undefined);
    if (manifest) ids.push(builtinExtensionId((JSON.parse(manifest) as { id: string }).id));
  }
  return ids.sort();
}

// The built-ins' own texts that they carry in Chinese: once the window speaks
// Chinese, a form must not show them in English (a running instance keeps the
// tables it started with unless it starts again).
async function builtinTextsWithChinese(): Promise<string[]> {
  const root = join(import.meta.dirname, "../../src/extensions/builtin");
  const texts: string[] = [];
  for (const entry of await readdir(root, { withFileTypes: true })) {
    if (!entry.isDirectory()) continue;
    const read = async (name: string) =>
      JSON.parse(await readFile(join(root, entry.name, "locales", name), "utf8").catch(() => "{}")) as Record<
        string,
        string
      >;
    const [english, chinese] = await Promise.all([read("en.json"), read("zh-Hans.json")]);
    for (const [key, text] of Object.entries(english)) {
      if (chinese[key] && chinese[key] !== text && /[a-z]{3}/.test(text) && !text.includes("{")) texts.push(text);
    }
  }
  return texts;
}

describe.skipIf(!canRunProgram)("History and Statistics in the real program", () => {
  const session = useProgramWithFakeModel("velquist-history-");

  it(
    "shows a settings form for every built-in service, the API base editable only where the preset has none of its own",
    () =>
      session.drive(async (page) => {
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await page.click('nav [data-section="translate"]');
        const triggers = page.locator("button[data-service]");
        const expected = await builtinServiceIds();
        await expect
          .poll(
            async () =>
              (await triggers.evaluateAll((all) => all.map((b) => b.getAttribute("data-service") ?? ""))).sort(),
            { timeout: stepLimitMs },
          )
          .toEqual(expected);
        // Every service's form opens with its fields, or says it has none.
        for (const id of expected) {
          const trigger = page.locator(`button[data-service="${id}"]`);
          if ((await trigger.getAttribute("data-state")) !== "open") await trigger.click();
          const form = page.locator(`form[data-service-form="${id}"]`);
          await form.waitFor({ timeout: stepLimitMs });
          const fields = await form.locator("input, select, [data-code-editor], button[role='switch']").count();
          const none = await form.locator("p").count();
          expect(fields + none, id).toBeGreaterThan(0);
        }
        await page.screenshot({ path: join(session.shots, "settings-forms.png"), fullPage: true });

        // A preset with its own endpoint shows it fixed; the compatible one takes the user's.
        const llm = page.locator('form[aria-label="LLM translator settings"]');
        const apiBase = llm.locator('input[name="apiBase"]');
        await llm.locator('select[name="provider"]').selectOption("openai");
        await expect.poll(() => apiBase.isDisabled(), { timeout: stepLimitMs }).toBe(true);
        await expect.poll(() => apiBase.inputValue(), { timeout: stepLimitMs }).toBe("https://api.openai.com/v1");
        await llm.locator('[data-field="fixed-endpoint"]').first().waitFor({ timeout: stepLimitMs });
        await apiBase.scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(session.shots, "settings-fixed-endpoint.png"), fullPage: true });
        await llm.locator('select[name="provider"]').selectOption("openai-compatible");
        await expect.poll(() => apiBase.isDisabled(), { timeout: stepLimitMs }).toBe(false);
        await apiBase.fill("http://127.0.0.1:9/v1");
        expect(await apiBase.inputValue()).toBe("http://127.0.0.1:9/v1");
        // Close them again, as the road below expects only the LLM translator open.
        for (const id of expected) {
          const trigger = page.locator(`button[data-service="${id}"]`);
          const isLlm = id === builtinExtensionId("ai-translator");
          if (((await trigger.getAttribute("data-state")) === "open") !== isLlm) await trigger.click();
        }
        await page.click('nav [data-section="overview"]');
      }),
    testLimitMs,
  );

  it(
    "lists translations newest first, finds and deletes one, charts them, and speaks Chinese",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        await page.locator('select[name="target"]').selectOption("fr");

        for (const text of texts) {
          await page.locator('textarea[name="text"]').fill(text);
          await page.click('button[data-action="translate"]');
          await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: stepLimitMs });
          // Each card gets its own second, so "newest first" is a real order.
          await page.waitForTimeout(1100);
        }
        await page.screenshot({ path: join(shots, "translate.png"), fullPage: true });

        const database = await findDatabase(join(program.temp, "local"));
        expect(database, "the client database file").toBeDefined();
        await expect
          .poll(() => Number(sqlite(database!, "SELECT COUNT(*) FROM translation_history_queries")), {
            timeout: stepLimitMs,
          })
          .toBe(3);

        await page.click('nav [data-section="history"]');
        const rows = page.locator("[data-history-card]");
        await expect.poll(() => rows.count(), { timeout: stepLimitMs }).toBe(3);
        expect(await page.locator('[data-field="history-source"]').allTextContents()).toEqual([...texts].reverse());
        expect(await page.locator('[data-field="history-result"]').first().textContent()).toBe("Bonjour le monde !");
        await page.screenshot({ path: join(shots, "history.png"), fullPage: true });

        // Open one: its stored result, and it can go to the vocabulary library.
        await rows.first().locator('[data-action="open-history"]').click();
        const detail = page.locator("[data-history-detail]");
        await detail.waitFor({ timeout: stepLimitMs });
        expect(await detail.locator('[data-field="history-detail-result"]').textContent()).toBe("Bonjour le monde !");
        await detail.locator('[data-action="add-to-library"]').click();
        await expect
          .poll(
            () => Number(sqlite(database!, "SELECT COUNT(*) FROM library_entries WHERE text = 'See you tomorrow'")),
            { timeout: stepLimitMs },
          )
          .toBe(1);
        await page.screenshot({ path: join(shots, "history-detail.png"), fullPage: true });
        await page.keyboard.press("Escape");
        await detail.waitFor({ state: "detached", timeout: stepLimitMs });

        // The vocabulary library lists what was kept.
        await page.click('nav [data-section="library"]');
        await expect.poll(() => page.locator("[data-library-entry]").count(), { timeout: stepLimitMs }).toBe(1);
        expect(await page.locator('[data-field="library-text"]').textContent()).toBe("See you tomorrow");
        expect(await page.locator('[data-field="library-result"]').textContent()).toBe("Bonjour le monde !");
        await page.screenshot({ path: join(shots, "library.png"), fullPage: true });
        await page.click('nav [data-section="history"]');

        await page.locator('input[name="historySearch"]').fill("morning");
        await expect.poll(() => rows.count(), { timeout: stepLimitMs }).toBe(1);
        expect(await page.locator('[data-field="history-source"]').textContent()).toBe("Good morning");
        await page.screenshot({ path: join(shots, "history-search.png"), fullPage: true });

        await rows.first().locator('[data-action="delete-history"]').click();
        await expect.poll(() => rows.count(), { timeout: stepLimitMs }).toBe(0);
        expect(
          Number(sqlite(database!, "SELECT COUNT(*) FROM text_sources WHERE normalized_text = 'Good morning'")),
        ).toBe(0);
        expect(Number(sqlite(database!, "SELECT COUNT(*) FROM processing_results"))).toBe(2);
        await page.locator('input[name="historySearch"]').fill("");
        await expect.poll(() => rows.count(), { timeout: stepLimitMs }).toBe(2);

        await page.click('nav [data-section="statistics"]');
        await page.locator('[data-chart="trend"] .recharts-bar-rectangle').first().waitFor({ timeout: stepLimitMs });
        expect(await page.locator('[data-field="statistics-count"]').textContent()).toBe("3");
        await page.screenshot({ path: join(shots, "statistics.png"), fullPage: true });
        // The chosen range stands out from the other, in the dark theme too.
        const rangeLook = (range: string) =>
          page.locator(`[data-range="${range}"]`).evaluate((element) => getComputedStyle(element).color);
        await storeSetting(page, "app.themeMode", "dark");
        // The dark theme's light ink is drawn.
        await expect.poll(() => rangeLook("30"), { timeout: stepLimitMs }).toBe("rgb(226, 232, 240)");
        await page.click('[data-range="30"]');
        await expect.poll(() => page.locator('[data-range="30"]').getAttribute("data-state")).toBe("active");
        expect(await rangeLook("30")).not.toBe(await rangeLook("7"));
        await page.screenshot({ path: join(shots, "statistics-dark.png"), fullPage: true });
        await storeSetting(page, "app.themeMode", "light");

        // Chinese: every text of the app's own in each section changes.
        await page.click('nav [data-section="settings"]');
        await page.locator('select[name="uiLanguage"]').selectOption("zh-Hans");
        await page.waitForSelector('nav [data-section="history"]:has-text("历史记录")', { timeout: stepLimitMs });
        const shownInEnglish = [...englishTexts, ...(await builtinTextsWithChinese())];
        const llmCapabilityName = (
          JSON.parse(
            await readFile(
              join(import.meta.dirname, "../../src/extensions/builtin/ai-translator/locales/en.json"),
              "utf8",
            ),
          ) as Record<string, string>
        )["capability.translate"];
        for (const section of [
          "overview",
          "translate",
          "history",
          "library",
          "workflows",
          "extensions",
          "statistics",
          "settings",
        ]) {
          await page.click(`nav [data-section="${section}"]`);
          // The section's own chunk may still be on its way: its heading says it is drawn.
          await page.locator("main h1").first().waitFor({ timeout: stepLimitMs });
          // Every visible text node and placeholder, whole; the built-ins start
          // again in the new language, so what is left may take a moment to go.
          const englishLeft = async () => {
            const shown = await page.evaluate(() => {
              const found: string[] = [];
              const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
              for (let node = walker.nextNode(); node; node = walker.nextNode()) {
                const parent = node.parentElement;
                if (!parent || parent.closest("option, script, style") || parent.offsetParent === null) continue;
                const text = node.textContent?.trim();
                if (text) found.push(text);
              }
              for (const element of document.querySelectorAll<HTMLElement>("[placeholder], option:checked")) {
                found.push(
                  element instanceof HTMLOptionElement
                    ? element.text.trim()
                    : (element.getAttribute("placeholder") ?? ""),
                );
              }
              return found;
            });
            // History keeps the service and capability names a record was written with: that is data, not the window's text.
            const stored: string[] =
              section === "history" || section === "statistics" ? [en["services.llm.title"], llmCapabilityName] : [];
            return shownInEnglish.filter(
              (text) =>
                !stored.includes(text) && shown.some((item) => item === text || item.split(" · ").includes(text)),
            );
          };
          await expect.poll(englishLeft, { timeout: stepLimitMs, message: section }).toEqual([]);
          await page.screenshot({ path: join(shots, `zh-${section}.png`), fullPage: true });
        }
        expect(Number(sqlite(database!, "SELECT COUNT(*) FROM runtime_runs WHERE state = 'settled'"))).toBe(3);
      }),
    testLimitMs,
  );
});

describe.skipIf(!canRunProgram)("Keeping no translation history in the real program", () => {
  const session = useProgramWithFakeModel("velquist-history-none-");

  it(
    "keeps nothing of a translation made while the history keeps none, and keeps the next once it keeps every one",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const keep = async (policy: string) => {
          await page.click('nav [data-section="settings"]');
          const retention = page.locator('select[name="historyRetention"]');
          await retention.selectOption(policy);
          await expect.poll(() => retention.inputValue(), { timeout: stepLimitMs }).toBe(policy);
          if (policy === "none") {
            await retention.scrollIntoViewIfNeeded();
            await page.screenshot({ path: join(shots, "settings-keep-none.png") });
          }
          await page.click('nav [data-section="translate"]');
        };
        const translate = async (text: string) => {
          await page.locator('select[name="target"]').selectOption("fr");
          await page.locator('textarea[name="text"]').fill(text);
          await page.click('button[data-action="translate"]');
          await page.waitForSelector(`output[data-field="translation"][data-status="done"]`, { timeout: stepLimitMs });
          await expect
            .poll(() => fake.received.some((request) => JSON.stringify(request.body).includes(text)), {
              timeout: stepLimitMs,
            })
            .toBe(true);
        };

        await keep("none");
        await translate("Hello world!");
        await keep("unlimited");
        await translate("Good morning");

        // The second translation's record comes after the first's would have.
        const database = await findDatabase(join(program.temp, "local"));
        expect(database, "the client database file").toBeDefined();
        const resultsOf = (text: string) =>
          Number(
            sqlite(
              database!,
              `SELECT COUNT(*) FROM processing_results r JOIN text_sources s ON s.id = r.source_id WHERE s.text = '${text}'`,
            ),
          );
        await expect.poll(() => resultsOf("Good morning"), { timeout: stepLimitMs }).toBe(1);
        expect(resultsOf("Hello world!")).toBe(0);
        expect(Number(sqlite(database!, "SELECT COUNT(*) FROM translation_history_queries"))).toBe(1);

        await page.click('nav [data-section="history"]');
        const rows = page.locator("[data-history-card]");
        await expect.poll(() => rows.count(), { timeout: stepLimitMs }).toBe(1);
        expect(await page.locator('[data-field="history-source"]').allTextContents()).toEqual(["Good morning"]);
        await page.screenshot({ path: join(shots, "history-after-none.png"), fullPage: true });

        // A text with a word longer than the dialog is wide: the opened entry's title wraps
        // and its close button stays inside the dialog.
        const longWord = "Pneumonoultramicroscopicsilicovolcanoconiosis".repeat(3);
        await page.click('nav [data-section="translate"]');
        await translate(`${longWord} again`);
        await page.click('nav [data-section="history"]');
        await expect.poll(() => rows.count(), { timeout: stepLimitMs }).toBe(2);
        await rows.first().locator('[data-action="open-history"]').click();
        const detail = page.locator("[data-history-detail]");
        await detail.waitFor({ timeout: stepLimitMs });
        const fits = await detail.evaluate((dialog) => {
          const box = dialog.getBoundingClientRect();
          const close = dialog.querySelector("button[aria-label]")!.getBoundingClientRect();
          return { overflow: dialog.scrollWidth - dialog.clientWidth, closeInside: close.right <= box.right };
        });
        await page.screenshot({ path: join(shots, "history-long-word.png"), fullPage: true });
        expect(fits).toEqual({ overflow: 0, closeInside: true });
        await page.keyboard.press("Escape");
        await detail.waitFor({ state: "detached", timeout: stepLimitMs });
      }),
    testLimitMs,
  );
});
