// Live region translation in the real program on the stand-in desktop: an
// image viewer shows a German line as pixels only; the user presses the live
// shortcut (Alt+L) and drags a box over the line on the screenshot overlay;
// the translation (from the loopback model service) is drawn over the line,
// on screen but not in the program's own captures; the viewer changes its
// line twice and the overlay follows each, while unchanged frames cost
// neither a recognition nor a model request; the target language, the
// recognition language and the translation service (a second one, installed
// from a package) are each picked from the toolbar's lists with the pointer
// and the next frame uses the choice; a list is also used with the arrows,
// Enter and Esc, and closes on a press on the application beside it; the toolbar's pause, resume,
// "Pick again" (another box dragged) and close work, and closing leaves no
// window, thread or temporary file behind; Esc on the screenshot overlay
// before any press, and a right click on it, pick nothing.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { programLogLines } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import { reverseTranslatorPackage } from "./packageFiles";
import {
  darkPixels,
  type ModelWindow,
  overlap,
  overlayThreads,
  regionEyes,
  useRegionProgram,
  viewerLine,
} from "./regionRoad";
import type { ScreenRect } from "./screenPixels";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  loopbackTranslatorRef,
  pickLoopbackTranslator,
} from "./velquistProgram";
import { desktopHand } from "./desktopHand";

const keyL = 0x4c;
const keyEscape = 0x1b;
const keyEnter = 0x0d;
const keyUp = 0x26;
const keyDown = 0x28;
// A second translation service: a small extension that answers the text reversed.
const reverseTranslatorRef = `capability-ref:v1:service:${encodeURIComponent("extension:community/acme-tools.reverse#default")}:translate`;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
// Below the main window, on the stand-in's 1920 × 1080 monitor.
const viewerRect = { left: 300, top: 900, right: 1300, bottom: 1035 };
// Where the viewer draws its line (the text's cells), in screen pixels.
const lineArea: ScreenRect = { left: 325, top: 948, right: 800, bottom: 994 };

