// A workflow that waits for the person in the real program: its first step
// ("Let me check the text") shows the text it carries in a box the person
// changes with the stand-in desktop's keys; what they send goes on to the
// translation, and "Stop the workflow" ends a run without one.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { fakeTranslationParts } from "./fakeOpenAi";
import { stepLimitMs, testLimitMs } from "./limits";
import { clickAsAPerson } from "./mainWindowClicks";
import { typeAsAPerson } from "./person";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  pickLoopbackTranslator,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

describe.skipIf(!canRunProgram)("a workflow that waits for the person in the real program", () => {
  const session = useProgramWithFakeModel("velquist-workflow-prompt-", { desktopControl: true });

  it(
    "shows the text to check, sends on what the person changed, and stops when asked",
    () =>
      session.drive(async (page: Page) => {
        const { program, fake } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        await storeSetting(page, "workflows.definitions", [
          {
            id: "user:checked",
            label: "Checked greeting",
            startMode: "input",
            nodes: [
              { nodeType: "step", nodeId: "step-1", executableId: "app:text/ask", params: {} },
              { nodeType: "step", nodeId: "step-2", executableId: "app:text/translate", params: { targetLang: "fr" } },
            ],
            createdAtMs: 1,
            updatedAtMs: 1,
          },
        ]);
        const desktop = await connectDesktopControl(program);
        const clickOn = (selector: string, answered?: () => Promise<boolean>) =>
          clickAsAPerson(page, desktop, selector, answered);
        const shown = (selector: string) => async () => (await page.locator(selector).count()) > 0;
        await clickOn('nav [data-section="workflows"]', shown("[data-user-workflow]"));
        expect(await page.locator('[data-field="user-workflow-steps"]').textContent()).toBe(
          "Let me check the text → Translate into French",
        );
        await page.screenshot({ path: join(session.shots, "workflow-list-light.png") });

        // Run on a typed text: the prompt shows it to check.
        const dialog = page.locator("[data-workflow-run-dialog]");
        const surface = page.locator("[data-prompt-surface]");
        const box = surface.locator('textarea[name="promptAnswer"]');
        const startRun = async (text: string) => {
          await clickOn('[data-user-workflow] [data-action="run-workflow"]', async () => (await dialog.count()) > 0);
          await clickOn('[data-workflow-run-dialog] textarea[name="workflowInput"]');
          await typeAsAPerson(desktop, text);
          await desktop.call("keys", { keys: "Ctrl+Enter" });
          await box.waitFor({ timeout: stepLimitMs });
          await eventually(
            "the text to check",
            async () => ((await box.inputValue()) === text ? true : undefined),
            exited,
          );
        };
        await startRun("Hello wrld");
        expect(await surface.locator('[data-field="prompt-message"]').textContent()).toBe(
          "Check the text, change it if you like, and send it on to the next step.",
        );
        // One surface: the run dialog gives the prompt its place while the run waits.
        expect(await dialog.count()).toBe(0);
        await page.screenshot({ path: join(session.shots, "workflow-prompt-light.png"), fullPage: true });
        // The caret waits after the text: the person mends the last word at once.
        await eventually(
          "the caret after the text",
          () =>
            box.evaluate((element) => {
              const area = element as HTMLTextAreaElement;
              return document.activeElement === area && area.selectionStart === area.value.length ? true : undefined;
            }),
          exited,
        );
        for (let press = 0; press < "wrld".length; press += 1) {
          await new Promise((done) => setTimeout(done, 100));
          await desktop.call("keys", { keys: "Backspace" });
        }
        await typeAsAPerson(desktop, "world");
        await eventually(
          "the text mended",
          async () => ((await box.inputValue()) === "Hello world" ? true : undefined),
          exited,
        );
        await clickOn('[data-action="submit-prompt"]', async () => (await surface.count()) === 0);
        // The run dialog is back with what the run gave.
        await dialog.waitFor({ timeout: stepLimitMs });
        const result = page.locator('[data-field="workflow-result"]');
        await result.waitFor({ timeout: stepLimitMs });
        expect((await result.textContent())?.trim()).toBe(fakeTranslationParts.join(""));
        const asked = (text: string) =>
          fake.received.filter((entry) => JSON.stringify(entry.body.messages ?? "").includes(text));
        expect(asked("Hello world")).toHaveLength(1);
        expect(asked("wrld")).toHaveLength(0);
        await desktop.call("keys", { keys: "Escape" });
        await expect.poll(() => dialog.count(), { timeout: stepLimitMs }).toBe(0);

        // Stopped at the prompt: the run says so and nothing is translated.
        await storeSetting(page, "app.themeMode", "dark");
        await storeSetting(page, "app.language", "zh-Hans");
        await page.waitForSelector('html[data-theme="dark"]', { state: "attached", timeout: stepLimitMs });
        await startRun("Later");
        await page.waitForSelector('[data-field="prompt-message"]:text("请检查文本，可按需修改，然后发送给下一步。")', {
          timeout: stepLimitMs,
        });
        await page.screenshot({ path: join(session.shots, "workflow-prompt-zh-Hans-dark.png"), fullPage: true });
        await clickOn('[data-action="cancel-prompt"]', async () => (await surface.count()) === 0);
        await page.waitForSelector('[data-workflow-run-dialog] :text("工作流已停止。")', { timeout: stepLimitMs });
        expect(asked("Later")).toHaveLength(0);
        await page.screenshot({ path: join(session.shots, "workflow-prompt-stopped.png"), fullPage: true });

        // The line under the list leads to the capsule's card, brought into view.
        await desktop.call("keys", { keys: "Escape" });
        await expect.poll(() => dialog.count(), { timeout: stepLimitMs }).toBe(0);
        const capsuleCard = page.locator('[data-subsection="capsule"]');
        await clickOn('[data-action="open-workflow-capsule-settings"]', async () => (await capsuleCard.count()) > 0);
        await eventually(
          "the capsule's card in view",
          () =>
            capsuleCard.evaluate((card) => {
              const box = card.getBoundingClientRect();
              return box.top >= 0 && box.bottom <= window.innerHeight ? true : undefined;
            }),
          exited,
        );
        expect(await capsuleCard.locator('[id="capsule-workflow-user:checked"]').count()).toBe(1);
        await page.screenshot({ path: join(session.shots, "workflow-capsule-settings-zh-Hans-dark.png") });
      }),
    testLimitMs,
  );
});
