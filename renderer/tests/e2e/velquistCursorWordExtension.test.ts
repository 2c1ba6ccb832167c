// The word under the pointer read by an OCR extension, in the real program on
// the stand-in desktop: the user installs a small OCR extension that finds
// the ink in the picture it is given and answers the line's text with its
// box; with the extension as the OCR service, the pointer on a word and the
// lookup shortcut, the word is outlined (placed by the program in the
// extension's box) and translated in the panel; the log names the
// extension's road. With a reader that gives text alone, the word is
// translated without an outline.
import { execFileSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fox, screenPointOf } from "./capsuleRoad";
import { openTextViewer, outlineColour } from "./cursorOutline";
import { desktopHand } from "./desktopHand";
import { fullHdMonitor, programLogLines } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import { zipArchive } from "./packageFiles";
import { boxOfColour, grabScreen, type ScreenRect } from "./screenPixels";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  findDatabase,
  pickLoopbackTranslator,
  programPage,
  storeSetting,
  useProgramWithFakeModel,
  debugLogLevel,
} from "./velquistProgram";

const keyE = 0x45;

// Finds the dark pixels of the picture (a BMP of 24 or 32 bits) and answers
// the line it was told with their box; "text" readers answer the text alone.
function inkReaderPackage(id: string, layout: "spatial-text" | "plain-text", line: string): Buffer {
  const manifest = {
    id,
    manifestVersion: 1,
    name: "%name%",
    version: "1.0.0",
    author: "Acme Tools <dev@acme.example>",
    main: "main.js",
    permissions: [],
    capabilities: [
      { id: "ocr", label: "Ink Reader", kind: "ocr", input: "image", output: "ocr-result", resultLayout: layout },
    ],
  };
  const script = `
var LINE = ${JSON.stringify(line)};
function u16(b, at) { return b[at] | (b[at + 1] << 8); }
function i32(b, at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24); }
defineExtension(__velquistManifest, {
  capabilities: {
    ocr: async function (ctx) {
      var b = ctx.input.image;
      ${layout === "plain-text" ? "return { text: LINE };" : ""}
      if (b[0] !== 66 || b[1] !== 77) throw new Error("a BMP was expected");
      var offset = i32(b, 10), width = i32(b, 18), rawHeight = i32(b, 22), bits = u16(b, 28);
      var height = Math.abs(rawHeight), size = bits / 8, stride = Math.ceil((width * size) / 4) * 4;
      var left = width, top = height, right = -1, bottom = -1;
      for (var y = 0; y < height; y++) {
        var row = rawHeight < 0 ? y : height - 1 - y;
        for (var x = 0; x < width; x++) {
          var at = offset + row * stride + x * size;
          if (b[at] + b[at + 1] + b[at + 2] < 240) {
            if (x < left) left = x;
            if (x > right) right = x;
            if (y < top) top = y;
            if (y > bottom) bottom = y;
          }
        }
      }
      if (right < 0) return { text: "", coordinateSpace: "input-image-pixels", blocks: [] };
      return {
        text: LINE,
        coordinateSpace: "input-image-pixels",
        blocks: [{ text: LINE, bounds: { x: left, y: top, width: right - left + 1, height: bottom - top + 1 } }],
      };
    },
  },
});
`;
  return zipArchive([
    { name: "manifest.json", content: JSON.stringify(manifest) },
    { name: "main.js", content: script },
    {
      name: "locales/en.json",
      content: JSON.stringify({ name: id === "inkreader" ? "Ink Reader" : "Line Reader" }),
      stored: true,
    },
  ]);
}

// The reader's OCR capability as the user's services name it (a community package of its author).
const refKeyOf = (id: string) =>
  `capability-ref:v1:service:${encodeURIComponent(`extension:community/acme-tools.${id}#default`)}:ocr`;

