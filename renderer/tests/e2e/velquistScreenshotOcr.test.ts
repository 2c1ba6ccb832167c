// Screenshot OCR in the real program on the stand-in desktop: two monitors at
// 100 % and 150 %, a pixel-only viewer whose two lines run across the seam.
// The user presses the shortcut, drags a box over both lines and lets go; the
// OCR window shows both lines in reading order beside the picture, translated
// by the loopback model service, and says they were copied; the overlay is
// gone and the clipboard holds the lines; the capture is in the OCR history
// with its picture. The user clears the text (its translation goes) and has
// the picture read again. Escape during a drag leaves no window, temporary
// file, image, history record or clipboard change. A QR code is read and
// copied; a user whose display language has no OCR pack is told so (nothing
// copied; the notice and its link readable in the dark theme too) and reads in English; the History page shows the captures'
// pictures, finds one by its text, deletes one and opens another. With
// copying turned off in Settings, a screenshot leaves the clipboard as it was;
// "New screenshot" in the OCR window takes one more; a capture the system
// refuses is told in the OCR window; with screenshot OCR switched off, the
// shortcut takes no screenshot and the OCR window says so.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { readdir, writeFile } from "node:fs/promises";
import { basename, join } from "node:path";
import { describe, expect, it } from "vitest";
import { type ModelWindow, screenPointOf, unicodeText } from "./capsuleRoad";
import { twoMonitors } from "./desktopControl";
import { qrCodePng, qrCodeText } from "./qrCodePicture";
import { stepLimitMs, testLimitMs } from "./limits";
import { readableContrast, textContrast } from "./textContrast";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  findDatabase,
  pickLoopbackTranslator,
  programPage,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

const leftAlt = 0xa4;
const keyS = 0x53;
const escapeKey = 0x1b;
const deleteKey = 0x2e;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const firstLine = "The quick brown fox jumps";
const secondLine = "over the lazy dog again";

// A file of that name anywhere under the folder.
async function findFile(folder: string, name: string): Promise<string | undefined> {
  for (const entry of await readdir(folder, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && entry.name === name) return join(entry.parentPath, entry.name);
  }
  return undefined;
}

