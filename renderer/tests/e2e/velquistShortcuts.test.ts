// The user's global shortcuts in the real program on the stand-in desktop:
// Alt+Q pressed on the desktop's keyboard over a foreign editor translates
// its selection in the panel, once per press of Alt; while the program's own
// shortcut recorder has the keyboard the same keys go to the recorder, which
// refuses the shortcut another action has; a shortcut recorded there
// (Alt+Shift+Q) is registered, and pressed after Alt+Q in the same press of
// Alt it is refused as the native admission says.
import { describe, expect, it } from "vitest";
import { ja } from "../../src/core/i18n/ja";
import { openCapsuleDesk } from "./capsuleRoad";
import { clickAsAPerson } from "./mainWindowClicks";
import { programLogLines } from "./desktopControl";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  programPage,
  pickLoopbackTranslator,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

const leftAlt = 0xa4;
const leftShift = 0xa0;
const keyQ = 0x51;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(!canRunProgram)("Global shortcuts of the real program", () => {
  const session = useProgramWithFakeModel("velquist-shortcuts-", { desktopControl: true });

  it(
    "Alt+Q translates the selection once per press of Alt; the recorder takes the keys and refuses a taken shortcut",
    () =>
      session.drive(async (page) => {
        const { fake, program } = session;
        const exited = program.exitText;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const admissions = async () =>
          (await programLogLines(program.temp)).filter((line) => line.includes("phase=native-admission"));
        const desk = await openCapsuleDesk(program, "The quick brown fox");
        const { desktop } = desk;
        const key = async (vk: number, up: boolean) => {
          await desktop.call("key", { vk, up });
          await pause(30);
        };
        const pressAltShiftQ = async () => {
          for (const [vk, up] of [
            [leftAlt, false],
            [leftShift, false],
            [keyQ, false],
            [keyQ, true],
            [leftShift, true],
            [leftAlt, true],
          ] as const)
            await key(vk, up);
        };

        // The user selects a word and presses Alt+Q, then Q again with Alt still held.
        await desk.doubleClick("brown");
        await eventually(
          "the capsule shown",
          async () => ((await desk.labelled("capsule"))?.visible ? true : undefined),
          exited,
        );
        const before = (await admissions()).length;
        await key(leftAlt, false);
        await key(keyQ, false);
        await key(keyQ, true);
        const panel = await programPage(program, "/translation");
        panel.setDefaultTimeout(stepLimitMs);
        await eventually(
          "the selection translated in the panel",
          async () => ((await panel.locator('textarea[name="text"]').inputValue()) === "brown" ? true : undefined),
          exited,
        );
        await panel.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
        );
        await key(keyQ, false);
        await key(keyQ, true);
        await key(leftAlt, true);
        const decided = await eventually(
          "both presses decided",
          async () => {
            const lines = (await admissions()).slice(before);
            return lines.length >= 2 ? lines : undefined;
          },
          exited,
        );
        expect(decided[0], decided.join("\n")).toContain("accepted=true reason=new-cycle");
        expect(decided[1], decided.join("\n")).toContain("accepted=false reason=cycle-consumed");
        expect(
          fake.received.filter((request) => JSON.stringify(request.body).includes("brown")),
          "translated once",
        ).toHaveLength(1);
        await desktop.call("keys", { keys: "Escape" });

        // Settings: the recorder of the panel's shortcut, clicked with the mouse.
        await page.click('nav [data-section="settings"]');
        const recorder = page.locator('[data-shortcut-recorder="open-translation-panel"]');
        await recorder.waitFor();
        // Below the cards above it, it is brought into view with the wheel first.
        await clickAsAPerson(page, desktop, '[data-shortcut-recorder="open-translation-panel"]');
        await eventually(
          "the recorder has the keyboard",
          async () =>
            (await page.evaluate(() => document.activeElement?.getAttribute("data-shortcut-recorder"))) ===
            "open-translation-panel"
              ? true
              : undefined,
          exited,
        );
        // The hand goes from the mouse to the keys.
        await pause(300 + Math.floor(Math.random() * 150));
        const beforeRecording = (await admissions()).length;
        await key(leftAlt, false);
        await key(keyQ, false);
        await key(keyQ, true);
        await key(leftAlt, true);
        await page.waitForSelector(
          '[data-field="shortcut-notice"]:text("Alt+Q is already the shortcut of “Translate the selection”.")',
        );
        expect((await admissions()).length, "no shortcut fired into the recorder").toBe(beforeRecording);
        // The refusal is read in the language the person switches to while it shows.
        const takenInJapanese = ja["settings.shortcutTaken"]!.replace("{shortcut}", "Alt+Q").replace(
          "{action}",
          ja["settings.shortcutTranslateSelection"]!,
        );
        await storeSetting(page, "app.language", "ja");
        await page.waitForSelector(`[data-field="shortcut-notice"]:text("${takenInJapanese}")`);
        await storeSetting(page, "app.language", "en");
        await page.waitForSelector(
          '[data-field="shortcut-notice"]:text("Alt+Q is already the shortcut of “Translate the selection”.")',
        );
        await pressAltShiftQ();
        await eventually(
          "Alt+Shift+Q recorded",
          async () => ((await recorder.inputValue()) === "Alt+Shift+Q" ? true : undefined),
          exited,
        );
        await page.locator('nav [data-section="overview"]').click();

        // The shortcuts come back once the recorder lets the keyboard go, one after
        // the other, the panel's after Alt+Q's. The person tries the new one
        // (again if it did nothing, as on a busy machine they come back late,
        // for as long as a step may take): the program takes it (and opens the
        // panel, which is put away).
        let tried = false;
        const givenUpAt = Date.now() + stepLimitMs;
        while (!tried && Date.now() < givenUpAt) {
          await pause(500);
          const beforeTry = (await admissions()).length;
          await pressAltShiftQ();
          for (let look = 0; look < 30 && !tried; look += 1) {
            tried = (await admissions()).length > beforeTry;
            if (!tried) await pause(100);
          }
        }
        expect(tried, "Alt+Shift+Q taken once the recorder let the keyboard go").toBe(true);
        await desktop.call("keys", { keys: "Escape" });

        // Alt+Q, then Alt+Shift+Q in the same press of Alt: the second is refused.
        await pause(500);
        const beforeChord = (await admissions()).length;
        await key(leftAlt, false);
        await key(keyQ, false);
        await key(keyQ, true);
        await key(leftShift, false);
        await key(keyQ, false);
        await key(keyQ, true);
        await key(leftShift, true);
        await key(leftAlt, true);
        const chord = await eventually(
          "both chords decided",
          async () => {
            const lines = (await admissions()).slice(beforeChord);
            return lines.length >= 2 ? lines : undefined;
          },
          exited,
        );
        expect(chord[0], chord.join("\n")).toContain("accepted=true reason=new-cycle");
        expect(chord[1], chord.join("\n")).toContain("accepted=false reason=cycle-consumed");
        desktop.close();
      }),
    testLimitMs,
  );
});