describe.skipIf(!canRunProgram)("The word under the pointer read by an OCR extension", () => {
  const session = useProgramWithFakeModel("velquist-cursor-extension-", { desktopControl: true });

  it(
    "outlines and translates the word the extension read, and translates a text read without places unoutlined",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        // The road's lines are debug lines, the level a developer picks to read them.
        await debugLogLevel(page);
        const desktop = await connectDesktopControl(program);
        await desktop.call("desktop.monitors", { monitors: [fullHdMonitor()] });
        const hand = desktopHand(desktop, { x: 900, y: 300 });

        // Each reader installed as a person does, from the Extensions page.
        const main = await hand.shown("main", exited);
        await hand.click(await screenPointOf(page.locator('nav [data-section="extensions"]'), main));
        for (const [id, layout, name] of [
          ["inkreader", "spatial-text", "Ink Reader"],
          ["linereader", "plain-text", "Line Reader"],
        ] as const) {
          const file = join(shots, `${id}-1.0.0.velqext`);
          await writeFile(file, inkReaderPackage(id, layout, fox));
          await desktop.call("file_dialog.answer", { paths: [file] });
          await hand.click(await screenPointOf(page.locator('[data-action="install-from-file"]'), main));
          const confirm = page.locator('[data-action="confirm-install"]');
          await confirm.waitFor({ timeout: stepLimitMs });
          await hand.click(await screenPointOf(confirm, main));
          await expect
            .poll(() => page.locator('[data-field="extensions-notice"]').textContent(), { timeout: stepLimitMs })
            .toBe(`${name} is installed.`);
        }

        // A viewer across the screen's width, so the region around the pointer is all page.
        const viewer = await openTextViewer(desktop, { left: 0, top: 500, right: 1920, bottom: 820 }, fox, {
          pixelSize: 20,
          at: { x: 800, y: 140 },
        });
        const brown = viewer.words.find((w) => w.text === "brown")!.rect;
        const around: ScreenRect = { left: 700, top: 560, right: 1300, bottom: 760 };
        const outline = async () => boxOfColour(await grabScreen(desktop, around), around, outlineColour);
        const panel = await programPage(program, "/translation");
        panel.setDefaultTimeout(stepLimitMs);
        const lookUp = async (expected: string) => {
          await hand.reach({
            x: Math.floor((brown.left + brown.right) / 2),
            y: Math.floor((brown.top + brown.bottom) / 2),
          });
          await hand.altChord(keyE);
          await eventually(
            `${expected} in the panel`,
            async () => ((await panel.locator('textarea[name="text"]').inputValue()) === expected ? true : undefined),
            exited,
          );
          await panel.waitForSelector(
            '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
          );
        };

        // The user's OCR service is the ink reader (chosen earlier in the OCR window's list).
        await storeSetting(page, "ocr.defaultSet", {
          capability: "ocr",
          strategy: "primary",
          members: [{ capabilityInstanceRefKey: refKeyOf("inkreader"), enabled: true }],
        });
        await lookUp("brown");
        const box = await eventually("the outline on screen", async () => (await outline()) ?? undefined, exited);
        const shot = await desktop.call<{ png: string }>("screen.grab", { rect: around });
        await writeFile(join(shots, "extension-outline.png"), Buffer.from(shot.png, "base64"));
        // Placed by the program inside the extension's box of the whole line: around "brown", not its neighbours.
        expect(box.left).toBeGreaterThan(viewer.words.find((w) => w.text === "quick")!.rect.right - 4);
        expect(box.right).toBeLessThan(viewer.words.find((w) => w.text === "fox")!.rect.left + 4);
        expect(box.left).toBeLessThanOrEqual(brown.left + 2);
        expect(box.right).toBeGreaterThanOrEqual(brown.right - 2);
        expect(box.top).toBeLessThanOrEqual(brown.top);
        expect(box.bottom).toBeGreaterThanOrEqual(brown.bottom);
        await eventually(
          "the extension's road in the log",
          async () => {
            const lines = await programLogLines(program.temp);
            return lines.some(
              (line) => line.includes("[ocr.cursor-native.completed]") && line.includes("extension_ocr"),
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
        await eventually(
          "the panel put away",
          async () => ((await hand.labelled("translation"))?.visible === false ? true : undefined),
          exited,
        );

        // A reader of text alone: the word is translated, nothing is outlined.
        await storeSetting(page, "ocr.defaultSet", {
          capability: "ocr",
          strategy: "primary",
          members: [{ capabilityInstanceRefKey: refKeyOf("linereader"), enabled: true }],
        });
        await hand.reach({ x: brown.left - 30, y: brown.top - 60 });
        // It read the whole region around the pointer: the line is translated.
        await lookUp(fox);
        await eventually(
          "why nothing is outlined, in the log",
          async () => {
            const lines = await programLogLines(program.temp);
            return lines.some((line) => line.includes("text_preserved_without_geometry")) ? true : undefined;
          },
          exited,
        );
        expect(await outline()).toBeNull();
        // Both readings are in the OCR history, each with its picture and the reader that read it.
        const readings = await eventually(
          "the two readings in the OCR history",
          async () => {
            const database = await findDatabase(join(program.temp, "local"));
            if (!database) return undefined;
            const rows = execFileSync(
              "sqlite3",
              [
                database,
                "SELECT r.provider_ref_key || '|' || r.recognized_text FROM ocr_captures c JOIN history_artifacts a ON a.id = c.image_artifact_id AND a.state = 'available' JOIN ocr_recognition_results r ON r.capture_id = c.id WHERE c.source_kind = 'cursor' ORDER BY c.captured_at, c.rowid",
              ],
              { encoding: "utf8" },
            )
              .trim()
              .split("\n")
              .filter((row) => row !== "");
            return rows.length >= 2 ? rows : undefined;
          },
          exited,
        );
        expect(readings).toEqual([`${refKeyOf("inkreader")}|brown`, `${refKeyOf("linereader")}|${fox}`]);
        await desktop.call("keys", { keys: "Escape" });
        await desktop.call("app.stop", { pid: viewer.pid });
        desktop.close();
      }),
    testLimitMs,
  );
});
