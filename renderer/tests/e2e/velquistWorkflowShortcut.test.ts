// A person's workflow started with its own shortcut in the real program: the
// shortcut recorded in Settings with the stand-in desktop's keys (shown on
// the Workflows page), then pressed over a word selected in a foreign editor:
// the workflow runs on the selection, its result lands on the clipboard and a
// notice near the pointer says it, and the run is recorded as the shortcut's;
// pressed with nothing selected, the notice says to select a text first. The
// workflow's button on the capsule's bar, clicked, runs it on that selection.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { openCapsuleDesk, screenPointOf, unicodeText } from "./capsuleRoad";
import { fakeTranslationParts } from "./fakeOpenAi";
import { stepLimitMs, testLimitMs } from "./limits";
import { clickAsAPerson } from "./mainWindowClicks";
import {
  canRunProgram,
  eventually,
  findDatabase,
  pickLoopbackTranslator,
  programPage,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

const leftAlt = 0xa4;
const key1 = 0x31;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const workflowId = "user:greeting";

describe.skipIf(!canRunProgram)("a workflow's own shortcut in the real program", () => {
  const session = useProgramWithFakeModel("velquist-workflow-shortcut-", { desktopControl: true });

  it(
    "is recorded in Settings and, pressed over a selection, runs the workflow on it and says what came of it",
    () =>
      session.drive(async (page) => {
        const { fake, program } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        // The workflow the person made earlier (making one is the Workflows page's own road).
        await storeSetting(page, "workflows.definitions", [
          {
            id: workflowId,
            label: "Greeting",
            startMode: "input",
            nodes: [
              { nodeType: "step", nodeId: "step-1", executableId: "app:text/translate", params: { targetLang: "fr" } },
              { nodeType: "step", nodeId: "step-2", executableId: "app:text/copy", params: {} },
            ],
            createdAtMs: 1,
            updatedAtMs: 1,
          },
        ]);
        const desk = await openCapsuleDesk(program, "The quick brown fox");
        const { desktop } = desk;
        const key = async (vk: number, up: boolean) => {
          await desktop.call("key", { vk, up });
          await pause(30 + Math.floor(Math.random() * 20));
        };
        const altOne = async () => {
          await key(leftAlt, false);
          await key(key1, false);
          await key(key1, true);
          await key(leftAlt, true);
        };

        // From the Workflows page to Settings by its hint, then the workflow's recorder, clicked, and Alt+1 pressed.
        const recorderSelector = `[data-shortcut-recorder="${workflowId}"]`;
        const recorder = page.locator(recorderSelector);
        await clickAsAPerson(
          page,
          desktop,
          'nav [data-section="workflows"]',
          async () => (await page.locator('[data-action="open-workflow-start-settings"]').count()) > 0,
        );
        await clickAsAPerson(
          page,
          desktop,
          '[data-action="open-workflow-start-settings"]',
          async () => (await recorder.count()) > 0,
        );
        await clickAsAPerson(page, desktop, recorderSelector);
        await eventually(
          "the recorder has the keyboard",
          async () =>
            (await page.evaluate(() => document.activeElement?.getAttribute("data-shortcut-recorder"))) === workflowId
              ? true
              : undefined,
          exited,
        );
        await pause(300 + Math.floor(Math.random() * 150));
        await altOne();
        await eventually(
          "Alt+1 recorded",
          async () => ((await recorder.inputValue()) === "Alt+1" ? true : undefined),
          exited,
        );
        await page.locator('[data-field="workflow-shortcuts"]').screenshot({
          path: join(session.shots, "settings-workflow-shortcut.png"),
        });
        await page.locator('[data-settings-card="capsule"]').screenshot({
          path: join(session.shots, "settings-capsule.png"),
        });
        // The Workflows page shows it beside the workflow's name.
        await clickAsAPerson(
          page,
          desktop,
          'nav [data-section="workflows"]',
          async () => (await page.locator('[data-field="user-workflow-shortcut"]').count()) > 0,
        );
        expect(await page.locator('[data-field="user-workflow-shortcut"]').textContent()).toBe("Alt+1");
        await page.screenshot({ path: join(session.shots, "workflows-shortcut-light.png"), fullPage: true });

        // The person selects a word in the editor and presses Alt+1.
        await pause(500);
        await desk.doubleClick("brown");
        await eventually(
          "the capsule shown",
          async () => ((await desk.labelled("capsule"))?.visible ? true : undefined),
          exited,
        );
        await altOne();
        const translation = fakeTranslationParts.join("");
        const light = await programPage(program, "/main-light.html");
        const notice = light.locator('[data-surface="toast"] [data-field="toast-message"]');
        await eventually(
          "the notice of the run",
          async () =>
            (await notice.count()) > 0 && (await notice.textContent()) === `Greeting: ${translation}`
              ? true
              : undefined,
          exited,
        );
        expect(await notice.getAttribute("data-tone")).toBe("done");
        await desk.pageShot(join(session.shots, "workflow-shortcut-notice.png"), "capsule");
        const clipboardText = async () => {
          const { formats } = await desktop.call<{ formats: Array<{ format: number; bytes: string }> }>(
            "clipboard.read",
          );
          const text = formats.find((entry) => entry.format === unicodeText);
          return text ? Buffer.from(text.bytes, "base64").toString("utf16le").replace(/\0+$/, "") : undefined;
        };
        await eventually(
          "the result on the clipboard",
          async () => ((await clipboardText()) === translation ? true : undefined),
          exited,
        );
        expect(
          fake.received.filter((request) => JSON.stringify(request.body).includes("brown")),
          "the selection translated once",
        ).toHaveLength(1);
        const database = await findDatabase(join(program.temp, "local"));
        expect(database, "the client database file").toBeDefined();
        const runs = () =>
          execFileSync(
            "sqlite3",
            [
              database!,
              "SELECT trigger, status FROM workflow_runs WHERE workflow_id = 'user:greeting' ORDER BY started_at_ms",
            ],
            {
              encoding: "utf8",
            },
          ).trim();
        await eventually("the run recorded", async () => (runs() === "shortcut|success" ? true : undefined), exited);

        // The selection gone (a click in the editor's text), Alt+1 again: nothing to run on.
        await eventually("the notice gone", async () => ((await notice.count()) === 0 ? true : undefined), exited);
        await desk.click({ x: 200, y: 300 });
        await pause(400);
        await altOne();
        await eventually(
          "the notice that nothing is selected",
          async () =>
            (await notice.count()) > 0 &&
            (await notice.textContent()) === "Select a text first: “Greeting” runs on the selected text."
              ? true
              : undefined,
          exited,
        );
        expect(await notice.getAttribute("data-tone")).toBe("failed");
        await desk.pageShot(join(session.shots, "workflow-shortcut-nothing-selected.png"), "capsule");
        expect(runs(), "no second run").toBe("shortcut|success");

        // A new selection's capsule bar has the workflow's button; a click there runs it on the selection.
        await eventually("the notice gone", async () => ((await notice.count()) === 0 ? true : undefined), exited);
        await desk.doubleClick("quick");
        const button = light.locator(`[data-action="capsule-workflow"][data-workflow="${workflowId}"]:not([disabled])`);
        const capsule = await eventually(
          "the workflow's button on the capsule",
          async () => {
            const shown = await desk.labelled("capsule");
            return shown?.visible && (await button.count()) > 0 ? shown : undefined;
          },
          exited,
        );
        await desk.pageShot(join(session.shots, "capsule-workflow-button.png"), "capsule");
        // The eye finds the button before the hand goes there.
        await pause(250 + Math.floor(Math.random() * 150));
        await desk.click(await screenPointOf(button, capsule));
        await eventually(
          "the notice of the capsule's run",
          async () =>
            (await notice.count()) > 0 && (await notice.textContent()) === `Greeting: ${translation}`
              ? true
              : undefined,
          exited,
        );
        await eventually(
          "the capsule's run recorded",
          async () => (runs() === "shortcut|success\ncapsule|success" ? true : undefined),
          exited,
        );
        expect(
          fake.received.filter((request) => JSON.stringify(request.body).includes("quick")),
          "the capsule's selection translated once",
        ).toHaveLength(1);

        // Pictures for the note: dark, and in Japanese.
        await storeSetting(page, "app.themeMode", "dark");
        await page.waitForSelector('html[data-theme="dark"]', { state: "attached", timeout: stepLimitMs });
        await page.screenshot({ path: join(session.shots, "workflows-shortcut-dark.png"), fullPage: true });
        await storeSetting(page, "app.language", "ja");
        await page.click('nav [data-section="settings"]');
        await page.waitForSelector('[data-field="workflow-shortcuts"] h3:text("マイ ワークフロー")', {
          timeout: stepLimitMs,
        });
        await page.locator('[data-field="workflow-shortcuts"]').screenshot({
          path: join(session.shots, "settings-workflow-shortcut-ja-dark.png"),
        });
        await page.locator('[data-settings-card="capsule"]').screenshot({
          path: join(session.shots, "settings-capsule-ja-dark.png"),
        });
        await desk.doubleClick("fox");
        await light.waitForSelector('[data-action="capsule-translate"]:text("翻訳")', { timeout: stepLimitMs });
        await eventually(
          "the capsule in Japanese",
          async () => ((await desk.labelled("capsule"))?.visible ? true : undefined),
          exited,
        );
        await desk.pageShot(join(session.shots, "capsule-workflow-button-ja-dark.png"), "capsule");
        desktop.close();
      }),
    testLimitMs,
  );
});
