// Files dropped on the OCR window in the real program on the stand-in desktop:
// the user opens the window from the translation panel (the word under the
// pointer, Alt+E, "Edit in OCR window"), drags two pictures and a text file
// onto it, and the page shows the pictures and says one file was refused. A
// second drop takes their place and the first drop's images are given back;
// "Open images…" picks through the open-file dialog; "Paste images" takes a
// picture file copied in a file manager; a picture of text and a
// picture of a QR code, dropped and read with "Read the images" while "Add each
// reading to the text" is ticked, give one text of both; closing the window
// gives back the rest. The managed store's files are counted at each step.
import { mkdir, readdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Locator } from "playwright-core";
import { fox, screenPointOf } from "./capsuleRoad";
import { DesktopControl } from "./desktopControl";
import { desktopHand } from "./desktopHand";
import { stepLimitMs, testLimitMs } from "./limits";
import { png } from "./pngImages";
import { qrCodePng, qrCodeText } from "./qrCodePicture";
import type { ScreenRect } from "./screenPixels";
import {
  canRunProgram,
  eventually,
  pickLoopbackTranslator,
  programPage,
  useProgramWithFakeModel,
} from "./velquistProgram";

const keyE = 0x45;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const imageFolderName = "velquist-images-com_velquist";

describe.skipIf(!canRunProgram)("Files dropped on the OCR window in the real program", () => {
  const session = useProgramWithFakeModel("velquist-ocr-drop-", { desktopControl: true });

  // The program's own temporary folder, where the managed store keeps its files.
  const storeFiles = async () => readdir(join(session.program.tempFolder, imageFolderName)).catch(() => []);
  // The files added since `before`: what the window's drops hold. A file of
  // the lookup that opened the window, given back meanwhile, is not theirs.
  const addedSince = (before: string[]) => async () =>
    (await storeFiles()).filter((name) => !before.includes(name)).length;

  it(
    "shows dropped images and the refused count, gives back each replaced drop, picks through the dialog and gives back on close",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desktop = await eventually(
          "the control channel listened",
          async () => DesktopControl.connect(program.controlSocket!).catch(() => undefined),
          exited,
        );
        const files = join(program.temp, "pictures");
        await rm(files, { recursive: true, force: true });
        await mkdir(files);
        const red = join(files, "red.png");
        const blue = join(files, "blue.png");
        const green = join(files, "green.png");
        const notes = join(files, "notes.txt");
        await writeFile(red, png(120, 80, [220, 40, 40]));
        await writeFile(blue, png(60, 90, [40, 80, 220]));
        await writeFile(green, png(90, 90, [40, 180, 60]));
        await writeFile(notes, "not a picture\n");

        const hand = desktopHand(desktop, { x: 200, y: 200 });
        const words = join(files, "words.png");
        const code = join(files, "code.png");
        await writeFile(code, Buffer.from(qrCodePng, "base64"));
        const { labelled, reach, click } = hand;
        const shown = (label: string) => hand.shown(label, exited);
        // The eye follows a button to where it stands when the hand arrives: a
        // result that comes in meanwhile can move it down the page.
        const clickOn = async (element: Locator, label: string) => {
          let at = await screenPointOf(element, await shown(label));
          for (let look = 0; look < 5; look += 1) {
            await reach(at);
            const now = await screenPointOf(element, await shown(label));
            if (now.x === at.x && now.y === at.y) break;
            at = now;
          }
          await click(at);
        };

        const viewer = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
          image_path: "C:\\Program Files\\Viewer\\viewer.exe",
          windows: [
            {
              class: "ViewerWindow",
              title: "Viewer - fox.png",
              control: "image",
              rect: { left: 300, top: 820, right: 1100, bottom: 970 },
              drawnText: [{ text: fox, font: "sans", pixelSize: 20, x: 24, y: 30 }],
            },
          ],
        });
        // A picture of the viewer's line, as a screenshot tool would have saved it.
        const saved = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 300, top: 820, right: 1100, bottom: 970 },
        });
        await writeFile(words, Buffer.from(saved.png, "base64"));
        const drawn = await desktop.call<{ words: { text: string; rect: ScreenRect }[] }>("app.drawnWords", {
          hwnd: viewer.windows[0]!,
        });
        const rect = drawn.words.find((w) => w.text === "brown")!.rect;

        // The word under the pointer goes to the panel, and from there into the OCR window.
        await hand.place({ x: Math.floor((rect.left + rect.right) / 2), y: Math.floor((rect.top + rect.bottom) / 2) });
        await pause(250);
        await hand.altChord(keyE);
        const panel = await programPage(program, "/translation");
        panel.setDefaultTimeout(stepLimitMs);
        const open = panel.locator('[data-action="open-in-ocr"]');
        await open.waitFor();
        await clickOn(open, "translation");
        const ocrWindow = await shown("ocr");
        const ocr = await programPage(program, "/ocr");
        ocr.setDefaultTimeout(stepLimitMs);
        await ocr.waitForSelector('[data-page="ocr"]');
        const card = ocr.locator('[data-field="ocr-dropped-images"]');
        const rejected = ocr.locator('[data-field="ocr-dropped-rejected"]');
        const hint = ocr.getByText("Drop PNG, JPEG or BMP files here.");
        await hint.waitFor();
        const added = addedSince(await storeFiles());

        // Over the middle of the part of the element the window shows: a list
        // grown by a translation that came first can reach below the window.
        const visiblePointOf = async (element: typeof card, window: Awaited<ReturnType<typeof shown>>) => {
          const box = await element.boundingBox();
          if (!box) throw new Error("the drop area is not drawn");
          const clientHeight = window.client_rect.bottom - window.client_rect.top;
          const top = Math.max(box.y, 0);
          const bottom = Math.min(box.y + box.height, clientHeight);
          if (bottom <= top) throw new Error("the drop area is out of the window's sight");
          return {
            x: Math.round(window.client_rect.left + box.x + box.width / 2),
            y: Math.round(window.client_rect.top + (top + bottom) / 2),
          };
        };

        // The files are dragged in from outside and let go over the window's hint.
        const dropOnWindow = async (paths: string[]) => {
          const at = await visiblePointOf(hint.or(card), await shown("ocr"));
          await reach(at);
          const dropped = await desktop.call<{ hwnd: number; taken: boolean }>("files.drop", { ...at, paths });
          expect(dropped).toMatchObject({ hwnd: ocrWindow.hwnd, taken: true });
        };
        const shownImages = async (count: number) => {
          await eventually(
            `${count} images drawn`,
            async () => ((await card.locator("img").count()) === count ? true : undefined),
            exited,
          );
          await eventually(
            `${count} images decoded`,
            async () =>
              (await card
                .locator("img")
                .evaluateAll((images) => images.every((image) => (image as HTMLImageElement).naturalWidth > 0)))
                ? true
                : undefined,
            exited,
          );
          return card.locator("li").evaluateAll((items) => items.map((item) => item.getAttribute("data-lease-id")));
        };

        await dropOnWindow([red, notes, blue]);
        const first = await shownImages(2);
        expect(await rejected.textContent()).toBe("1 file could not be opened as an image.");
        expect(
          await card
            .locator("img")
            .evaluateAll((images) =>
              images.map((image) => [
                (image as HTMLImageElement).naturalWidth,
                (image as HTMLImageElement).naturalHeight,
              ]),
            ),
        ).toEqual([
          [120, 80],
          [60, 90],
        ]);
        expect(await added()).toBe(2);
        await ocr.screenshot({ path: join(shots, "ocr-dropped.png") });

        // The second drop takes the first one's place; the first drop's files go.
        await dropOnWindow([green]);
        await eventually(
          "the second drop shown",
          async () => {
            const leases = await card
              .locator("li")
              .evaluateAll((items) => items.map((i) => i.getAttribute("data-lease-id")));
            return leases.length === 1 && !first.includes(leases[0]!) ? true : undefined;
          },
          exited,
        );
        await shownImages(1);
        expect(await rejected.count()).toBe(0);
        await eventually("the first drop given back", async () => ((await added()) === 1 ? true : undefined), exited);

        // "Open images…": the person picks two files in the open-file dialog.
        await desktop.call("file_dialog.answer", { paths: [blue, red] });
        const openImages = ocr.locator('[data-action="ocr-open-images"]');
        expect(await openImages.textContent()).toBe("Open images…");
        await clickOn(openImages, "ocr");
        await shownImages(2);
        await eventually(
          "the drop given back for the pick",
          async () => ((await added()) === 2 ? true : undefined),
          exited,
        );
        await ocr.screenshot({ path: join(shots, "ocr-picked.png") });

        // A picture file copied in the file manager, brought in with "Paste images".
        const names = Buffer.from(`${green}\0\0`, "utf16le");
        const dropFiles = Buffer.alloc(20);
        dropFiles.writeUInt32LE(20, 0); // where the names start
        dropFiles.writeUInt32LE(1, 16); // wide names
        await desktop.call("clipboard.write", {
          formats: [{ format: 15, bytes: Buffer.concat([dropFiles, names]).toString("base64") }],
        });
        await clickOn(ocr.locator('[data-action="ocr-paste-images"]'), "ocr");
        await eventually(
          "the pasted picture shown",
          async () =>
            (
              await card
                .locator("img")
                .evaluateAll((images) =>
                  images.map(
                    (image) =>
                      `${(image as HTMLImageElement).naturalWidth}x${(image as HTMLImageElement).naturalHeight}`,
                  ),
                )
            ).join() === "90x90"
              ? true
              : undefined,
          exited,
        );
        await eventually(
          "the pick given back for the paste",
          async () => ((await added()) === 1 ? true : undefined),
          exited,
        );

        // Two pictures read one after another, each reading added to the text.
        await dropOnWindow([words, code]);
        await shownImages(2);
        const append = ocr.locator('input[name="ocrAppendMode"]');
        await clickOn(append, "ocr");
        await eventually("adding readings ticked", async () => ((await append.isChecked()) ? true : undefined), exited);
        await clickOn(ocr.locator('[data-action="ocr-read-images"]'), "ocr");
        const text = ocr.locator('textarea[name="text"]');
        const gathered = await eventually(
          "both pictures' readings in the text",
          async () => {
            const value = await text.inputValue().catch(() => "");
            return value.includes(fox) && value.includes(qrCodeText) ? value : undefined;
          },
          exited,
        );
        // In the order they were dropped.
        expect(gathered.indexOf(fox)).toBeLessThan(gathered.indexOf(qrCodeText));
        // The picture shown is the user's image, not a screenshot.
        expect(await ocr.locator('section[aria-label="Image"] img[data-field="ocr-screenshot-image"]').count()).toBe(1);
        await ocr.screenshot({ path: join(shots, "ocr-read-images.png") });
        // The leases taken for reading are given back; the two shown stay.
        await eventually(
          "the reading's copies given back",
          async () => ((await added()) === 2 ? true : undefined),
          exited,
        );

        // The close button puts the window away and gives back what it showed.
        const close = ocr.locator('[data-action="close"]');
        await clickOn(close, "ocr");
        await eventually(
          "the OCR window closed to hide",
          async () => ((await labelled("ocr"))?.visible === false ? true : undefined),
          exited,
        );
        await eventually(
          "everything given back on close",
          async () => ((await added()) === 0 ? true : undefined),
          exited,
        );
        await desktop.call("app.stop", { pid: viewer.pid });
        desktop.close();
      }),
    testLimitMs,
  );
});
