// Screenshot OCR through an extension's OCR capability, in the real program on
// the stand-in desktop: the user installs a small OCR extension from its
// package file, takes a screenshot of a pixel-only viewer (read first by the
// system's engine), picks the extension as the OCR service in the OCR window
// and the picture is read again in the extension's sandbox; the next
// screenshot is read by the extension at once. A language the extension
// refuses shows the extension's own words.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { type ModelWindow, screenPointOf } from "./capsuleRoad";
import { stepLimitMs, testLimitMs } from "./limits";
import { fullHdMonitor, programLogLines } from "./desktopControl";
import { zipArchive } from "./packageFiles";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  programPage,
  storeCapabilityConditions,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

const leftAlt = 0xa4;
const keyS = 0x53;
const down = 0x28;
const enter = 0x0d;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const line = "Reading the page";

// Reads nothing itself: it tells what it was given, so the test sees the
// picture's bytes and the language cross into the sandbox. Its name and its
// recognition modes' names come from its own message table.
function pageReaderPackage(): Buffer {
  const manifest = {
    id: "pagereader",
    manifestVersion: 1,
    name: "%name%",
    version: "1.0.0",
    author: "Acme Tools <dev@acme.example>",
    main: "main.js",
    permissions: [],
    capabilities: [
      {
        id: "ocr",
        label: "Page Reader",
        kind: "ocr",
        input: "image",
        output: "ocr-result",
        resultLayout: "plain-text",
        recognitionModes: {
          default: "latin",
          options: [
            { value: "latin", label: "%mode.latin%" },
            { value: "limited", label: "%mode.limited%" },
          ],
        },
      },
    ],
  };
  const script = `
defineExtension(__velquistManifest, {
  capabilities: {
    ocr: async function (ctx) {
      var input = ctx.input;
      if (input.recognitionMode === "limited") {
        var refused = new Error("Quota used up for today");
        refused.details = "Plan: free";
        throw refused;
      }
      var bitmap = input.image[0] === 66 && input.image[1] === 77 ? "BMP" : "other";
      return { text: "Page Reader read " + input.width + "x" + input.height + " " + bitmap + " in " + input.recognitionMode };
    },
  },
});
`;
  return zipArchive([
    { name: "manifest.json", content: JSON.stringify(manifest) },
    { name: "main.js", content: script },
    {
      name: "locales/en.json",
      content: JSON.stringify({ name: "Page Reader", "mode.latin": "Latin script", "mode.limited": "Limited plan" }),
      stored: true,
    },
    { name: "locales/ja.json", content: JSON.stringify({ "mode.latin": "ラテン文字" }), stored: true },
  ]);
}

