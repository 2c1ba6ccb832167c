// The word under the pointer in the real program on the stand-in desktop, at
// 100 % and 150 %: an image viewer shows a sentence as pixels only; the user
// rests the pointer on a word and presses the lookup shortcut (Alt+E); an
// outline appears around exactly that word on screen, the word is
// translated by the loopback model service in the panel, and the outline
// goes when the user presses Escape, or moves the pointer on. Each looked-up
// region is in the OCR history with its image and the word, and each look-up
// is a run of the lookup workflow on the Workflows page, with its two steps.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { readdir } from "node:fs/promises";
import { basename, join } from "node:path";
import { describe, expect, it } from "vitest";
import { fox, screenPointOf } from "./capsuleRoad";
import { programLogLines, fullHdMonitor } from "./desktopControl";
import { outlineColour, outlineMargin as margin, outlineTolerancePx as tolerancePx } from "./cursorOutline";
import { stepLimitMs, testLimitMs } from "./limits";
import { boxOfColour, grabScreen, type Pixels, type ScreenRect } from "./screenPixels";
import {
  canRunProgram,
  eventually,
  findDatabase,
  programPage,
  pickLoopbackTranslator,
  useProgramWithFakeModel,
  connectDesktopControl,
  debugLogLevel,
} from "./velquistProgram";
import { desktopHand } from "./desktopHand";
import { restingBox } from "./mainWindowClicks";

const keyE = 0x45;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

// The stored captures are 32-bit BMPs (BGRA, bottom-up unless the height is negative).
function decodeBmp(bmp: Buffer): Pixels {
  if (bmp.toString("latin1", 0, 2) !== "BM" || bmp.readUInt16LE(28) !== 32) throw new Error("a 32-bit BMP is expected");
  const offset = bmp.readUInt32LE(10);
  const width = bmp.readInt32LE(18);
  const rawHeight = bmp.readInt32LE(22);
  const height = Math.abs(rawHeight);
  return {
    width,
    height,
    rgb: (x, y) => {
      const row = rawHeight < 0 ? y : height - 1 - y;
      const at = offset + (row * width + x) * 4;
      return [bmp[at + 2]!, bmp[at + 1]!, bmp[at]!];
    },
  };
}

// A file of that name anywhere under the folder.
async function findFile(folder: string, name: string): Promise<string | undefined> {
  for (const entry of await readdir(folder, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && entry.name === name) return join(entry.parentPath, entry.name);
  }
  return undefined;
}

interface ModelWindow {
  hwnd: number;
  label?: string;
  visible: boolean;
  rect: ScreenRect;
}

