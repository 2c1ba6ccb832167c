// The translation road in the real program: the Translate section of the main
// window, the LLM translator configured through its settings form and pointed
// at a loopback OpenAI-compatible fake, the answer streamed into the page.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { refusedOrigin } from "../support/refusedOrigin";
import { badGatewayPage, fakeTranslationParts } from "./fakeOpenAi";
import { canRunProgram, pickLoopbackTranslator, storeSetting, useProgramWithFakeModel } from "./velquistProgram";
import { stepLimitMs, testLimitMs } from "./limits";

async function readAllText(dir: string): Promise<string> {
  const { readdir } = await import("node:fs/promises");
  let text = "";
  for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) text += await readAllText(path);
    else if (entry.name.endsWith(".log")) text += await readFile(path, "utf8");
  }
  return text;
}

describe.skipIf(!canRunProgram)("Translate section of the real program", () => {
  const session = useProgramWithFakeModel("velquist-translate-");

  it(
    "streams the LLM translation into the page; cut-off, cancelled and failed requests read clearly",
    () => session.drive(translateRoad),
    testLimitMs,
  );

  it(
    "detects the language of a text asked with Detect, and its history row names it",
    () =>
      session.drive(async (page) => {
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, session.fake);
        await page.locator('select[name="source"]').selectOption("auto");
        await page.locator('select[name="target"]').selectOption("en");
        await page.locator('textarea[name="text"]').fill("Bonjour tout le monde");
        await page.click('button[data-action="translate"]');
        await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: stepLimitMs });
        await page.click('nav [data-section="history"]');
        const row = page.locator("[data-history-card]").filter({ hasText: "Bonjour tout le monde" });
        await expect
          .poll(() => row.locator('[data-field="history-languages"]').textContent(), { timeout: stepLimitMs })
          .toMatch(/^French → English · /);
        await page.screenshot({ path: join(session.shots, "history-detected.png"), fullPage: true });
      }),
    testLimitMs,
  );

  async function saveSettings(values: { model?: string; apiBase?: string }): Promise<void> {
    const page = session.program.page;
    const settings = page.locator('form[aria-label="LLM translator settings"]');
    if (values.apiBase !== undefined) await settings.locator('input[name="apiBase"]').fill(values.apiBase);
    if (values.model !== undefined) await settings.locator('input[name="model"]').fill(values.model);
    await settings.locator('button[type="submit"]').click();
    await page.waitForSelector('[data-field="settings-note"]:text("Saved.")');
  }

  const saveModel = (model: string) => saveSettings({ model });

  async function translateRoad(page: Page): Promise<void> {
    await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
    // Configure the built-in LLM translator through its form.
    await pickLoopbackTranslator(page, session.fake);
    const settings = page.locator('form[aria-label="LLM translator settings"]');
    // Left unset, the thinking choice names what the service then does, not a blank.
    await expect
      .poll(() => settings.locator('select[name="thinking"] option:checked').textContent(), { timeout: stepLimitMs })
      .toBe("Unknown (use service default)");
    // The column cuts it short and the field is fixed, so the pointer shows it whole.
    expect(await settings.locator('select[name="thinking"]').getAttribute("title")).toBe(
      "Unknown (use service default)",
    );

    await page.locator('select[name="target"]').selectOption("fr");
    await page.locator('textarea[name="text"]').fill("Hello world!");
    const release = session.fake.holdNext();
    await page.click('button[data-action="translate"]');

    // The first half shows while the provider still holds the rest.
    const output = page.locator('output[data-field="translation"]');
    await expect.poll(() => output.textContent(), { timeout: stepLimitMs, interval: 20 }).toContain("Bonjour le");
    expect(await output.getAttribute("data-status")).toBe("loading");
    release();
    await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: stepLimitMs });
    expect((await output.textContent())?.trim()).toBe(fakeTranslationParts.join(""));
    await page.screenshot({ path: join(session.shots, "streamed.png"), fullPage: true });

    // What the provider got: the OpenAI chat shape, streamed, with the key as bearer.
    const sent = session.fake.received.find((entry) => entry.path === "/v1/chat/completions");
    expect(sent?.headers.authorization).toBe("Bearer sk-test-key");
    expect(sent?.body).toMatchObject({ model: "fake-model", stream: true });
    expect(JSON.stringify(sent?.body.messages)).toContain("Hello world!");

    // A refused key: a clear error line, and the page still translates afterwards.
    await settings.locator('input[name="model"]').fill("fail-401");
    await settings.locator('button[type="submit"]').click();
    await page.waitForSelector('[data-field="settings-note"]:text("Saved.")');
    await page.click('button[data-action="translate"]');
    const error = page.locator('[data-field="translation-error"]');
    await error.waitFor({ timeout: stepLimitMs });
    expect(await error.textContent()).toBe("The service refused the key (HTTP 401).");
    expect(await page.locator('[data-field="translation-error-next"]').textContent()).toBe(
      "Check the API key in the service's settings.",
    );
    // The message stands alone: no empty result box under it, as if a translation were to come.
    expect(await output.count()).toBe(0);
    await page.screenshot({ path: join(session.shots, "refused-key.png"), fullPage: true });

    await settings.locator('input[name="model"]').fill("fake-model");
    await settings.locator('button[type="submit"]').click();
    await page.waitForSelector('[data-field="settings-note"]:text("Saved.")');
    await page.click('button[data-action="translate"]');
    await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: stepLimitMs });
    expect((await output.textContent())?.trim()).toBe(fakeTranslationParts.join(""));
    expect(await error.count()).toBe(0);

    // A new request cancels the one still streaming; only the new answer shows.
    const releaseFirst = session.fake.holdNext();
    await page.locator('textarea[name="text"]').fill("Good morning");
    await page.click('button[data-action="translate"]');
    await expect.poll(() => output.textContent(), { timeout: stepLimitMs, interval: 20 }).toContain("Bonjour le");
    await page.locator('textarea[name="text"]').fill("Hello world!");
    await page.click('button[data-action="translate"]');
    await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: stepLimitMs });
    await expect.poll(() => session.fake.abandoned(), { timeout: stepLimitMs, interval: 20 }).toBeGreaterThanOrEqual(1);
    releaseFirst();
    expect((await output.textContent())?.trim()).toBe(fakeTranslationParts.join(""));
    expect(
      session.fake.received.filter((entry) => JSON.stringify(entry.body.messages ?? "").includes("Good morning")),
    ).toHaveLength(1);

    // A provider answering something that is no event stream: a clear error, the page stays usable.
    await settings.locator('input[name="model"]').fill("garbage");
    await settings.locator('button[type="submit"]').click();
    await page.waitForSelector('[data-field="settings-note"]:text("Saved.")');
    await page.click('button[data-action="translate"]');
    await error.waitFor({ timeout: stepLimitMs });
    const garbageText = (await error.textContent()) ?? "";
    expect(garbageText).toContain("not a readable event stream");
    expect(garbageText).not.toMatch(/^error\./);
    await page.screenshot({ path: join(session.shots, "not-a-stream.png"), fullPage: true });
    expect(await page.locator('button[data-action="translate"]').isEnabled()).toBe(true);

    // A stream cut off after its first half: the text stays, marked incomplete.
    await saveModel("cut-off");
    await page.click('button[data-action="translate"]');
    await page.waitForSelector('output[data-field="translation"][data-status="incomplete"]', { timeout: stepLimitMs });
    expect((await output.textContent())?.trim()).toBe(fakeTranslationParts.slice(0, 2).join(""));
    expect(await page.locator('[data-field="translation-incomplete"]').textContent()).toContain(
      "this translation is incomplete",
    );
    expect(await error.count()).toBe(0);
    await page.screenshot({ path: join(session.shots, "incomplete.png"), fullPage: true });

    // A provider that never answers: "Translating…" with a way out.
    await saveModel("silent");
    const abandonedBefore = session.fake.abandoned();
    await page.click('button[data-action="translate"]');
    const cancel = page.locator('button[data-action="cancel"]');
    await cancel.waitFor({ timeout: stepLimitMs });
    await expect
      .poll(() => session.fake.received.filter((entry) => entry.body.model === "silent").length, {
        timeout: stepLimitMs,
        interval: 20,
      })
      .toBe(1);
    await page.screenshot({ path: join(session.shots, "waiting-with-cancel.png"), fullPage: true });
    await cancel.click();
    await page.waitForSelector('output[data-field="translation"][data-status="cancelled"]', { timeout: stepLimitMs });
    expect(await page.locator('[data-field="translation-cancelled"]').textContent()).toBe("Translation cancelled.");
    expect(await cancel.count()).toBe(0);
    expect(await page.locator('button[data-action="translate"]').isEnabled()).toBe(true);
    await expect
      .poll(() => session.fake.abandoned(), { timeout: stepLimitMs, interval: 20 })
      .toBeGreaterThan(abandonedBefore);
    await page.screenshot({ path: join(session.shots, "cancelled.png"), fullPage: true });

    // Errors read as a person would write them: a summary line, the rest in details.
    const details = page.locator('[data-field="translation-error-details"]');
    await saveModel("html-502");
    await page.click('button[data-action="translate"]');
    await error.waitFor({ timeout: stepLimitMs });
    expect(await error.textContent()).toBe("The service failed on its side (HTTP 502).");
    expect(await page.locator('[data-field="translation-error-next"]').textContent()).toBe(
      "Try again later, or choose another service.",
    );
    // The service's page and the transport's words are a developer's: not the reader's language.
    expect(await details.count()).toBe(0);
    await page.screenshot({ path: join(session.shots, "error-without-details.png"), fullPage: true });
    await storeSetting(page, "app.developerMode", true);
    await details.waitFor({ timeout: stepLimitMs });
    expect(await details.locator("pre").textContent()).toContain(badGatewayPage);
    await details.locator("summary").click();
    await page.screenshot({ path: join(session.shots, "error-with-details.png"), fullPage: true });

    const unreachable = `${await refusedOrigin()}/v1`;
    for (const apiBase of [unreachable, `${unreachable}/a b`]) {
      await saveSettings({ apiBase, model: "fake-model" });
      await page.click('button[data-action="translate"]');
      await error.waitFor({ timeout: stepLimitMs });
      const summary = (await error.textContent()) ?? "";
      expect(summary, apiBase).toMatch(
        /^The (service could not be reached|request could not be made: the service's address is not valid)\.$/,
      );
      const lines = ((await details.count()) ? ((await details.locator("pre").textContent()) ?? "") : "").split("\n");
      expect(new Set(lines).size, lines.join("\n")).toBe(lines.length);
      expect(
        lines.some(
          (line) => line.startsWith("cause:") && lines.some((other) => other !== line && line.includes(other)),
        ),
        lines.join("\n"),
      ).toBe(false);
    }
    await page.screenshot({ path: join(session.shots, "unreachable.png"), fullPage: true });
    await saveSettings({ apiBase: session.fake.baseUrl, model: "fake-model" });

    // The key never reaches the log.
    expect(await readAllText(join(session.program.temp, "local"))).not.toContain("sk-test-key");
  }
});
