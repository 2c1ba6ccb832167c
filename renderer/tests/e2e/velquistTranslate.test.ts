// The translation road in the real program: the Translate section of the main
// window, the LLM translator configured through its settings form and pointed
// at a loopback OpenAI-compatible fake, the answer streamed into the page.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fakeTranslationParts, startFakeOpenAi, type FakeOpenAi } from "./fakeOpenAi";
import { canRunProgram, startVelquist, type RunningProgram } from "./velquistProgram";

const screenshotPath = "/tmp/velquist-translate.png";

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
  let program: RunningProgram;
  let fake: FakeOpenAi;

  beforeAll(async () => {
    fake = await startFakeOpenAi();
    program = await startVelquist("velquist-translate-");
  }, 120_000);

  afterAll(async () => {
    await program?.stop();
    await fake?.close();
  });

  it("streams the LLM translation into the page and shows a provider error without breaking the page", async () => {
    const page = program.page;
    const consoleLines: string[] = [];
    page.on("console", (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    try {
      await translateRoad(page);
    } catch (error) {
      await page.screenshot({ path: "/tmp/velquist-translate-failure.png", fullPage: true }).catch(() => {});
      throw new Error(`${String(error)}\npage console:\n${consoleLines.slice(-40).join("\n")}`);
    }
  }, 180_000);

  async function translateRoad(page: RunningProgram["page"]): Promise<void> {
    await page.waitForSelector('[data-field="readiness"]:text("surface-ready")', { timeout: 60_000 });
    await page.click('nav [data-section="translate"]');

    // Configure the built-in LLM translator through its form.
    const settings = page.locator('form[aria-label="LLM translator settings"]');
    await settings.locator('select[name="provider"]').selectOption("openai-compatible");
    await settings.locator('input[name="apiBase"]').fill(fake.baseUrl);
    await settings.locator('input[name="apiKey"]').fill("sk-test-key");
    await settings.locator('input[name="model"]').fill("fake-model");
    await settings.locator('button[type="submit"]').click();
    await page.waitForSelector('[data-field="settings-note"]:text("Saved.")', { timeout: 60_000 });
    await page.waitForSelector('select[name="service"] option:text("LLM translator")', { state: "attached" });

    await page.locator('select[name="target"]').selectOption("fr");
    await page.locator('textarea[name="text"]').fill("Hello world!");
    const release = fake.holdNext();
    await page.click('button[data-action="translate"]');

    // The first half shows while the provider still holds the rest.
    const output = page.locator('output[data-field="translation"]');
    await expect.poll(() => output.textContent(), { timeout: 60_000, interval: 20 }).toContain("Bonjour le");
    expect(await output.getAttribute("data-status")).toBe("loading");
    release();
    await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: 60_000 });
    expect((await output.textContent())?.trim()).toBe(fakeTranslationParts.join(""));
    await page.screenshot({ path: screenshotPath, fullPage: true });

    // What the provider got: the OpenAI chat shape, streamed, with the key as bearer.
    const sent = fake.received.find((entry) => entry.path === "/v1/chat/completions");
    expect(sent?.headers.authorization).toBe("Bearer sk-test-key");
    expect(sent?.body).toMatchObject({ model: "fake-model", stream: true });
    expect(JSON.stringify(sent?.body.messages)).toContain("Hello world!");

    // A refused key: a clear error line, and the page still translates afterwards.
    await settings.locator('input[name="model"]').fill("fail-401");
    await settings.locator('button[type="submit"]').click();
    await page.waitForSelector('[data-field="settings-note"]:text("Saved.")');
    await page.click('button[data-action="translate"]');
    const error = page.locator('[data-field="translation-error"]');
    await error.waitFor({ timeout: 60_000 });
    expect(await error.textContent()).toContain("Invalid API key");
    await page.screenshot({ path: "/tmp/velquist-translate-error.png", fullPage: true });

    await settings.locator('input[name="model"]').fill("fake-model");
    await settings.locator('button[type="submit"]').click();
    await page.waitForSelector('[data-field="settings-note"]:text("Saved.")');
    await page.click('button[data-action="translate"]');
    await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: 60_000 });
    expect((await output.textContent())?.trim()).toBe(fakeTranslationParts.join(""));
    expect(await error.count()).toBe(0);

    // A new request cancels the one still streaming; only the new answer shows.
    const releaseFirst = fake.holdNext();
    await page.locator('textarea[name="text"]').fill("Good morning");
    await page.click('button[data-action="translate"]');
    await expect.poll(() => output.textContent(), { timeout: 60_000, interval: 20 }).toContain("Bonjour le");
    await page.locator('textarea[name="text"]').fill("Hello world!");
    await page.click('button[data-action="translate"]');
    await page.waitForSelector('output[data-field="translation"][data-status="done"]', { timeout: 60_000 });
    await expect.poll(() => fake.abandoned(), { timeout: 60_000, interval: 20 }).toBeGreaterThanOrEqual(1);
    releaseFirst();
    expect((await output.textContent())?.trim()).toBe(fakeTranslationParts.join(""));
    expect(fake.received.filter((entry) => JSON.stringify(entry.body.messages ?? "").includes("Good morning"))).toHaveLength(1);

    // A provider answering something that is no event stream: a clear error, the page stays usable.
    await settings.locator('input[name="model"]').fill("garbage");
    await settings.locator('button[type="submit"]').click();
    await page.waitForSelector('[data-field="settings-note"]:text("Saved.")');
    await page.click('button[data-action="translate"]');
    await error.waitFor({ timeout: 60_000 });
    const garbageText = (await error.textContent()) ?? "";
    expect(garbageText).toContain("not a readable event stream");
    expect(garbageText).not.toMatch(/^error\./);
    await page.screenshot({ path: "/tmp/velquist-translate-garbage.png", fullPage: true });
    expect(await page.locator('button[data-action="translate"]').isEnabled()).toBe(true);

    // The key never reaches the log.
    expect(await readAllText(join(program.temp, "local"))).not.toContain("sk-test-key");
  }
});