describe.skipIf(!canRunProgram)("The word under the pointer in the real program", () => {
  const session = useProgramWithFakeModel("velquist-cursor-word-", { desktopControl: true });

  it(
    "outlines the word under the pointer, translates it in the panel, and takes the outline away on Escape or a move",
    () =>
      session.drive(async (page) => {
        const { fake, program } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desktop = await connectDesktopControl(program);
        const hand = desktopHand(desktop, { x: 0, y: 0 });
        const { windows, labelled } = hand;
        const pressShortcut = () => hand.altChord(keyE);

        // The OCR history's cursor captures, as "image path|recognised text".
        const cursorCaptures = async (): Promise<string[]> => {
          const database = await findDatabase(join(program.temp, "local"));
          if (!database) return [];
          return execFileSync(
            "sqlite3",
            [
              database,
              "SELECT a.managed_path || '|' || r.recognized_text FROM ocr_captures c JOIN history_artifacts a ON a.id = c.image_artifact_id AND a.state = 'available' JOIN ocr_recognition_results r ON r.capture_id = c.id WHERE c.source_kind = 'cursor'",
            ],
            { encoding: "utf8" },
          )
            .trim()
            .split("\n")
            .filter((row) => row !== "");
        };

        for (const scale of [1, 1.5]) {
          await desktop.call("desktop.monitors", {
            monitors: [fullHdMonitor(Math.round(96 * scale))],
          });
          const viewer = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
            image_path: "C:\\Program Files\\Viewer\\viewer.exe",
            windows: [
              {
                class: "ViewerWindow",
                title: "Viewer - fox.png",
                control: "image",
                rect: { left: 300, top: 600, right: 1100, bottom: 750 },
                drawnText: [{ text: fox, font: "sans", pixelSize: Math.round(20 * scale), x: 24, y: 30 }],
              },
            ],
          });
          const hwnd = viewer.windows[0]!;
          const drawn = await desktop.call<{ words: { text: string; rect: ScreenRect }[] }>("app.drawnWords", { hwnd });
          const word = (text: string) => drawn.words.find((w) => w.text === text)!.rect;
          const around: ScreenRect = { left: 300, top: 600, right: 1100, bottom: 750 };
          const outline = async () => boxOfColour(await grabScreen(desktop, around), around, outlineColour);

          // The pointer comes to rest on "brown"; a moment later the keys.
          const brown = word("brown");
          await desktop.call("cursor.move", {
            x: Math.floor((brown.left + brown.right) / 2),
            y: Math.floor((brown.top + brown.bottom) / 2),
          });
          await pause(250);
          await pressShortcut();
          const box = await eventually("the outline on screen", async () => (await outline()) ?? undefined, exited);
          for (const side of ["left", "top"] as const) {
            expect(Math.abs(box[side] - (brown[side] - margin)), `${side} at ${scale}`).toBeLessThanOrEqual(
              tolerancePx,
            );
          }
          for (const side of ["right", "bottom"] as const) {
            expect(Math.abs(box[side] - (brown[side] + margin)), `${side} at ${scale}`).toBeLessThanOrEqual(
              tolerancePx,
            );
          }
          const highlightWindows = (await windows()).filter((w) => !w.label && w.visible && w.rect.left === box.left);
          expect(highlightWindows.length, "one highlight window").toBe(1);

          const panel = await programPage(program, "/translation");
          panel.setDefaultTimeout(stepLimitMs);
          await eventually(
            "the word in the panel",
            async () => ((await panel.locator('textarea[name="text"]').inputValue()) === "brown" ? true : undefined),
            exited,
          );
          await panel.waitForSelector(
            '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
          );
          expect(fake.received.some((request) => JSON.stringify(request.body).includes("brown"))).toBe(true);

          // Escape puts the panel away and the outline with it.
          await desktop.call("keys", { keys: "Escape" });
          await eventually(
            "the outline gone on Escape",
            async () => ((await outline()) === null ? true : undefined),
            exited,
          );
          await eventually(
            "the panel put away",
            async () => ((await labelled("translation"))?.visible === false ? true : undefined),
            exited,
          );

          // Looked up again on "quick", then the pointer moves on to the next line.
          const quick = word("quick");
          await desktop.call("cursor.move", {
            x: Math.floor((quick.left + quick.right) / 2),
            y: Math.floor((quick.top + quick.bottom) / 2),
          });
          await pause(250);
          await pressShortcut();
          await eventually(
            "the outline around quick",
            async () => {
              const shown = await outline();
              return shown && Math.abs(shown.left - (quick.left - margin)) <= tolerancePx ? shown : undefined;
            },
            exited,
          );
          // The person sees the word in the panel, then presses again.
          await eventually(
            "quick in the panel",
            async () => ((await panel.locator('textarea[name="text"]').inputValue()) === "quick" ? true : undefined),
            exited,
          );
          // Pressed again with the outline on screen: the program's own capture of the
          // region leaves its highlight window out (checked on the stored images below).
          // (The hand trembles a little on the word first, as a hand does.)
          await desktop.call("cursor.move", {
            x: Math.floor((quick.left + quick.right) / 2) + 3,
            y: Math.floor((quick.top + quick.bottom) / 2),
          });
          await pause(300);
          await pressShortcut();
          await eventually(
            "the second look-up of quick in the OCR history",
            async () => ((await cursorCaptures()).length >= (scale === 1 ? 3 : 6) ? true : undefined),
            exited,
          );
          // The hand moves on, down and away from the line.
          await desktop.call("cursor.move", { x: quick.left - 40, y: quick.bottom + 60 });
          await eventually(
            "the outline gone on the move",
            async () => ((await outline()) === null ? true : undefined),
            exited,
          );
          await desktop.call("keys", { keys: "Escape" });
          await desktop.call("app.stop", { pid: viewer.pid });
        }
        // Six look-ups, each in the OCR history with its image file and the word; no stored
        // image holds the outline, though two were taken while it was on screen.
        const captures = await eventually(
          "the cursor captures in the OCR history",
          async () => {
            const rows = await cursorCaptures();
            return rows.length >= 6 ? rows : undefined;
          },
          exited,
        );
        expect(captures.map((row) => row.split("|")[1]).sort()).toEqual([
          "brown",
          "brown",
          "quick",
          "quick",
          "quick",
          "quick",
        ]);
        for (const row of captures) {
          const name = basename(row.split("|")[0]!);
          const file = await findFile(program.temp, name);
          expect(file, `the image ${name}`).toBeDefined();
          const pixels = decodeBmp(readFileSync(file!));
          const whole = { left: 0, top: 0, right: pixels.width, bottom: pixels.height };
          expect(boxOfColour(pixels, whole, outlineColour), `the outline in ${name}`).toBeNull();
        }
        // The user opens the History page: the six captures, each with its word and its picture.
        await page.click('nav [data-section="history"]');
        const listed = page.locator('[data-field="ocr-history"] li');
        await eventually(
          "the captures on the History page",
          async () => ((await listed.count()) === 6 ? true : undefined),
          exited,
        );
        expect((await listed.locator('[data-field="ocr-capture-text"]').allTextContents()).sort()).toEqual([
          "brown",
          "brown",
          "quick",
          "quick",
          "quick",
          "quick",
        ]);
        await eventually(
          "the pictures on the History page",
          async () =>
            (await listed.locator('img[data-field="ocr-capture-image"]').count()) === 6 &&
            (await listed
              .locator('img[data-field="ocr-capture-image"]')
              .evaluateAll((images) =>
                images.every(
                  (image) => (image as HTMLImageElement).complete && (image as HTMLImageElement).naturalWidth > 0,
                ),
              ))
              ? true
              : undefined,
          exited,
        );
        await page.locator('[data-field="ocr-history"]').scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(session.shots, "history-cursor-captures.png") });
        const lines = await programLogLines(program.temp);
        // The windows' drawn bounds matched the plan: the program logs no mismatch (the
        // consistent-geometry steps are below the log's default level).
        expect(lines.filter((line) => line.includes("[ocr.highlight.geometry-mismatch]"))).toEqual([]);
        // Nor does any selection disagree with the capture it was cut from.
        expect(lines.filter((line) => line.includes("[ocr.cursor.geometry-mismatch]"))).toEqual([]);

        // Each look-up is an ended run of the lookup workflow the engine ran: the lookup, then the panel.
        const database = (await findDatabase(join(program.temp, "local")))!;
        const runs = await eventually(
          "the six look-ups as ended workflow runs",
          async () => {
            const rows = execFileSync(
              "sqlite3",
              [
                database,
                "SELECT r.status || '|' || (SELECT group_concat(s.executable_id || ':' || s.status, ',') FROM (SELECT * FROM workflow_run_steps WHERE run_id = r.id ORDER BY sequence) s) FROM workflow_runs r WHERE r.workflow_id = 'app:cursor-lookup' AND r.ended_at_ms IS NOT NULL",
              ],
              { encoding: "utf8" },
            )
              .trim()
              .split("\n")
              .filter((row) => row !== "");
            return rows.length >= 6 ? rows : undefined;
          },
          exited,
        );
        expect(runs).toEqual(Array(6).fill("success|app:ocr/cursor-capture:success,app:translation/panel:success"));
        // Each word was looked up as a word: its results are stored as lookups.
        const lookedUp = await eventually(
          "the words' results stored as lookups",
          async () => {
            const rows = execFileSync(
              "sqlite3",
              [
                database,
                "SELECT DISTINCT s.text FROM processing_results r JOIN text_sources s ON s.id = r.source_id WHERE r.operation = 'lookup' ORDER BY s.text",
              ],
              { encoding: "utf8" },
            )
              .trim()
              .split("\n")
              .filter((row) => row !== "");
            return rows.includes("brown") && rows.includes("quick") ? rows : undefined;
          },
          exited,
        );
        expect(lookedUp).toEqual(expect.arrayContaining(["brown", "quick"]));
        // The user opens the Workflows page: the six runs, newest first, each with its word.
        await page.click('nav [data-section="workflows"]');
        const rows = page.locator("[data-workflow-run]");
        await expect.poll(() => rows.count(), { timeout: stepLimitMs }).toBe(6);
        expect(await page.locator('[data-field="workflow-summary"]').allTextContents()).toEqual([
          "quick",
          "quick",
          "brown",
          "quick",
          "quick",
          "brown",
        ]);
        expect(new Set(await page.locator('[data-field="workflow-label"]').allTextContents())).toEqual(
          new Set(["Translate the word under the pointer"]),
        );
        expect(
          new Set(
            await rows
              .locator('[data-field="workflow-status"]')
              .evaluateAll((items) => items.map((item) => item.getAttribute("data-status"))),
          ),
        ).toEqual(new Set(["success"]));
        await page.screenshot({ path: join(session.shots, "workflow-runs.png"), fullPage: true });
        await rows.first().locator('[data-action="open-workflow-run"]').click();
        const detail = page.locator("[data-workflow-detail]");
        await detail.waitFor({ timeout: stepLimitMs });
        expect(await detail.locator('[data-field="workflow-steps"] li').allTextContents()).toEqual([
          expect.stringContaining("Read the text under the pointer"),
          expect.stringContaining("Translate in the panel"),
        ]);
        await page.screenshot({ path: join(session.shots, "workflow-run-detail.png"), fullPage: true });
        await page.keyboard.press("Escape");
        await detail.waitFor({ state: "detached", timeout: stepLimitMs });
        desktop.close();
      }),
    testLimitMs,
  );

  it(
    "over an editor that offers its text, takes the UI Automation road, says so in the log, and outlines the word where the editor draws it",
    () =>
      session.drive(async (page) => {
        // The loopback model service is the one the first case picked in this program.
        const { program } = session;
        const exited = program.exitText;
        // The road's lines are debug lines, the level a developer picks to read them.
        await debugLogLevel(page);
        const desktop = await connectDesktopControl(program);
        const hand = desktopHand(desktop, { x: 0, y: 0 });
        // The person turns on reading an application's own text first, in Settings (at 100 %).
        await desktop.call("desktop.monitors", { monitors: [fullHdMonitor()] });
        const main = await hand.shown("main", exited);
        await hand.click(await screenPointOf(page.locator('nav [data-section="settings"]'), main));
        const fromApplication = page.locator("button#windowsUiaLookupEnabled");
        await fromApplication.waitFor({ timeout: stepLimitMs });
        await fromApplication.scrollIntoViewIfNeeded();
        expect(await fromApplication.getAttribute("data-state")).toBe("unchecked");
        // Clicked where it rests once the cards above it have come in.
        await restingBox(fromApplication);
        await hand.click(await screenPointOf(fromApplication, main));
        await expect.poll(() => fromApplication.getAttribute("data-state"), { timeout: stepLimitMs }).toBe("checked");
        await page
          .locator('[data-subsection="cursor-lookup"]')
          .screenshot({ path: join(session.shots, "settings-cursor-lookup.png") });
        const windows = async () =>
          (await desktop.call<{ windows: (ModelWindow & { client_rect: ScreenRect })[] }>("window.list")).windows;
        const editorText = "The quick brown fox jumps over the lazy dog.";
        for (const scale of [1, 1.5]) {
          await desktop.call("desktop.monitors", {
            monitors: [fullHdMonitor(Math.round(96 * scale))],
          });
          const editor = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
            image_path: "C:\\Program Files\\Notes\\notes.exe",
            windows: [
              {
                class: "NotesWindow",
                title: "Notes - fox.txt",
                rect: { left: 300, top: 600, right: 1100, bottom: 750 },
                text: editorText,
              },
            ],
          });
          const client = (await windows()).find((w) => w.hwnd === editor.windows[0])!.client_rect;
          // The editor lays its text in 12 x 24 cells from (8, 8) of its client area.
          const start = editorText.indexOf("brown");
          const brown: ScreenRect = {
            left: client.left + 8 + start * 12,
            top: client.top + 8,
            right: client.left + 8 + (start + 5) * 12,
            bottom: client.top + 8 + 24,
          };
          const around: ScreenRect = { left: 300, top: 600, right: 1100, bottom: 750 };
          const outline = async () => boxOfColour(await grabScreen(desktop, around), around, outlineColour);
          await desktop.call("cursor.move", { x: brown.left + 20, y: brown.top + 12 });
          await pause(250);
          await hand.altChord(keyE);
          const box = await eventually("the outline on screen", async () => (await outline()) ?? undefined, exited);
          // Kept for a person to look at.
          const shot = await desktop.call<{ png: string }>("screen.grab", { rect: around });
          writeFileSync(join(session.shots, `editor-outline-${scale}.png`), Buffer.from(shot.png, "base64"));
          expect(Math.abs(box.left - (brown.left - margin)), `left at ${scale}`).toBeLessThanOrEqual(tolerancePx);
          expect(Math.abs(box.top - (brown.top - margin)), `top at ${scale}`).toBeLessThanOrEqual(tolerancePx);
          expect(Math.abs(box.right - (brown.right + margin)), `right at ${scale}`).toBeLessThanOrEqual(tolerancePx);
          expect(Math.abs(box.bottom - (brown.bottom + margin)), `bottom at ${scale}`).toBeLessThanOrEqual(tolerancePx);
          const panel = await programPage(program, "/translation");
          await eventually(
            "the word in the panel",
            async () => ((await panel.locator('textarea[name="text"]').inputValue()) === "brown" ? true : undefined),
            exited,
          );
          await panel.waitForSelector(
            '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
            { timeout: stepLimitMs },
          );
          await eventually(
            "the road in the log",
            async () => {
              const lines = await programLogLines(program.temp);
              return lines.some(
                (line) =>
                  line.includes("[ocr.cursor-native.completed]") &&
                  line.includes("source=structured_accessibility") &&
                  line.includes(`selectedWordUtf16Length=5`),
              )
                ? true
                : undefined;
            },
            exited,
          );
          await desktop.call("keys", { keys: "Escape" });
          await eventually(
            "the outline gone on Escape",
            async () => ((await outline()) === null ? true : undefined),
            exited,
          );
          await desktop.call("app.stop", { pid: editor.pid });
        }
        const lines = await programLogLines(program.temp);
        expect(lines.some((line) => line.includes("routerOrder=structured_accessibility_then_native_ocr"))).toBe(true);
        desktop.close();
      }),
    testLimitMs,
  );

  it(
    "over a part of a window with no text, says beside the pointer that none was found, and its button opens the OCR settings",
    () =>
      session.drive(async (page) => {
        const { program } = session;
        const exited = program.exitText;
        const desktop = await connectDesktopControl(program);
        const hand = desktopHand(desktop, { x: 0, y: 0 });
        await desktop.call("desktop.monitors", {
          monitors: [fullHdMonitor()],
        });
        // A picture with nothing written on it.
        const viewer = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
          image_path: "C:\\Program Files\\Viewer\\viewer.exe",
          windows: [
            {
              class: "ViewerWindow",
              title: "Viewer - blank.png",
              control: "image",
              rect: { left: 300, top: 600, right: 1100, bottom: 750 },
              drawnText: [],
            },
          ],
        });
        const database = await eventually(
          "the program's database",
          () => findDatabase(join(program.temp, "local")),
          exited,
        );
        const foundNothing = () =>
          Number(
            execFileSync(
              "sqlite3",
              [
                database,
                "SELECT count(*) FROM workflow_runs WHERE workflow_id = 'app:cursor-lookup' AND status = 'cancelled' AND reason_text = 'no_text' AND ended_at_ms IS NOT NULL",
              ],
              { encoding: "utf8" },
            ).trim(),
          );
        const before = foundNothing();
        const at = { x: 700, y: 660 };
        await hand.reach(at);
        await hand.altChord(keyE);
        const light = await programPage(program, "/main-light.html");
        light.setDefaultTimeout(stepLimitMs);
        const notice = light.locator('[data-surface="toast"][data-feedback="no_text"]');
        await notice.waitFor();
        expect(await notice.locator('[data-field="feedback-message"]').textContent()).toBe(
          "No text was found under the pointer.",
        );
        // Beside the pointer, below it.
        const capsule = await hand.shown("capsule", exited);
        expect(capsule.rect.top, `notice ${JSON.stringify(capsule.rect)} below ${JSON.stringify(at)}`).toBeGreaterThan(
          at.y,
        );
        expect(capsule.rect.top - at.y).toBeLessThan(60);
        expect(capsule.rect.left <= at.x && at.x <= capsule.rect.right).toBe(true);
        const shot = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 300, top: 600, right: 1100, bottom: capsule.rect.bottom + 20 },
        });
        writeFileSync(join(session.shots, "no-text-notice.png"), Buffer.from(shot.png, "base64"));
        // The person clicks its button where it is drawn: the main window, at the OCR services.
        const button = notice.locator('[data-action="ocr_settings"]');
        await hand.click(await screenPointOf(button, (await hand.labelled("capsule"))!));
        await hand.shown("main", exited);
        await page.waitForSelector('nav [data-section="translate"][aria-current="page"]', { timeout: stepLimitMs });
        await eventually(
          "the notice put away",
          async () => ((await hand.labelled("capsule"))?.visible === false ? true : undefined),
          exited,
        );
        // The press is a run of the lookup workflow that found nothing.
        await eventually(
          "the look-up that found nothing as an ended run",
          async () => (foundNothing() === before + 1 ? true : undefined),
          exited,
        );
        await desktop.call("app.stop", { pid: viewer.pid });
        desktop.close();
      }),
    testLimitMs,
  );
});