describe.skipIf(!canRunProgram)("Screenshot OCR in the real program", () => {
  const session = useProgramWithFakeModel("velquist-screenshot-ocr-", { desktopControl: true });
  // The program's own temporary folder, where its OCR files and managed images live.
  const filesIn = async (folder: string) =>
    (await readdir(join(session.program.tempFolder, folder)).catch(() => [])).length;

  it(
    "reads and translates two lines across the monitors, and Escape leaves nothing behind",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desktop = await connectDesktopControl(program);
        await desktop.call("desktop.monitors", { monitors: twoMonitors({ width: 1920, height: 1200, dpi: 144 }) });
        const key = async (vk: number, up: boolean) => {
          await desktop.call("key", { vk, up });
          await pause(40 + Math.floor(Math.random() * 30));
        };
        const pressShortcut = async () => {
          await key(leftAlt, false);
          await key(keyS, false);
          await key(keyS, true);
          await key(leftAlt, true);
        };
        let pointer = { x: 600, y: 600 };
        const moveTo = async (at: { x: number; y: number }, steps = 12) => {
          for (let step = 1; step <= steps; step += 1) {
            await pause(16);
            await desktop.call("cursor.move", {
              x: Math.round(pointer.x + ((at.x - pointer.x) * step) / steps),
              y: Math.round(pointer.y + ((at.y - pointer.y) * step) / steps),
            });
          }
          pointer = at;
        };
        type ListedWindow = ModelWindow & { class: string };
        const windows = async () => (await desktop.call<{ windows: ListedWindow[] }>("window.list")).windows;
        const overlays = async () =>
          (await windows()).filter((w) => w.class.startsWith("VelquistNativeScreenshotOverlay") && w.visible);
        // The OCR history's screenshots, as [image path, width, height, recognised text].
        const screenshotCaptures = async (): Promise<string[][]> => {
          const database = await findDatabase(join(program.temp, "local"));
          if (!database) return [];
          const rows = execFileSync(
            "sqlite3",
            [
              "-json",
              database,
              "SELECT a.managed_path AS path, c.image_width AS width, c.image_height AS height, r.recognized_text AS text FROM ocr_captures c JOIN history_artifacts a ON a.id = c.image_artifact_id AND a.state = 'available' JOIN ocr_recognition_results r ON r.capture_id = c.id WHERE c.source_kind = 'screenshot' ORDER BY c.captured_at",
            ],
            { encoding: "utf8" },
          ).trim();
          if (rows === "") return [];
          return (JSON.parse(rows) as Record<string, string | number>[]).map((row) =>
            [row.path, row.width, row.height, row.text].map(String),
          );
        };
        const clipboardSequence = async () => (await desktop.call<{ sequence: number }>("clipboard.read")).sequence;
        // The clipboard's text, its line ends as the page shows them.
        const clipboardText = async () => {
          const { formats } = await desktop.call<{ formats: Array<{ format: number; bytes: string }> }>(
            "clipboard.read",
          );
          const text = formats.find((entry) => entry.format === unicodeText);
          return text
            ? Buffer.from(text.bytes, "base64").toString("utf16le").replace(/\0+$/, "").replace(/\r\n/g, "\n")
            : undefined;
        };
        const copiedToClipboard = (what: string, expected: string) =>
          eventually(what, async () => ((await clipboardText()) === expected ? true : undefined), exited);

        const viewer = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
          image_path: "C:\\Program Files\\Viewer\\viewer.exe",
          windows: [
            {
              class: "ViewerWindow",
              title: "Viewer - lines.png",
              control: "image",
              rect: { left: 1000, top: 280, right: 1600, bottom: 460 },
              drawnText: [
                { text: firstLine, font: "sans", pixelSize: 24, x: 20, y: 16 },
                { text: secondLine, font: "sans", pixelSize: 24, x: 20, y: 64 },
              ],
            },
          ],
        });
        const sequenceBefore = await clipboardSequence();
        const ocrFiles = await filesIn("velquist-ocr");
        const storedImages = await filesIn("velquist-images-com_velquist");

        // The shortcut, then a box dragged over both lines and let go.
        await moveTo({ x: 1010, y: 300 });
        await pause(200);
        await pressShortcut();
        await eventually(
          "an overlay on both monitors",
          async () => ((await overlays()).length === 2 ? true : undefined),
          exited,
        );
        const grab = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 0, right: 3200, bottom: 1200 },
        });
        await writeFile(join(shots, "overlay.png"), Buffer.from(grab.png, "base64"));
        await desktop.call("mouse", { action: "down", ...pointer });
        await pause(80);
        await moveTo({ x: 1590, y: 450 }, 20);
        await pause(120);
        const dragging = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 0, right: 3200, bottom: 1200 },
        });
        await writeFile(join(shots, "overlay-drag.png"), Buffer.from(dragging.png, "base64"));
        await desktop.call("mouse", { action: "up", ...pointer });

        const ocr = await programPage(program, "/ocr");
        ocr.setDefaultTimeout(stepLimitMs);
        const text = ocr.locator('textarea[name="text"]');
        const read = await eventually(
          "both lines in the OCR window",
          async () => {
            const value = await text.inputValue().catch(() => "");
            return value.includes("lazy") && value.includes("quick") ? value : undefined;
          },
          exited,
        );
        const lines = read
          .split("\n")
          .map((line) => line.trim())
          .filter((line) => line !== "");
        expect(lines, read).toEqual([firstLine, secondLine]);
        // The lines went to the clipboard by themselves, and the window says so.
        await copiedToClipboard("both lines on the clipboard", read);
        expect(await clipboardSequence()).toBeGreaterThan(sequenceBefore);
        expect(await ocr.locator('[data-field="ocr-auto-copied"]').textContent()).toBe(
          `Copied ${[...read].length} characters to the clipboard.`,
        );
        await ocr.waitForSelector('img[data-field="ocr-screenshot-image"]');
        await ocr.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
        );
        expect(fake.received.some((request) => JSON.stringify(request.body).includes("lazy dog"))).toBe(true);
        await ocr.screenshot({ path: join(shots, "ocr-window.png") });
        expect(await overlays()).toEqual([]);

        // The user clears the text, then has the picture read again.
        const click = async (at: { x: number; y: number }) => {
          await moveTo(at);
          await pause(150);
          await desktop.call("mouse", { action: "down", ...at });
          await pause(50);
          await desktop.call("mouse", { action: "up", ...at });
          await pause(100);
        };
        const ocrWindow = async () => (await windows()).find((w) => w.label === "ocr" && w.visible);
        const shownOcr = await eventually("the OCR window on screen", ocrWindow, exited);
        expect(await ocr.locator('[data-field="ocr-recognition-language"]').inputValue()).toBe("auto");
        await click(await screenPointOf(text, shownOcr));
        await desktop.call("keys", { keys: "Ctrl+A" });
        await pause(60);
        await key(deleteKey, false);
        await key(deleteKey, true);
        await eventually("the text cleared", async () => ((await text.inputValue()) === "" ? true : undefined), exited);
        // Its translation goes with it.
        await eventually(
          "the old translation gone",
          async () => ((await ocr.locator('output[data-field="live-result"]').count()) === 0 ? true : undefined),
          exited,
        );
        const asked = fake.received.length;
        await click(await screenPointOf(ocr.locator('[data-action="ocr-recognize-again"]'), shownOcr));
        const reread = await eventually(
          "both lines read again",
          async () => {
            const value = await text.inputValue().catch(() => "");
            return value.includes("lazy") && value.includes("quick") ? value : undefined;
          },
          exited,
        );
        expect(
          reread
            .split("\n")
            .map((line) => line.trim())
            .filter((line) => line !== ""),
        ).toEqual([firstLine, secondLine]);
        // The new reading is translated anew.
        await eventually(
          "the new reading translated",
          async () =>
            fake.received.slice(asked).some((request) => JSON.stringify(request.body).includes("lazy dog"))
              ? true
              : undefined,
          exited,
        );
        expect(await ocr.locator('[data-field="ocr-recognize-failed"]').count()).toBe(0);
        await ocr.screenshot({ path: join(shots, "ocr-window-again.png") });
        // The new reading is copied like the first.
        await copiedToClipboard("the new reading on the clipboard", reread);
        await ocr.waitForSelector('[data-field="ocr-auto-copied"]');
        let sequenceShown = await clipboardSequence();
        // The picture went from the program's temporary folder once shown.
        await eventually(
          "the picture given back",
          async () => ((await filesIn("velquist-images-com_velquist")) === storedImages ? true : undefined),
          exited,
        );
        expect(await filesIn("velquist-ocr")).toBe(ocrFiles);
        // The capture is in the OCR history with both lines and a picture of its size.
        const [kept] = await eventually(
          "the screenshot in the OCR history",
          async () => {
            const rows = await screenshotCaptures();
            return rows.length === 1 ? rows : undefined;
          },
          exited,
        );
        const [path, width, height, keptText] = kept!;
        expect(keptText).toContain(firstLine);
        expect(keptText).toContain(secondLine);
        const file = await findFile(program.temp, basename(path!));
        expect(file, `the history image ${path}`).toBeDefined();
        const bmp = readFileSync(file!);
        expect(bmp.toString("latin1", 0, 2)).toBe("BM");
        expect([bmp.readInt32LE(18), Math.abs(bmp.readInt32LE(22))]).toEqual([Number(width), Number(height)]);
        // And the History page lists it with its text.
        await page.click('nav [data-section="history"]');
        const listed = page.locator('[data-field="ocr-history"] [data-field="ocr-capture-text"]');
        await eventually(
          "the screenshot on the History page",
          async () =>
            (await listed.allTextContents()).some((entry) => entry.includes(firstLine) && entry.includes(secondLine))
              ? true
              : undefined,
          exited,
        );
        await page.locator('[data-field="ocr-history"]').scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(shots, "history-page.png") });

        // Again, but Escape while the button is still down.
        await desktop.call("window.focus", { hwnd: viewer.windows[0]! }).catch(() => undefined);
        await moveTo({ x: 1010, y: 300 });
        await pause(200);
        const shownBefore = (await windows()).filter((w) => w.visible).length;
        await pressShortcut();
        await eventually("the overlay again", async () => ((await overlays()).length === 2 ? true : undefined), exited);
        await desktop.call("mouse", { action: "down", ...pointer });
        await pause(80);
        await moveTo({ x: 1400, y: 400 }, 10);
        await key(escapeKey, false);
        await key(escapeKey, true);
        await eventually("the overlay gone", async () => ((await overlays()).length === 0 ? true : undefined), exited);
        await desktop.call("mouse", { action: "up", ...pointer });
        await pause(500);
        expect((await windows()).filter((w) => w.visible).length).toBeLessThanOrEqual(shownBefore);
        expect(await filesIn("velquist-ocr")).toBe(ocrFiles);
        expect(await filesIn("velquist-images-com_velquist")).toBe(storedImages);
        expect(await clipboardSequence()).toBe(sequenceShown);
        expect(await screenshotCaptures()).toHaveLength(1);

        // A QR code the viewer shows on the 150 % monitor, read in the same road.
        const qrViewer = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
          image_path: "C:\\Program Files\\Viewer\\viewer.exe",
          windows: [
            {
              class: "ViewerWindow",
              title: "Viewer - code.png",
              control: "image",
              rect: { left: 1800, top: 500, right: 2150, bottom: 850 },
              drawnPictures: [{ png: qrCodePng, x: 40, y: 40 }],
            },
          ],
        });
        await moveTo({ x: 1805, y: 505 });
        await pause(200);
        await pressShortcut();
        await eventually(
          "the overlay for the code",
          async () => ((await overlays()).length === 2 ? true : undefined),
          exited,
        );
        await desktop.call("mouse", { action: "down", ...pointer });
        await pause(80);
        await moveTo({ x: 2145, y: 845 }, 20);
        await pause(120);
        const codeDrag = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 0, right: 3200, bottom: 1200 },
        });
        await writeFile(join(shots, "overlay-code.png"), Buffer.from(codeDrag.png, "base64"));
        await desktop.call("mouse", { action: "up", ...pointer });
        await eventually(
          "the code's content in the OCR window",
          async () =>
            (await ocr.locator('[data-field="ocr-qr-codes"] li').allTextContents()).includes(qrCodeText)
              ? true
              : undefined,
          exited,
        );
        await ocr.screenshot({ path: join(shots, "ocr-window-qr.png") });
        expect(await overlays()).toEqual([]);
        // A picture of only a code: its content is what is copied.
        await copiedToClipboard("the code's content on the clipboard", qrCodeText);
        sequenceShown = await clipboardSequence();

        // A user whose Windows display language has no OCR language pack: the
        // OCR window says so, and reads the lines once English is picked.
        await desktop.call("ocr.profileLanguages", { languages: ["ko-KR"] });
        await desktop.call("window.focus", { hwnd: viewer.windows[0]! }).catch(() => undefined);
        await moveTo({ x: 1010, y: 300 });
        await pause(200);
        await pressShortcut();
        await eventually(
          "the overlay once more",
          async () => ((await overlays()).length === 2 ? true : undefined),
          exited,
        );
        await desktop.call("mouse", { action: "down", ...pointer });
        await pause(80);
        await moveTo({ x: 1590, y: 450 }, 20);
        await pause(120);
        await desktop.call("mouse", { action: "up", ...pointer });
        const failed = ocr.locator('[data-field="ocr-recognize-failed"]');
        await eventually(
          "the failure in the OCR window",
          async () =>
            (await failed.textContent().catch(() => ""))?.includes(
              "The system has no OCR language pack for your Windows display languages.",
            )
              ? true
              : undefined,
          exited,
        );
        expect(await text.inputValue()).toBe("");
        // Nothing read, nothing copied.
        expect(await clipboardSequence()).toBe(sequenceShown);
        expect(await ocr.locator('[data-field="ocr-auto-copied"]').count()).toBe(0);
        await ocr.screenshot({ path: join(shots, "ocr-window-failed.png") });
        // In the dark theme the notice, what to do and the way to add a language read in their light box.
        await storeSetting(page, "app.themeMode", "dark");
        await expect
          .poll(() => ocr.evaluate(() => document.documentElement.dataset.theme), { timeout: stepLimitMs })
          .toBe("dark");
        for (const line of [
          failed.locator("p").nth(0),
          failed.locator("p").nth(1),
          ocr.locator('[data-action="ocr-language-support"]'),
        ])
          expect(await textContrast(line), (await line.textContent()) ?? "").toBeGreaterThanOrEqual(readableContrast);
        await ocr.screenshot({ path: join(shots, "ocr-window-failed-dark.png") });
        await storeSetting(page, "app.themeMode", "light");
        await expect
          .poll(() => ocr.evaluate(() => document.documentElement.dataset.theme), { timeout: stepLimitMs })
          .toBe("light");
        const failedOn = await eventually("the OCR window on screen again", ocrWindow, exited);
        // The language list, opened and walked with the keys.
        const language = ocr.locator('[data-field="ocr-recognition-language"]');
        const english = await language.evaluate((select: HTMLSelectElement) =>
          Array.from(select.options).findIndex((option) => option.value.startsWith("en")),
        );
        expect(english).toBeGreaterThan(0);
        await click(await screenPointOf(language, failedOn));
        for (let step = 0; step < english; step += 1) {
          await key(0x28, false);
          await key(0x28, true);
        }
        await key(0x0d, false);
        await key(0x0d, true);
        await eventually(
          "both lines read in English",
          async () => {
            const value = await text.inputValue().catch(() => "");
            return value.includes("lazy") && value.includes("quick") ? value : undefined;
          },
          exited,
        );
        expect(await failed.count()).toBe(0);
        expect((await language.inputValue()).startsWith("en")).toBe(true);
        await copiedToClipboard("the English reading on the clipboard", await text.inputValue());
        await ocr.screenshot({ path: join(shots, "ocr-window-english.png") });

        // On the History page the user deletes the code's capture and opens the
        // lines' capture in the OCR window again.
        const main = (await windows()).find((w) => w.label === "main")!;
        await desktop.call("taskbar.click", { hwnd: main.hwnd });
        const mainShown = await eventually(
          "the main window in front",
          async () => (await windows()).find((w) => w.label === "main" && w.visible && w.foreground),
          exited,
        );
        const rows = page.locator('[data-field="ocr-history"] li');
        await eventually("both captures listed", async () => ((await rows.count()) === 2 ? true : undefined), exited);
        const linesRow = rows.filter({ hasText: firstLine });
        const codeRow = rows.filter({ hasNotText: firstLine });
        await eventually(
          "the pictures on the History page",
          async () =>
            (await page
              .locator('[data-field="ocr-history"] img[data-field="ocr-capture-image"]')
              .evaluateAll((images) =>
                images.every(
                  (image) => (image as HTMLImageElement).complete && (image as HTMLImageElement).naturalWidth > 0,
                ),
              )) && (await page.locator('[data-field="ocr-history"] img').count()) === 2
              ? true
              : undefined,
          exited,
        );
        await page.locator('[data-field="ocr-history"]').scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(shots, "history-captures.png") });
        // The code's capture shows what was found in it.
        expect(await codeRow.locator('[data-field="ocr-capture-text"]').textContent()).toBe(qrCodeText);
        // The user finds the lines' capture by a word of it, then empties the search.
        const search = page.locator('input[name="ocrHistorySearch"]');
        await search.scrollIntoViewIfNeeded();
        // The person looks for the caret in the box before typing, and clicks
        // again where the box now stands when the click did not put it there.
        const focused = () => search.evaluate((box) => box === document.activeElement);
        for (let look = 0; look < 3 && !(await focused()); look += 1) {
          await click(await screenPointOf(search, mainShown));
          const until = Date.now() + 3000;
          while (Date.now() < until && !(await focused())) await pause(100);
        }
        expect(await focused()).toBe(true);
        for (const letter of ["L", "A", "Z", "Y"]) {
          await pause(90 + Math.floor(Math.random() * 60));
          await desktop.call("keys", { keys: letter });
        }
        await eventually(
          "only the lines' capture found",
          async () => ((await rows.count()) === 1 && (await linesRow.count()) === 1 ? true : undefined),
          exited,
        );
        await page.screenshot({ path: join(shots, "history-captures-search.png") });
        await desktop.call("keys", { keys: "Ctrl+A" });
        await pause(60);
        await key(deleteKey, false);
        await key(deleteKey, true);
        await eventually("both captures again", async () => ((await rows.count()) === 2 ? true : undefined), exited);
        // Today, with both, is the date to pick.
        const dates = page.locator('select[name="ocrHistoryDate"] option');
        expect(await dates.allTextContents()).toEqual([
          "All dates",
          `${new Intl.DateTimeFormat("en", { dateStyle: "medium" }).format(new Date())} (2)`,
        ]);
        await click(await screenPointOf(page.locator('select[name="ocrHistoryDate"]'), mainShown));
        await key(0x28, false);
        await key(0x28, true);
        await key(0x0d, false);
        await key(0x0d, true);
        await eventually(
          "today's captures",
          async () =>
            (await page.locator('select[name="ocrHistoryDate"]').inputValue()) !== "" && (await rows.count()) === 2
              ? true
              : undefined,
          exited,
        );
        const codeId = await codeRow.getAttribute("data-ocr-capture");
        const [codePath] = (await screenshotCaptures()).find((row) => !row[3]?.includes(firstLine)) ?? [];
        expect(await findFile(program.temp, basename(codePath!))).toBeDefined();
        await click(await screenPointOf(codeRow.locator('[data-action="ocr-capture-delete"]'), mainShown));
        await eventually(
          "the code's capture gone",
          async () => ((await rows.count()) === 1 ? true : undefined),
          exited,
        );
        expect(await rows.getAttribute("data-ocr-capture")).not.toBe(codeId);
        expect(await screenshotCaptures()).toHaveLength(1);
        // Its picture goes with it.
        await eventually(
          "the deleted capture's picture gone",
          async () => ((await findFile(program.temp, basename(codePath!))) === undefined ? true : undefined),
          exited,
        );
        await click(await screenPointOf(linesRow.locator('[data-action="ocr-capture-open"]'), mainShown));
        await eventually(
          "the stored capture in the OCR window",
          async () => {
            const value = await text.inputValue().catch(() => "");
            return value.includes("lazy") && value.includes("quick") && (await failed.count()) === 0 ? true : undefined;
          },
          exited,
        );
        await ocr.waitForSelector('img[data-field="ocr-screenshot-image"]');
        await ocr.screenshot({ path: join(shots, "ocr-window-from-history.png") });
        // The copy it was handed over in is given back.
        await eventually(
          "the opened capture's picture given back",
          async () => ((await filesIn("velquist-images-com_velquist")) === storedImages ? true : undefined),
          exited,
        );

        // The user turns automatic copying off in Settings; the next
        // screenshot, of the first line only, leaves the clipboard as it was.
        await desktop.call("taskbar.click", { hwnd: main.hwnd });
        const mainAgain = await eventually(
          "the main window in front again",
          async () => (await windows()).find((w) => w.label === "main" && w.visible && w.foreground),
          exited,
        );
        await click(await screenPointOf(page.locator('nav [data-section="settings"]'), mainAgain));
        const autoCopy = page.locator('button[role="switch"]#ocrAutoCopy');
        await autoCopy.scrollIntoViewIfNeeded();
        expect(await autoCopy.getAttribute("aria-checked")).toBe("true");
        await click(await screenPointOf(autoCopy, mainAgain));
        await eventually(
          "copying turned off",
          async () => ((await autoCopy.getAttribute("aria-checked")) === "false" ? true : undefined),
          exited,
        );
        await page.screenshot({ path: join(shots, "settings-ocr.png") });
        const sequenceOff = await clipboardSequence();
        // The user's Windows has its English language pack again.
        await desktop.call("ocr.profileLanguages", { languages: ["en-US"] });
        await desktop.call("window.focus", { hwnd: viewer.windows[0]! }).catch(() => undefined);
        await moveTo({ x: 1010, y: 300 });
        await pause(200);
        await pressShortcut();
        await eventually(
          "the overlay, copying off",
          async () => ((await overlays()).length === 2 ? true : undefined),
          exited,
        );
        await desktop.call("mouse", { action: "down", ...pointer });
        await pause(80);
        await moveTo({ x: 1590, y: 366 }, 20);
        await pause(120);
        await desktop.call("mouse", { action: "up", ...pointer });
        await eventually(
          "the first line alone in the OCR window",
          async () => ((await text.inputValue().catch(() => "")).trim() === firstLine ? true : undefined),
          exited,
        );
        expect(await ocr.locator('[data-field="ocr-auto-copied"]').count()).toBe(0);
        expect(await clipboardSequence()).toBe(sequenceOff);

        // "New screenshot" in the OCR window opens the overlay as the shortcut does.
        const ocrShown = await eventually("the OCR window for a new screenshot", ocrWindow, exited);
        await click(await screenPointOf(ocr.locator('[data-action="ocr-new-screenshot"]'), ocrShown));
        await eventually(
          "the overlay from the OCR window",
          async () => ((await overlays()).length === 2 ? true : undefined),
          exited,
        );
        await moveTo({ x: 1010, y: 300 });
        await pause(120);
        await desktop.call("mouse", { action: "down", ...pointer });
        await pause(80);
        await moveTo({ x: 1590, y: 450 }, 20);
        await pause(120);
        await desktop.call("mouse", { action: "up", ...pointer });
        await eventually(
          "both lines from the OCR window's screenshot",
          async () => {
            const value = await text.inputValue().catch(() => "");
            return value.includes("lazy") && value.includes("quick") ? true : undefined;
          },
          exited,
        );
        await ocr.screenshot({ path: join(shots, "ocr-window-new-screenshot.png") });
        expect(await clipboardSequence()).toBe(sequenceOff);

        // The system refuses the screen's capture: the OCR window says so, not the hidden main window.
        await desktop.call("fault.set", { call: "RoInitialize", mode: "fail", code: 0x80004005, count: 1 });
        await desktop.call("window.focus", { hwnd: viewer.windows[0]! }).catch(() => undefined);
        await pause(200);
        await pressShortcut();
        const captureFailed = ocr.locator('[data-field="ocr-capture-failed"]');
        await eventually(
          "the failed capture in the OCR window",
          async () =>
            (await captureFailed.textContent().catch(() => ""))?.includes("The screen area could not be captured.")
              ? true
              : undefined,
          exited,
        );
        await eventually("the OCR window shown for the failure", ocrWindow, exited);
        expect(await overlays()).toEqual([]);
        expect(await text.inputValue()).toBe("");
        expect(await page.getByText("The screen area could not be captured.").count()).toBe(0);
        await ocr.screenshot({ path: join(shots, "ocr-window-capture-failed.png") });

        // The user switches screenshot OCR off in Settings: the shortcut takes
        // no screenshot, and the OCR window says that OCR is off.
        await desktop.call("taskbar.click", { hwnd: main.hwnd });
        const mainOnceMore = await eventually(
          "the main window in front once more",
          async () => (await windows()).find((w) => w.label === "main" && w.visible && w.foreground),
          exited,
        );
        const ocrEnabled = page.locator('button[role="switch"]#ocrEnabled');
        await ocrEnabled.scrollIntoViewIfNeeded();
        expect(await ocrEnabled.getAttribute("aria-checked")).toBe("true");
        await click(await screenPointOf(ocrEnabled, mainOnceMore));
        await eventually(
          "screenshot OCR turned off",
          async () => ((await ocrEnabled.getAttribute("aria-checked")) === "false" ? true : undefined),
          exited,
        );
        await desktop.call("window.focus", { hwnd: viewer.windows[0]! }).catch(() => undefined);
        await pause(200);
        await pressShortcut();
        await eventually(
          "the OCR window saying OCR is off",
          async () =>
            (await captureFailed.textContent().catch(() => ""))?.includes("Screenshot OCR is switched off.")
              ? true
              : undefined,
          exited,
        );
        await eventually("the OCR window shown for OCR off", ocrWindow, exited);
        expect(await captureFailed.getAttribute("data-reason")).toBe("disabled");
        expect(await overlays()).toEqual([]);
        await ocr.screenshot({ path: join(shots, "ocr-window-ocr-off.png") });
        // In the dark theme the way on can still be read in its light box.
        await storeSetting(page, "app.themeMode", "dark");
        await expect
          .poll(() => ocr.evaluate(() => document.documentElement.dataset.theme), { timeout: stepLimitMs })
          .toBe("dark");
        const wayOn = captureFailed.locator("p").nth(1);
        expect(await textContrast(wayOn), (await wayOn.textContent()) ?? "").toBeGreaterThanOrEqual(readableContrast);
        await ocr.screenshot({ path: join(shots, "ocr-window-ocr-off-dark.png") });
        await desktop.call("app.stop", { pid: qrViewer.pid });
        await desktop.call("app.stop", { pid: viewer.pid });
        desktop.close();
      }),
    testLimitMs,
  );
});
