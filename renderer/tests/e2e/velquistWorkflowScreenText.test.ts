// A person's workflow that starts from the screen, in the real program on the
// stand-in desktop: an empty workflow made with the mouse and keys, its steps
// "Read text from the screen" and "Translate"; Run asks for no text, the
// screenshot overlay comes up, a box dragged over a line of a pixel-only
// viewer is read and its text translated by the loopback model service, and
// the run and both steps are recorded. Escape on the overlay stops the next
// run, told in the dialog.
import { execFileSync } from "node:child_process";
import { readdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { ModelWindow } from "./capsuleRoad";
import { twoMonitors } from "./desktopControl";
import { desktopHand } from "./desktopHand";
import { fakeTranslationParts } from "./fakeOpenAi";
import { stepLimitMs, testLimitMs } from "./limits";
import { clickAsAPerson } from "./mainWindowClicks";
import { typeAsAPerson } from "./person";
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
const escapeKey = 0x1b;
const line = "The quick brown fox jumps";

describe.skipIf(!canRunProgram)("a workflow that reads the screen, in the real program", () => {
  const session = useProgramWithFakeModel("velquist-workflow-screen-", { desktopControl: true });

  it(
    "reads the text of the box the person drags and translates it; Escape on the overlay stops the run",
    () =>
      session.drive(async (page: Page) => {
        const { program, fake, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desktop = await connectDesktopControl(program);
        // The viewer on a display of its own, clear of the main window.
        await desktop.call("desktop.monitors", { monitors: twoMonitors({ width: 1280, height: 800, dpi: 96 }) });
        await desktop.call("app.start", {
          image_path: "C:\\Program Files\\Viewer\\viewer.exe",
          windows: [
            {
              class: "ViewerWindow",
              title: "Viewer - line.png",
              control: "image",
              rect: { left: 1500, top: 300, right: 2100, bottom: 400 },
              drawnText: [{ text: line, font: "sans", pixelSize: 28, x: 20, y: 30 }],
            },
          ],
        });
        const clickOn = (selector: string, answered?: () => Promise<boolean>) =>
          clickAsAPerson(page, desktop, selector, answered);
        const shown = (selector: string) => async () => (await page.locator(selector).count()) > 0;
        type ListedWindow = ModelWindow & { class: string };
        const overlays = async () =>
          (await desktop.call<{ windows: ListedWindow[] }>("window.list")).windows.filter(
            (w) => w.class.startsWith("VelquistNativeScreenshotOverlay") && w.visible,
          );
        const hand = desktopHand(desktop, { x: 640, y: 400 });
        const editor = page.locator('[data-workflow-editor="create"]');
        // A new empty workflow, picked from the New menu with the keys, and named.
        const newEmptyWorkflow = async (name: string) => {
          await clickOn('[data-action="new-workflow"]', shown('[data-menu="new-workflow"]'));
          for (let down = 0; down < 3; down += 1) {
            await desktop.call("keys", { keys: "Down" });
            await pause(150);
          }
          await page.waitForSelector('[data-starter="empty"][data-highlighted]', { timeout: stepLimitMs });
          await desktop.call("keys", { keys: "Enter" });
          await editor.waitFor({ timeout: stepLimitMs });
          await clickOn('[data-workflow-editor] input[name="workflowName"]');
          await desktop.call("keys", { keys: "Ctrl+A" });
          await desktop.call("keys", { keys: "Backspace" });
          await typeAsAPerson(desktop, name);
          await eventually(
            `the workflow named “${name}”`,
            async () => ((await editor.locator('input[name="workflowName"]').inputValue()) === name ? true : undefined),
            exited,
          );
        };

        // An empty workflow, named, with its two steps added by their buttons.
        await clickOn('nav [data-section="workflows"]', shown('[data-field="no-workflows"]'));
        await newEmptyWorkflow("Screen to English");
        const steps = editor.locator("[data-workflow-step]");
        await clickOn(
          '[data-action="add-step"][data-executable="app:ocr/captureText"]',
          async () => (await steps.count()) === 1,
        );
        await clickOn(
          '[data-action="add-step"][data-executable="app:text/translate"]',
          async () => (await steps.count()) === 2,
        );
        expect(await steps.evaluateAll((all) => all.map((s) => s.dataset.executable))).toEqual([
          "app:ocr/captureText",
          "app:text/translate",
        ]);
        const row = page.locator("[data-user-workflow]");
        await clickOn('[data-action="save-workflow"]', async () => (await row.count()) === 1);
        expect(await row.locator('[data-field="user-workflow-steps"]').textContent()).toBe(
          "Read text from the screen → Translate into English",
        );

        // Run asks for no text: it says where the text comes from.
        const dialog = page.locator("[data-workflow-run-dialog]");
        await clickOn('[data-user-workflow] [data-action="run-workflow"]', async () => (await dialog.count()) > 0);
        expect(await dialog.locator('textarea[name="workflowInput"]').count()).toBe(0);
        expect(await dialog.locator('[data-field="workflow-run-lead"]').textContent()).toContain("drag a box");
        await page.screenshot({ path: join(shots, "workflow-screen-run.png"), fullPage: true });
        // One click: the overlay that follows takes the whole screen.
        await clickOn('[data-action="start-workflow-run"]');
        await eventually(
          "the overlay on both displays",
          async () => ((await overlays()).length === 2 ? true : undefined),
          exited,
        );

        // A box over the viewer's line, dragged and let go at a person's pace.
        const from = { x: 1505, y: 318 };
        const to = { x: 2090, y: 392 };
        await hand.glide(from);
        await pause(150);
        await desktop.call("mouse", { action: "down", ...from });
        await pause(80);
        await hand.glide(to, 20);
        await pause(120);
        const dragging = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 1280, top: 0, right: 2560, bottom: 800 },
        });
        await writeFile(join(shots, "workflow-screen-drag.png"), Buffer.from(dragging.png, "base64"));
        await desktop.call("mouse", { action: "up", ...to });

        const result = page.locator('[data-field="workflow-result"]');
        await result.waitFor({ timeout: stepLimitMs });
        expect((await result.textContent())?.trim()).toBe(fakeTranslationParts.join(""));
        await eventually("the overlay gone", async () => ((await overlays()).length === 0 ? true : undefined), exited);
        // The model was asked to translate the line read from the screen.
        const sent = fake.received.filter((entry) =>
          JSON.stringify(entry.body.messages ?? "").includes("quick brown fox"),
        );
        expect(sent).toHaveLength(1);
        await page.screenshot({ path: join(shots, "workflow-screen-result.png"), fullPage: true });

        // The run and both its steps, recorded.
        const database = await findDatabase(join(program.temp, "local"));
        expect(database, "the client database file").toBeDefined();
        const recorded = () =>
          execFileSync(
            "sqlite3",
            [
              database!,
              "SELECT r.status || ':' || (SELECT group_concat(step, ',') FROM (SELECT s.executable_id || '=' || s.status AS step FROM workflow_run_steps s WHERE s.run_id = r.id ORDER BY s.sequence)) FROM workflow_runs r WHERE r.workflow_label = 'Screen to English' ORDER BY r.started_at_ms",
            ],
            { encoding: "utf8" },
          ).trim();
        await eventually(
          "the run recorded",
          async () =>
            recorded() === "success:app:ocr/captureText=success,app:text/translate=success" ? true : undefined,
          exited,
        );

        // The capture is in the OCR history, read for that run's first step.
        const captures = () =>
          execFileSync(
            "sqlite3",
            [
              database!,
              "SELECT COUNT(*) FROM ocr_recognition_results o JOIN workflow_runs r ON r.id = o.source_workflow_run_id WHERE r.workflow_label = 'Screen to English' AND o.source_workflow_step_path = '0' AND o.recognized_text LIKE '%quick brown fox%'",
            ],
            { encoding: "utf8" },
          ).trim();
        await eventually("the capture in the OCR history", async () => (captures() === "1" ? true : undefined), exited);

        // Run again, then Escape on the overlay: the run stops, nothing more is asked.
        await clickOn('[data-action="start-workflow-run"]');
        await eventually("the overlay again", async () => ((await overlays()).length === 2 ? true : undefined), exited);
        await pause(200);
        await desktop.call("key", { vk: escapeKey, up: false });
        await pause(60);
        await desktop.call("key", { vk: escapeKey, up: true });
        const state = page.locator('[data-field="workflow-run-state"]');
        await eventually(
          "the run told as stopped",
          async () => ((await state.textContent().catch(() => "")) === "The workflow was stopped." ? true : undefined),
          exited,
        );
        expect(
          fake.received.filter((entry) => JSON.stringify(entry.body.messages ?? "").includes("quick brown fox")),
        ).toHaveLength(1);
        await eventually(
          "the stopped run recorded",
          async () => (recorded().split("\n").at(-1) === "cancelled:app:ocr/captureText=cancelled" ? true : undefined),
          exited,
        );

        // The dialog in the dark theme and in Chinese, for the note.
        await storeSetting(page, "app.themeMode", "dark");
        await page.waitForSelector('html[data-theme="dark"]', { state: "attached", timeout: stepLimitMs });
        await storeSetting(page, "app.language", "zh-Hans");
        await page.waitForSelector('[data-field="workflow-run-lead"]:has-text("拖出一个框")', { timeout: stepLimitMs });
        await page.screenshot({ path: join(shots, "workflow-screen-run-dark-zh-Hans.png"), fullPage: true });
        await storeSetting(page, "app.language", "en");
        await storeSetting(page, "app.themeMode", "light");

        // A workflow of one step that captures a screen region: its run ends on
        // the picture, which the run gives back when it ends.
        await clickOn(
          '[data-workflow-run-dialog] button[aria-label="Close"]',
          async () => (await dialog.count()) === 0,
        );
        await newEmptyWorkflow("Region picture");
        await clickOn(
          '[data-action="add-step"][data-executable="app:screenCapture/capture"]',
          async () => (await steps.count()) === 1,
        );
        await clickOn('[data-action="save-workflow"]', async () => (await row.count()) === 2);
        const pictureRow = '[data-user-workflow]:has-text("Region picture")';
        expect(await page.locator(`${pictureRow} [data-field="user-workflow-steps"]`).textContent()).toBe(
          "Capture a screen region",
        );
        const images = async () =>
          (await readdir(program.tempFolder).catch(() => [] as string[]))
            .filter((name) => name.startsWith("velquist-images-"))
            .reduce(
              async (count, folder) => (await count) + (await readdir(join(program.tempFolder, folder))).length,
              Promise.resolve(0),
            );
        const imagesBefore = await images();
        await clickOn(`${pictureRow} [data-action="run-workflow"]`, async () => (await dialog.count()) > 0);
        expect(await dialog.locator('textarea[name="workflowInput"]').count()).toBe(0);
        expect(await dialog.locator('[data-field="workflow-run-lead"]').textContent()).toContain("takes a picture");
        await clickOn('[data-action="start-workflow-run"]');
        await eventually(
          "the overlay for the picture",
          async () => ((await overlays()).length === 2 ? true : undefined),
          exited,
        );
        await hand.glide(from);
        await pause(150);
        await desktop.call("mouse", { action: "down", ...from });
        await pause(80);
        await hand.glide(to, 20);
        await pause(120);
        await desktop.call("mouse", { action: "up", ...to });
        const told = await eventually(
          "the picture told in the dialog",
          async () => {
            const shown = (await result.textContent().catch(() => ""))?.trim() ?? "";
            return /^A picture of \d+ × \d+ pixels was captured\.$/.test(shown) ? shown : undefined;
          },
          exited,
        );
        const [width = 0, height = 0] = (told.match(/\d+/g) ?? []).map(Number);
        // The box the person dragged, give or take its edges.
        expect(Math.abs(width - (to.x - from.x))).toBeLessThanOrEqual(4);
        expect(Math.abs(height - (to.y - from.y))).toBeLessThanOrEqual(4);
        expect(await dialog.locator('[data-action="copy-workflow-result"]').count()).toBe(0);
        await page.screenshot({ path: join(shots, "workflow-region-picture.png"), fullPage: true });
        const pictureRun = () =>
          execFileSync(
            "sqlite3",
            [
              database!,
              "SELECT r.status || ':' || s.executable_id || '=' || s.status || ':' || json_extract(s.output_snapshot_json, '$.type') FROM workflow_runs r JOIN workflow_run_steps s ON s.run_id = r.id WHERE r.workflow_label = 'Region picture'",
            ],
            { encoding: "utf8" },
          ).trim();
        await eventually(
          "the picture run recorded",
          async () => (pictureRun() === "success:app:screenCapture/capture=success:image" ? true : undefined),
          exited,
        );
        await eventually(
          "the run's picture given back",
          async () => ((await images()) === imagesBefore ? true : undefined),
          exited,
        );
        // Nothing was read: the OCR history holds the first run's capture alone.
        expect(captures()).toBe("1");
      }),
    testLimitMs,
  );
});