describe.skipIf(!canRunProgram)("Screenshot OCR through an extension", () => {
  const session = useProgramWithFakeModel("velquist-screenshot-extension-", { desktopControl: true });

  it(
    "reads a screenshot with the extension the user picks, and shows its refusal in its own words",
    () =>
      session.drive(async (page) => {
        const { program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        const desktop = await connectDesktopControl(program);
        await desktop.call("desktop.monitors", {
          monitors: [fullHdMonitor()],
        });
        const key = async (vk: number) => {
          await desktop.call("key", { vk, up: false });
          await pause(40 + Math.floor(Math.random() * 30));
          await desktop.call("key", { vk, up: true });
          await pause(60);
        };
        const pressShortcut = async () => {
          await desktop.call("key", { vk: leftAlt, up: false });
          await pause(50);
          await key(keyS);
          await desktop.call("key", { vk: leftAlt, up: true });
        };
        let pointer = { x: 900, y: 700 };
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
        const click = async (at: { x: number; y: number }) => {
          await moveTo(at);
          await pause(150);
          await desktop.call("mouse", { action: "down", ...at });
          await pause(50);
          await desktop.call("mouse", { action: "up", ...at });
          await pause(100);
        };
        const windows = async () =>
          (await desktop.call<{ windows: (ModelWindow & { label?: string })[] }>("window.list")).windows;
        const shown = (label: string) => async () => (await windows()).find((w) => w.label === label && w.visible);

        // The package installed as a person does, from the Extensions page.
        const file = join(shots, "pagereader-1.0.0.velqext");
        await writeFile(file, pageReaderPackage());
        const main = await eventually("the main window on screen", shown("main"), exited);
        await click(await screenPointOf(page.locator('nav [data-section="extensions"]'), main));
        await desktop.call("file_dialog.answer", { paths: [file] });
        await click(await screenPointOf(page.locator('[data-action="install-from-file"]'), main));
        const confirm = page.locator('[data-action="confirm-install"]');
        await confirm.waitFor({ timeout: stepLimitMs });
        await click(await screenPointOf(confirm, main));
        await expect
          .poll(() => page.locator('[data-field="extensions-notice"]').textContent(), { timeout: stepLimitMs })
          .toBe("Page Reader is installed.");

        await desktop.call("app.start", {
          image_path: "C:\\Program Files\\Viewer\\viewer.exe",
          windows: [
            {
              class: "ViewerWindow",
              title: "Viewer - page.png",
              control: "image",
              rect: { left: 400, top: 300, right: 1000, bottom: 420 },
              drawnText: [{ text: line, font: "sans", pixelSize: 24, x: 20, y: 20 }],
            },
          ],
        });
        const screenshot = async () => {
          await moveTo({ x: 410, y: 310 });
          await pause(200);
          await pressShortcut();
          await eventually(
            "the overlay",
            async () =>
              (await windows()).some(
                (w) => (w as { class?: string }).class?.startsWith("VelquistNativeScreenshotOverlay") && w.visible,
              )
                ? true
                : undefined,
            exited,
          );
          await desktop.call("mouse", { action: "down", ...pointer });
          await pause(80);
          await moveTo({ x: 990, y: 410 }, 20);
          await pause(120);
          await desktop.call("mouse", { action: "up", ...pointer });
        };

        // The first screenshot is read by the system's engine.
        await screenshot();
        const ocr = await programPage(program, "/ocr");
        ocr.setDefaultTimeout(stepLimitMs);
        const text = ocr.locator('textarea[name="text"]');
        // A failure says what the window held instead.
        let lastText = "";
        const textIs = (what: string, test: (value: string) => boolean) =>
          eventually(
            what,
            async () => {
              const value = await text.inputValue().catch(() => "");
              lastText = value;
              return test(value) ? value : undefined;
            },
            exited,
          ).catch((error: unknown) => {
            throw new Error(`${String(error)} (the text was ${JSON.stringify(lastText)})`);
          });
        await textIs("the line read by the system", (value) => value.includes("Reading"));
        // The picture beside the text, as the user sees it before choosing.
        await ocr.waitForSelector('img[data-field="ocr-screenshot-image"]');
        expect(await ocr.locator('[data-field="ocr-lead"]').textContent()).toBe(
          "The text read in the screen area you selected. Correct it if needed, then translate or copy it.",
        );
        const service = ocr.locator('[data-field="ocr-recognition-service"]');
        expect(
          await service.evaluate((select: HTMLSelectElement) => Array.from(select.options, (o) => o.text)),
        ).toEqual(["System OCR", "Page Reader"]);

        // The user picks the extension: the picture is read again in its sandbox.
        const ocrShown = await eventually("the OCR window on screen", shown("ocr"), exited);
        await click(await screenPointOf(service, ocrShown));
        await key(down);
        await key(enter);
        await textIs("the picture read by the extension", (value) => value.startsWith("Page Reader read"));
        expect(await text.inputValue()).toMatch(/^Page Reader read \d+x\d+ BMP in latin$/);
        const language = ocr.locator('[data-field="ocr-recognition-language"]');
        expect(
          await language.evaluate((select: HTMLSelectElement) => Array.from(select.options, (o) => o.text)),
        ).toEqual(["Latin script", "Limited plan"]);
        await ocr.screenshot({ path: join(shots, "ocr-window-extension.png") });

        // A language the extension refuses: its own words, nothing else read.
        await click(await screenPointOf(language, ocrShown));
        await key(down);
        await key(enter);
        const failed = ocr.locator('[data-field="ocr-recognize-failed"]');
        await failed.waitFor();
        expect(await failed.locator("p").first().textContent()).toBe("Quota used up for today");
        expect(await ocr.locator('[data-field="ocr-recognize-failed-given"]').textContent()).toBe("Plan: free");
        await ocr.screenshot({ path: join(shots, "ocr-window-extension-refused.png") });

        // The next screenshot is read by the extension the user picked.
        await screenshot();
        // The refusal goes with the capture it belonged to.
        await eventually(
          "the new screenshot in the OCR window",
          async () => ((await failed.count()) === 0 ? true : undefined),
          exited,
        );
        await textIs("the next screenshot read by the extension", (value) => value.startsWith("Page Reader read"));
        expect(await service.inputValue()).toContain("pagereader");
        expect(await language.inputValue()).toBe("latin");

        // In Japanese the modes take the package's Japanese names, English where it has none.
        await storeSetting(page, "app.language", "ja");
        await expect
          .poll(() => page.locator('nav [data-section="extensions"]').textContent(), { timeout: stepLimitMs })
          .not.toContain("Extensions");
        await screenshot();
        await eventually(
          "the modes named in Japanese",
          async () => {
            const names = await language
              .evaluate((select: HTMLSelectElement) => Array.from(select.options, (o) => o.text))
              .catch(() => []);
            return JSON.stringify(names) === JSON.stringify(["ラテン文字", "Limited plan"]) ? true : undefined;
          },
          exited,
        ).catch(async (error: unknown) => {
          const names = await language.evaluate((select: HTMLSelectElement) =>
            Array.from(select.options, (o) => o.text),
          );
          throw new Error(`${String(error)} (the modes were ${JSON.stringify(names)})`);
        });
        await ocr.screenshot({ path: join(shots, "ocr-window-extension-ja.png") });
        await storeSetting(page, "app.language", "system");
        await expect
          .poll(() => page.locator('nav [data-section="extensions"]').textContent(), { timeout: stepLimitMs })
          .toContain("Extensions");

        // One reading a day for the extension: the next screenshot is read
        // and counted, the one after is not read.
        await storeCapabilityConditions(page, (record) => String(record.instanceId).includes("pagereader"), {
          usageLimits: [{ id: "daily", max: 1, windowMode: "bucket", windowValue: 1, windowUnit: "day" }],
        });
        await text.fill("");
        await screenshot();
        await textIs("the counted screenshot read by the extension", (value) => value.startsWith("Page Reader read"));
        await screenshot();
        await failed.waitFor();
        expect(await failed.locator("p").first().textContent()).toBe(
          "The OCR service's conditions for this picture are not met.",
        );
        // The refused reading is in the program's log with the rule it failed.
        const logged = await eventually(
          "the refused reading logged",
          async () =>
            (await programLogLines(program.temp)).find(
              (entry) => entry.includes("[ocr.recognize.unavailable]") && entry.includes("conditions_failed"),
            ),
          exited,
        );
        expect(logged).toContain("usageLimits");
        await ocr.screenshot({ path: join(shots, "ocr-window-usage-limit.png") });
      }),
    testLimitMs,
  );
});