describe.skipIf(!canRunProgram)("Live region translation in the real program", () => {
  const { session, frameFiles } = useRegionProgram("velquist-region-live-");

  it(
    "follows a dragged box: the translation over the line, two changes, unchanged frames skipped, each choice picked from the toolbar, a list used with the keys and closed by a press beside it, pause, resume, pick again, a failed translation told and resumed, a clean close",
    () =>
      session.drive(async (page) => {
        const { fake, program } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        const desktop = await connectDesktopControl(program);
        // The second service installed from its package file, as on the Extensions page.
        const packages = join(program.temp, "packages");
        await mkdir(packages, { recursive: true });
        const reversePackage = join(packages, "reverse-1.0.0.velqext");
        await writeFile(reversePackage, reverseTranslatorPackage("1.0.0", "", ["open-url"]));
        await page.click('nav [data-section="extensions"]');
        await desktop.call("file_dialog.answer", { paths: [reversePackage] });
        await page.click('[data-action="install-from-file"]');
        await page.click('[data-field="extension-review"] [data-action="confirm-install"]');
        await expect
          .poll(() => page.locator('[data-field="extensions-notice"]').textContent(), { timeout: stepLimitMs })
          .toBe("Reverse Translator is installed.");
        await pickLoopbackTranslator(page, fake);
        const windows = async () => (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
        const hand = desktopHand(desktop, { x: 960, y: 1000 });
        const { reach, click } = hand;
        const pickOverlays = async () =>
          (await windows()).filter((w) => w.class.startsWith("VelquistNativeScreenshotOverlay") && w.visible);
        // The screenshot overlay up, then a box dragged from corner to corner and let go.
        const dragBox = async (from: { x: number; y: number }, to: { x: number; y: number }) => {
          await eventually(
            "the screenshot overlay on screen",
            async () => ((await pickOverlays()).length > 0 ? true : undefined),
            exited,
          );
          await reach(from);
          await desktop.call("mouse", { action: "down", ...from });
          await pause(80 + Math.floor(Math.random() * 40));
          await hand.glide(to, 20);
          await pause(120);
          const dragging = await desktop.call<{ png: string }>("screen.grab", {
            rect: { left: 0, top: 700, right: 1920, bottom: 1080 },
          });
          await writeFile(join(session.shots, "region-pick-drag.png"), Buffer.from(dragging.png, "base64"));
          await desktop.call("mouse", { action: "up", ...to });
          await eventually(
            "the screenshot overlay gone",
            async () => ((await pickOverlays()).length === 0 ? true : undefined),
            exited,
          );
        };
        const showLine = viewerLine(desktop, viewerRect);
        const { seen, captured, coveredLine } = regionEyes(program, desktop, lineArea);
        const modelRequests = () => fake.received.length;
        const requestFor = (words: string) =>
          eventually(
            `a model request for “${words}”`,
            async () => {
              const found = fake.received.find((request) => JSON.stringify(request.body).includes(words));
              return found;
            },
            exited,
          );
        const sessionLines = async (what: "recognized" | "translated") =>
          (await programLogLines(program.temp)).filter((line) => line.includes(`[region-translation.session] ${what}`));
        const recognitions = async () => (await sessionLines("recognized")).length;

        await showLine("Guten Morgen zusammen");
        await reach({ x: 400, y: 970 });
        await hand.altChord(keyL);
        // Round the line, with room for a longer one, inside the viewer.
        await dragBox({ x: 312, y: 925 }, { x: 1280, y: 1022 });

        await requestFor("Morgen");
        const first = await coveredLine("the first line");
        const toolbar = await eventually(
          "the toolbar on screen",
          async () => (await windows()).find((w) => w.label === "region-translation-toolbar" && w.visible),
          exited,
        );
        // Above the followed band around the line, inside the work area.
        expect(toolbar.rect.bottom).toBeLessThanOrEqual(lineArea.top);
        expect(toolbar.rect.top).toBeGreaterThanOrEqual(0);
        // Kept for a person to look at: the toolbar over the translated line.
        const picture = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 860, right: 1400, bottom: 1040 },
          seen: true,
        });
        await writeFile(join(session.shots, "translated-line.png"), Buffer.from(picture.png, "base64"));
        const overlays = (await windows()).filter((w) => w.class === "Velquist.RegionTranslationOverlay");
        expect(overlays.length).toBe(2);
        expect(overlays.every((w) => w.visible)).toBe(true);

        // An unchanged line: frames keep coming, but nothing is read or translated again.
        const requestsSettled = modelRequests();
        const readSettled = await recognitions();
        await pause(2000);
        expect(modelRequests()).toBe(requestsSettled);
        expect(await recognitions()).toBe(readSettled);

        await showLine("Vielen Dank für alles");
        await requestFor("Dank");
        const second = await eventually(
          "the overlay redrawn for the second line",
          async () => {
            const shown = await coveredLine("the second line");
            return overlap(shown, first) < shown.size * 0.95 ? shown : undefined;
          },
          exited,
        );
        await showLine("Bis bald und gute Nacht");
        await requestFor("bald");
        await coveredLine("the third line");
        expect(second.size).toBeGreaterThan(0);

        // The toolbar's own page (a new one after "Pick again"), and its
        // buttons pressed where they are on screen.
        const toolbarPage = (): Promise<Page> =>
          eventually(
            "the toolbar page",
            async () =>
              program.browser
                .contexts()
                .flatMap((context) => context.pages())
                .find((p) => !p.isClosed() && p.url().includes("w=region-translation-toolbar")),
            exited,
          );
        const toolbarRect = async () =>
          (
            await eventually(
              "the toolbar on screen",
              async () => (await windows()).find((w) => w.label === "region-translation-toolbar" && w.visible),
              exited,
            )
          ).rect;
        // Where a person sees an element of the toolbar's page on the screen.
        const onScreen = async (element: Locator) => {
          await element.waitFor({ timeout: stepLimitMs });
          const box = (await element.boundingBox())!;
          const at = await toolbarRect();
          return { x: Math.round(at.left + box.x + box.width / 2), y: Math.round(at.top + box.y + box.height / 2) };
        };
        const press = async (intent: string) =>
          click(await onScreen((await toolbarPage()).locator(`[data-intent="${intent}"]`)));
        // Its choices show the session's: the loopback service and a target language.
        const choices = await toolbarPage();
        const chosen = (name: string) =>
          choices.locator(`[data-choice="${name}"]`).getAttribute("data-value", { timeout: stepLimitMs });
        expect(await chosen("translationProvider")).toBe(loopbackTranslatorRef);
        expect(await chosen("targetLanguage")).toMatch(/^[a-z]{2}$/);
        expect(await chosen("ocrService")).toBe("native");
        await writeFile(join(session.shots, "toolbar.png"), await choices.screenshot());

        // Each choice picked from its list with the pointer: the list drawn
        // in the grown toolbar, an option clicked, the toolbar back to its row.
        const choose = async (name: string, value: string) => {
          const toolbarNow = await toolbarPage();
          await click(await onScreen(toolbarNow.locator(`[data-choice="${name}"]`)));
          const option = toolbarNow.locator(`[data-choice-list="${name}"] [data-option="${value}"]`);
          await option.waitFor({ timeout: stepLimitMs });
          // The list where the person sees it: the window and its page grown alike.
          await eventually(
            "the toolbar grown for the list",
            async () => {
              const at = await toolbarRect();
              const page = await toolbarNow.evaluate(() => window.innerHeight);
              return at.bottom - at.top > 100 && Math.abs(at.bottom - at.top - page) <= 1 ? true : undefined;
            },
            exited,
          );
          const open = await desktop.call<{ png: string }>("screen.grab", {
            rect: { left: 0, top: 500, right: 1400, bottom: 1040 },
            seen: true,
          });
          await writeFile(join(session.shots, `toolbar-list-${name}.png`), Buffer.from(open.png, "base64"));
          await click(await onScreen(option));
          await eventually(
            "the toolbar back to its row",
            async () => {
              const at = await toolbarRect();
              const listed = await toolbarNow.locator("[data-choice-list]").count();
              return listed === 0 && at.bottom - at.top < 100 ? true : undefined;
            },
            exited,
          );
          await expect.poll(() => chosen(name), { timeout: stepLimitMs }).toBe(value);
        };
        // The target language: the next frame's request asks for French.
        const beforeTarget = modelRequests();
        await choose("targetLanguage", "fr");
        await eventually(
          "a model request into French",
          async () =>
            fake.received
              .slice(beforeTarget)
              .find(
                (request) =>
                  JSON.stringify(request.body).includes("to French.") && JSON.stringify(request.body).includes("bald"),
              ),
          exited,
        );
        // The recognition language: the unchanged line is read again with it.
        const readBefore = (await sessionLines("recognized")).length;
        await choose("ocrLanguage", "en-US");
        const readInEnglish = await eventually(
          "the line read in English",
          async () =>
            (await sessionLines("recognized")).slice(readBefore).find((line) => /ocrLanguage\W+en-US/.test(line)),
          exited,
        );
        // That frame's own translation asked for and answered before the requests are counted
        // (an earlier frame's may end after the English reading on a loaded machine).
        const revisionRead = /revision\W+(\d+)/.exec(readInEnglish)?.[1];
        expect(revisionRead, readInEnglish).toBeDefined();
        await eventually(
          "the line read in English translated",
          async () =>
            (await sessionLines("translated")).some((line) => /revision\W+(\d+)/.exec(line)?.[1] === revisionRead)
              ? true
              : undefined,
          exited,
        );
        // The translation service: the reverse translator answers, the model is not asked.
        const shownBefore = darkPixels(await seen());
        const requestsBefore = modelRequests();
        const translatedBefore = (await sessionLines("translated")).length;
        await choose("translationProvider", reverseTranslatorRef);
        await eventually(
          "the line translated by the reverse translator",
          async () =>
            (await sessionLines("translated"))
              .slice(translatedBefore)
              .find((line) => line.includes(reverseTranslatorRef)),
          exited,
        );
        await eventually(
          "the reverse translation drawn over the line",
          async () => {
            const shown = await coveredLine("the reversed line");
            return overlap(shown, shownBefore) < shown.size * 0.9 ? true : undefined;
          },
          exited,
        );
        expect(modelRequests(), "the model is not asked for the reverse translator's frames").toBe(requestsBefore);
        // And back to the loopback model for the rest of the road.
        await choose("translationProvider", loopbackTranslatorRef);
        await eventually(
          "a model request again",
          async () => (modelRequests() > requestsBefore ? true : undefined),
          exited,
        );
        // A list as a person uses a drop-down: opened with the pointer, then
        // the arrows and Enter pick; Esc, or a press on the application
        // beside it, closes it with nothing picked. While it is open the
        // keys are the toolbar's, and they go back where they were.
        const foreground = async () => (await windows()).find((w) => w.foreground);
        const openList = async (name: string) => {
          const toolbarNow = await toolbarPage();
          await click(await onScreen(toolbarNow.locator(`[data-choice="${name}"]`)));
          await toolbarNow.locator(`[data-choice-list="${name}"] [data-active]`).waitFor({ timeout: stepLimitMs });
          await eventually(
            "the toolbar holding the keys",
            async () => ((await foreground())?.label === "region-translation-toolbar" ? true : undefined),
            exited,
          );
          // The person looks at the list before reaching for the keys.
          await pause(250 + Math.floor(Math.random() * 150));
          return toolbarNow;
        };
        const tap = async (vk: number) => {
          await hand.key(vk, false);
          await hand.key(vk, true);
          await pause(100 + Math.floor(Math.random() * 80));
        };
        const listClosed = (toolbarNow: Page) =>
          eventually(
            "the list closed and the toolbar back to its row",
            async () => {
              const at = await toolbarRect();
              const listed = await toolbarNow.locator("[data-choice-list]").count();
              return listed === 0 && at.bottom - at.top < 100 ? true : undefined;
            },
            exited,
          );
        const keysBefore = (await foreground())?.hwnd;
        expect(keysBefore, "a window has the keys before the list opens").toBeDefined();
        const targetBefore = await chosen("targetLanguage");
        let listNow = await openList("targetLanguage");
        const targets = await listNow
          .locator('[data-choice-list="targetLanguage"] [data-option]')
          .evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-option")));
        const wanted = targets[targets.indexOf(targetBefore) + 2];
        expect(wanted, "two options below the chosen one").toBeTruthy();
        for (const vk of [keyDown, keyDown, keyDown, keyUp]) await tap(vk);
        const keyed = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 500, right: 1400, bottom: 1040 },
          seen: true,
        });
        await writeFile(join(session.shots, "toolbar-list-keys.png"), Buffer.from(keyed.png, "base64"));
        expect(
          await listNow.locator('[data-choice-list="targetLanguage"] [data-active]').getAttribute("data-option"),
        ).toBe(wanted);
        await tap(keyEnter);
        await listClosed(listNow);
        await expect.poll(() => chosen("targetLanguage"), { timeout: stepLimitMs }).toBe(wanted);
        await eventually(
          "the keys back where they were",
          async () => ((await foreground())?.hwnd === keysBefore ? true : undefined),
          exited,
        );
        // Esc: closed, nothing picked.
        listNow = await openList("ocrLanguage");
        const ocrLanguageBefore = await chosen("ocrLanguage");
        await tap(keyDown);
        await tap(keyEscape);
        await listClosed(listNow);
        expect(await chosen("ocrLanguage")).toBe(ocrLanguageBefore);
        await eventually(
          "the keys back where they were after Esc",
          async () => ((await foreground())?.hwnd === keysBefore ? true : undefined),
          exited,
        );
        // A press on the viewer, below the followed region: closed, nothing
        // picked, and the viewer is where the person's keys now go.
        listNow = await openList("targetLanguage");
        await tap(keyDown);
        await click({ x: 800, y: 1029 });
        await listClosed(listNow);
        expect(await chosen("targetLanguage")).toBe(wanted);
        await eventually(
          "the viewer in the foreground",
          async () => ((await foreground())?.class === "PlayerWindow" ? true : undefined),
          exited,
        );

        await press("pause");
        await (await toolbarPage()).waitForSelector('[data-intent="resume"]', { timeout: stepLimitMs });
        const requestsPaused = modelRequests();
        await showLine("Auf Wiedersehen Freunde");
        await pause(2000);
        expect(modelRequests(), "nothing is translated while paused").toBe(requestsPaused);
        await press("resume");
        await (await toolbarPage()).waitForSelector('[data-intent="pause"]', { timeout: stepLimitMs });
        await requestFor("Wiedersehen");
        await coveredLine("the line changed while paused");

        // "Pick again": the overlay goes, another box is dragged, and the
        // new region is followed from its first frame.
        const readBeforePick = await recognitions();
        await press("reselect");
        await dragBox({ x: 316, y: 930 }, { x: 1100, y: 1015 });
        await eventually(
          "the new region read",
          async () => ((await recognitions()) > readBeforePick ? true : undefined),
          exited,
        );
        await coveredLine("the line in the picked-again region");

        // A translation that fails: the toolbar tells what failed and what to
        // do; once the service answers again, its button resumes the session.
        const translatorForm = page.locator('form[aria-label="LLM translator settings"]');
        const setModel = async (model: string) => {
          await translatorForm.locator('input[name="model"]').fill(model);
          await translatorForm.locator('button[type="submit"]').click();
          await page.waitForSelector('[data-field="settings-note"]:text("Saved.")', { timeout: stepLimitMs });
        };
        await setModel("fail-401");
        await showLine("Schönes Wetter heute");
        const notice = (await toolbarPage()).locator('[role="alert"]');
        await notice.waitFor({ timeout: stepLimitMs });
        expect(await notice.locator("p").first().textContent()).toBe(
          "The text could not be translated. The service refused the key (HTTP 401).",
        );
        // The catalogue's words, never the service's own answer.
        expect(await notice.textContent()).not.toContain("Invalid API key");
        await eventually(
          "the toolbar grown for the notice",
          async () => {
            const shown = (await windows()).find((w) => w.label === "region-translation-toolbar" && w.visible);
            return shown && shown.rect.bottom - shown.rect.top > 100 ? true : undefined;
          },
          exited,
        );
        const failedShot = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 500, right: 1400, bottom: 1040 },
          seen: true,
        });
        await writeFile(join(session.shots, "translation-failed.png"), Buffer.from(failedShot.png, "base64"));
        await setModel("fake-model");
        await click(await onScreen(notice.locator("button")));
        await requestFor("Wetter");
        await coveredLine("the line translated after the failure");
        await (await toolbarPage()).locator('[role="alert"]').waitFor({ state: "detached", timeout: stepLimitMs });

        await press("close");
        await eventually(
          "the toolbar and the overlay gone",
          async () => {
            const left = (await windows()).filter(
              (w) => w.label === "region-translation-toolbar" || w.class === "Velquist.RegionTranslationOverlay",
            );
            return left.length === 0 ? true : undefined;
          },
          exited,
        );
        await eventually(
          "the overlay thread ended",
          async () => ((await overlayThreads(program.pid)) === 0 ? true : undefined),
          exited,
        );
        await eventually(
          "every frame's file gone",
          async () => ((await frameFiles()).length === 0 ? true : undefined),
          exited,
        );
        // What a person sees is the viewer's own line again.
        const after = darkPixels(await seen());
        const original = darkPixels(await captured());
        expect(overlap(after, original)).toBe(original.size);

        // The shortcut again and Esc before any press, then once more and a
        // right click: each cancels the pick, and nothing is followed.
        const readBeforeEsc = await recognitions();
        await hand.altChord(keyL);
        await eventually(
          "the screenshot overlay on screen",
          async () => ((await pickOverlays()).length > 0 ? true : undefined),
          exited,
        );
        await pause(300 + Math.floor(Math.random() * 200));
        await hand.key(keyEscape, false);
        await hand.key(keyEscape, true);
        await eventually(
          "the screenshot overlay gone after Esc",
          async () => ((await pickOverlays()).length === 0 ? true : undefined),
          exited,
        );
        await hand.altChord(keyL);
        await eventually(
          "the screenshot overlay on screen",
          async () => ((await pickOverlays()).length > 0 ? true : undefined),
          exited,
        );
        await reach({ x: 700, y: 600 });
        await desktop.call("mouse", { action: "down", button: "right", x: 700, y: 600 });
        await pause(60 + Math.floor(Math.random() * 30));
        await desktop.call("mouse", { action: "up", button: "right", x: 700, y: 600 });
        await eventually(
          "the screenshot overlay gone",
          async () => ((await pickOverlays()).length === 0 ? true : undefined),
          exited,
        );
        await pause(1500);
        expect(
          (await windows()).filter(
            (w) => w.label === "region-translation-toolbar" || w.class === "Velquist.RegionTranslationOverlay",
          ),
        ).toEqual([]);
        expect(await recognitions()).toBe(readBeforeEsc);
      }),
    testLimitMs,
  );
});
