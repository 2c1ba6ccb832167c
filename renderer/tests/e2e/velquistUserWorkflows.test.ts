// A person's own workflow in the real program, made with the stand-in
// desktop's mouse and keyboard: "New workflow", a starting point picked with
// the arrow keys, a name typed, saved (the definition in the settings file),
// run on a typed text (the loopback model's translation shown and copied to
// the clipboard, the run listed with its steps and run again from there),
// renamed, and deleted.
import { execFileSync } from "node:child_process";
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { fakeTranslationParts } from "./fakeOpenAi";
import { stepLimitMs, testLimitMs } from "./limits";
import { clickAsAPerson } from "./mainWindowClicks";
import { typeAsAPerson } from "./person";
import { readableContrast, textContrast } from "./textContrast";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  findDatabase,
  pickLoopbackTranslator,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const unicodeText = 13;

async function findFile(dir: string, name: string): Promise<string | undefined> {
  for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      const found = await findFile(path, name);
      if (found) return found;
    } else if (entry.name === name) return path;
  }
  return undefined;
}

describe.skipIf(!canRunProgram)("a person's own workflows in the real program", () => {
  const session = useProgramWithFakeModel("velquist-user-workflows-", { desktopControl: true });

  it(
    "is made with the mouse and keys, runs on a typed text, shows its result, and is renamed and deleted",
    () =>
      session.drive(async (page: Page) => {
        const { program } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, session.fake);
        const desktop = await connectDesktopControl(program);
        const clickOn = (selector: string, answered?: () => Promise<boolean>) =>
          clickAsAPerson(page, desktop, selector, answered);
        const shown = (selector: string) => async () => (await page.locator(selector).count()) > 0;

        await clickOn('nav [data-section="workflows"]', shown('[data-field="no-workflows"]'));
        await page.screenshot({ path: join(session.shots, "workflows-empty.png"), fullPage: true });

        // "New workflow", then the second starting point with the arrow keys and Enter.
        await clickOn('[data-action="new-workflow"]', shown('[data-menu="new-workflow"]'));
        await desktop.call("keys", { keys: "Down" });
        await pause(150);
        await desktop.call("keys", { keys: "Down" });
        await pause(150);
        await page.waitForSelector('[data-starter="translate-copy"][data-highlighted]', { timeout: stepLimitMs });
        await desktop.call("keys", { keys: "Enter" });
        const editor = page.locator('[data-workflow-editor="create"]');
        await editor.waitFor({ timeout: stepLimitMs });
        expect(await editor.locator('input[name="workflowName"]').inputValue()).toBe("Translate and copy");
        expect(
          await editor.locator("[data-workflow-step]").evaluateAll((steps) => steps.map((s) => s.dataset.executable)),
        ).toEqual(["app:text/translate", "app:text/copy"]);

        // Saving without a name says what is missing; then a name is typed.
        await clickOn('[data-workflow-editor] input[name="workflowName"]');
        await desktop.call("keys", { keys: "Ctrl+A" });
        await desktop.call("keys", { keys: "Backspace" });
        await clickOn('[data-action="save-workflow"]', shown('[data-field="workflow-problems"]'));
        expect(await page.locator('[data-field="workflow-problems"]').textContent()).toBe("Give the workflow a name.");
        await clickOn('[data-workflow-editor] input[name="workflowName"]');
        await typeAsAPerson(desktop, "Greeting for Paris");
        await eventually(
          "the name typed",
          async () =>
            (await editor.locator('input[name="workflowName"]').inputValue()) === "Greeting for Paris"
              ? true
              : undefined,
          exited,
        );
        await page.screenshot({ path: join(session.shots, "workflow-editor.png"), fullPage: true });
        const row = page.locator("[data-user-workflow]");
        await clickOn('[data-action="save-workflow"]', async () => (await row.count()) === 1);
        await row.waitFor({ timeout: stepLimitMs });
        expect(await row.locator('[data-field="user-workflow-label"]').textContent()).toBe("Greeting for Paris");
        expect(await row.locator('[data-field="user-workflow-steps"]').textContent()).toBe(
          "Translate into English → Copy to the clipboard",
        );
        // Kept in the settings file as the definition the engine runs.
        const settingsFile = await eventually(
          "the settings file",
          () => findFile(join(program.temp, "local"), "settings.json"),
          exited,
        );
        const storedDefinitions = async () => readFile(settingsFile, "utf8");
        const definitionsIn = (file: string) => (file.includes('"workflows.definitions"') ? file : "");
        await eventually(
          "the workflow in the settings file",
          async () => (definitionsIn(await storedDefinitions()).includes("Greeting for Paris") ? true : undefined),
          exited,
        );

        // Run it on a typed text; Ctrl+Enter runs.
        const dialog = page.locator("[data-workflow-run-dialog]");
        await clickOn('[data-user-workflow] [data-action="run-workflow"]', async () => (await dialog.count()) > 0);
        await clickOn('[data-workflow-run-dialog] textarea[name="workflowInput"]');
        await typeAsAPerson(desktop, "Hello world");
        await desktop.call("keys", { keys: "Ctrl+Enter" });
        const result = page.locator('[data-field="workflow-result"]');
        await result.waitFor({ timeout: stepLimitMs });
        expect((await result.textContent())?.trim()).toBe(fakeTranslationParts.join(""));
        const sent = session.fake.received.filter((entry) =>
          JSON.stringify(entry.body.messages ?? "").includes("Hello world"),
        );
        expect(sent).toHaveLength(1);
        const clipboardText = async () => {
          const { formats } = await desktop.call<{ formats: Array<{ format: number; bytes: string }> }>(
            "clipboard.read",
          );
          const text = formats.find((entry) => entry.format === unicodeText);
          return text ? Buffer.from(text.bytes, "base64").toString("utf16le").replace(/\0+$/, "") : undefined;
        };
        await eventually(
          "the result on the clipboard",
          async () => ((await clipboardText()) === fakeTranslationParts.join("") ? true : undefined),
          exited,
        );
        await page.screenshot({ path: join(session.shots, "workflow-run.png"), fullPage: true });
        await desktop.call("keys", { keys: "Escape" });
        await expect.poll(() => dialog.count(), { timeout: stepLimitMs }).toBe(0);
        // The keyboard is back on the button that opened the dialog, not at the page's start.
        const focusedAction = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.action);
        await expect.poll(focusedAction, { timeout: stepLimitMs }).toBe("run-workflow");

        // The run is listed with the workflow's name and its two steps.
        const run = page.locator("[data-workflow-run]").filter({ hasText: "Greeting for Paris" });
        await run.waitFor({ timeout: stepLimitMs });
        await expect
          .poll(() => run.locator('[data-field="workflow-status"]').getAttribute("data-status"), {
            timeout: stepLimitMs,
          })
          .toBe("success");

        // Opened from the list of runs with its steps, and run again on the same text.
        const detail = page.locator("[data-workflow-detail]");
        await clickOn('[data-workflow-run] [data-action="open-workflow-run"]', async () => (await detail.count()) > 0);
        expect(await detail.locator('[data-field="workflow-steps"] li').allTextContents()).toEqual([
          expect.stringContaining("Translate"),
          expect.stringContaining("Copy to the clipboard"),
        ]);
        await clickOn('[data-action="rerun-workflow-run"]', async () => (await dialog.count()) > 0);
        expect(await dialog.locator('textarea[name="workflowInput"]').inputValue()).toBe("Hello world");
        await clickOn('[data-action="start-workflow-run"]', async () => (await result.count()) > 0);
        expect((await result.textContent())?.trim()).toBe(fakeTranslationParts.join(""));
        await desktop.call("keys", { keys: "Escape" });
        await expect.poll(() => dialog.count(), { timeout: stepLimitMs }).toBe(0);
        await expect.poll(() => run.count(), { timeout: stepLimitMs }).toBe(2);
        const database = await findDatabase(join(program.temp, "local"));
        expect(database, "the client database file").toBeDefined();
        const reruns = execFileSync(
          "sqlite3",
          [database!, "SELECT COUNT(*) FROM workflow_runs r JOIN workflow_runs o ON r.rerun_of_run_id = o.id"],
          { encoding: "utf8" },
        ).trim();
        expect(reruns).toBe("1");

        // Pictures for the note: light, dark, and in Chinese.
        await page.screenshot({ path: join(session.shots, "workflows-light.png"), fullPage: true });
        await storeSetting(page, "app.themeMode", "dark");
        await page.waitForSelector('html[data-theme="dark"]', { state: "attached", timeout: stepLimitMs });
        await page.screenshot({ path: join(session.shots, "workflows-dark.png"), fullPage: true });
        // The accent's words (a link, a secondary button's label) can be read on the dark cards.
        const settingsLink = page.locator('[data-action="open-workflow-start-settings"]');
        expect(await textContrast(settingsLink), "the link to the shortcuts").toBeGreaterThanOrEqual(readableContrast);
        const clearRuns = page.locator('[data-action="clear-finished-workflow-runs"]');
        expect(await textContrast(clearRuns), "a secondary button").toBeGreaterThanOrEqual(readableContrast);
        await clickOn('[data-user-workflow] [data-action="edit-workflow"]', shown('[data-workflow-editor="edit"]'));
        await page.screenshot({ path: join(session.shots, "workflow-editor-dark.png"), fullPage: true });
        await desktop.call("keys", { keys: "Escape" });
        await expect.poll(() => page.locator("[data-workflow-editor]").count(), { timeout: stepLimitMs }).toBe(0);
        await expect.poll(focusedAction, { timeout: stepLimitMs }).toBe("edit-workflow");
        await storeSetting(page, "app.themeMode", "light");
        await page.waitForSelector('html[data-theme="light"]', { state: "attached", timeout: stepLimitMs });
        await storeSetting(page, "app.language", "zh-Hans");
        await page.waitForSelector('[data-page-section="workflow-settings"] h1:text("我的工作流")', {
          timeout: stepLimitMs,
        });
        await page.screenshot({ path: join(session.shots, "workflows-zh-Hans.png"), fullPage: true });
        await storeSetting(page, "app.language", "en");
        await page.waitForSelector('[data-page-section="workflow-settings"] h1:text("Your workflows")', {
          timeout: stepLimitMs,
        });

        // A service that refuses the key: the run says so in the failure catalogue's words.
        const saveModel = async (model: string) => {
          await clickOn('nav [data-section="translate"]', shown('form[aria-label="LLM translator settings"]'));
          const form = page.locator('form[aria-label="LLM translator settings"]');
          await form.locator('input[name="model"]').fill(model);
          await form.locator('button[type="submit"]').click();
          await page.waitForSelector('[data-field="settings-note"]:text("Saved.")', { timeout: stepLimitMs });
          await clickOn('nav [data-section="workflows"]', shown("[data-user-workflow]"));
        };
        await saveModel("fail-401");
        await clickOn('[data-user-workflow] [data-action="run-workflow"]', async () => (await dialog.count()) > 0);
        await clickOn('[data-workflow-run-dialog] textarea[name="workflowInput"]');
        await typeAsAPerson(desktop, "Hello");
        await desktop.call("keys", { keys: "Ctrl+Enter" });
        const failure = page.locator('[data-field="workflow-run-failure"]');
        await failure.waitFor({ timeout: stepLimitMs });
        expect(await failure.textContent()).toMatch(
          /^The workflow did not finish: The service refused the key \(HTTP 401\)/,
        );
        await page.screenshot({ path: join(session.shots, "workflow-run-failed.png"), fullPage: true });
        await desktop.call("keys", { keys: "Escape" });
        await expect.poll(() => dialog.count(), { timeout: stepLimitMs }).toBe(0);
        await saveModel("fake-model");

        // Renamed through the editor.
        await clickOn('[data-user-workflow] [data-action="edit-workflow"]', shown('[data-workflow-editor="edit"]'));
        await clickOn('[data-workflow-editor] input[name="workflowName"]');
        await desktop.call("keys", { keys: "End" });
        await typeAsAPerson(desktop, " and Rome");
        await clickOn(
          '[data-action="save-workflow"]',
          async () => (await page.locator("[data-workflow-editor]").count()) === 0,
        );
        await expect
          .poll(() => row.locator('[data-field="user-workflow-label"]').textContent(), { timeout: stepLimitMs })
          .toBe("Greeting for Paris and Rome");

        // Deleted after the question; its run stays listed.
        await clickOn('[data-user-workflow] [data-action="delete-workflow"]', shown("[data-workflow-delete]"));
        await clickOn('[data-action="confirm-delete-workflow"]', async () => (await row.count()) === 0);
        await page.waitForSelector('[data-field="no-workflows"]', { timeout: stepLimitMs });
        await eventually(
          "the workflow gone from the settings file",
          async () => (definitionsIn(await storedDefinitions()).includes("Greeting for Paris") ? undefined : true),
          exited,
        );
        expect(await run.count()).toBe(3);
      }),
    testLimitMs,
  );
});
