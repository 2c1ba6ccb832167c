// A lookup under the pointer switched between its word and its sentence, in
// the real program on the stand-in desktop: an image viewer shows two
// sentences as pixels only; the user looks up "brown" (Alt+E), then clicks
// "Sentence" in the panel: the outline grows around "The quick brown fox."
// and the panel translates that sentence; "Word" takes both back to "brown".
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { screenPointOf } from "./capsuleRoad";
import { fullHdMonitor } from "./desktopControl";
import { desktopHand } from "./desktopHand";
import { outlineColour, outlineMargin as margin, outlineTolerancePx as tolerancePx } from "./cursorOutline";
import { stepLimitMs, testLimitMs } from "./limits";
import { boxOfColour, grabScreen, type ScreenRect } from "./screenPixels";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  pickLoopbackTranslator,
  programPage,
  useProgramWithFakeModel,
} from "./velquistProgram";

const keyE = 0x45;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

const near = (box: ScreenRect | null, want: ScreenRect) =>
  !!box &&
  (["left", "top", "right", "bottom"] as const).every((side) => {
    const outset = side === "left" || side === "top" ? -margin : margin;
    return Math.abs(box[side] - (want[side] + outset)) <= tolerancePx;
  });

describe.skipIf(!canRunProgram)("Switching a lookup between its word and its sentence", () => {
  const session = useProgramWithFakeModel("velquist-cursor-scope-", { desktopControl: true });

  it(
    "outlines and translates the sentence when the person picks it, and the word again",
    () =>
      session.drive(async (page) => {
        const { fake, program } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desktop = await connectDesktopControl(program);
        const hand = desktopHand(desktop, { x: 0, y: 0 });
        await desktop.call("desktop.monitors", { monitors: [fullHdMonitor(96)] });
        const around: ScreenRect = { left: 300, top: 600, right: 1100, bottom: 750 };
        const viewer = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
          image_path: "C:\\Program Files\\Viewer\\viewer.exe",
          windows: [
            {
              class: "ViewerWindow",
              title: "Viewer - fox.png",
              control: "image",
              rect: around,
              drawnText: [{ text: "The quick brown fox. It runs far.", font: "sans", pixelSize: 20, x: 24, y: 30 }],
            },
          ],
        });
        const drawn = await desktop.call<{ words: { text: string; rect: ScreenRect }[] }>("app.drawnWords", {
          hwnd: viewer.windows[0]!,
        });
        const word = (text: string) => drawn.words.find((w) => w.text === text)!.rect;
        const brown = word("brown");
        const sentenceWords = ["The", "quick", "brown", "fox."].map(word);
        const sentence: ScreenRect = {
          left: Math.min(...sentenceWords.map((r) => r.left)),
          top: Math.min(...sentenceWords.map((r) => r.top)),
          right: Math.max(...sentenceWords.map((r) => r.right)),
          bottom: Math.max(...sentenceWords.map((r) => r.bottom)),
        };
        const outline = async () => boxOfColour(await grabScreen(desktop, around), around, outlineColour);
        const outlined = (name: string, want: ScreenRect) =>
          eventually(
            `the outline around ${name}`,
            async () => {
              const box = await outline();
              return near(box, want) ? box : undefined;
            },
            exited,
          );

        // The pointer rests on "brown"; a moment later the keys.
        await hand.reach({
          x: Math.floor((brown.left + brown.right) / 2),
          y: Math.floor((brown.top + brown.bottom) / 2),
        });
        await pause(100);
        await hand.altChord(keyE);
        await outlined("brown", brown);
        const panel = await programPage(program, "/translation");
        panel.setDefaultTimeout(stepLimitMs);
        const panelText = (want: string) =>
          eventually(
            `${want} in the panel`,
            async () => ((await panel.locator('textarea[name="text"]').inputValue()) === want ? true : undefined),
            exited,
          );
        await panelText("brown");
        const panelWindow = await hand.shown("translation", exited);
        const scopeButton = (scope: string) => panel.locator(`[data-action="cursor-scope"][data-scope="${scope}"]`);
        await scopeButton("sentence").waitFor();
        expect(await scopeButton("word").getAttribute("aria-pressed")).toBe("true");

        // The person clicks "Sentence": the outline grows around the sentence, which is translated.
        await hand.click(await screenPointOf(scopeButton("sentence"), panelWindow));
        await outlined("the sentence", sentence);
        await panelText("The quick brown fox.");
        await panel.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
        );
        expect(fake.received.some((request) => JSON.stringify(request.body).includes("The quick brown fox."))).toBe(
          true,
        );
        expect(await scopeButton("sentence").getAttribute("aria-pressed")).toBe("true");
        await panel.screenshot({ path: join(session.shots, "panel-sentence.png") });
        const shot = await desktop.call<{ png: string }>("screen.grab", { rect: around });
        writeFileSync(join(session.shots, "outline-sentence.png"), Buffer.from(shot.png, "base64"));

        // And "Word" takes both back to the word.
        await hand.click(await screenPointOf(scopeButton("word"), await hand.shown("translation", exited)));
        await outlined("brown again", brown);
        await panelText("brown");

        // Escape puts the panel away and the outline with it.
        await desktop.call("keys", { keys: "Escape" });
        await eventually(
          "the outline gone on Escape",
          async () => ((await outline()) === null ? true : undefined),
          exited,
        );
        await desktop.call("app.stop", { pid: viewer.pid });
        desktop.close();
      }),
    testLimitMs,
  );
});
