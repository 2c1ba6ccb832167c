// A translation in the panel and the panel's own window, in the real program
// on the stand-in desktop. The person's text is looked at by a language
// detector first (an installed extension asking a loopback service), then
// translated by the loopback model. A text already in the person's target
// language is translated into their second language instead, and the panel
// says so. A panel put away with Escape while the detector still works asks
// the model for nothing: the run gives up before any translation service.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openCapsuleDesk, fox, screenPointOf, type CapsuleDesk } from "./capsuleRoad";
import { programLogLines } from "./desktopControl";
import { heldDetectorExtensionId, heldDetectorPackage, startHeldDetector, type HeldDetector } from "./heldDetector";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  pickLoopbackTranslator,
  programPage,
  storeSetting,
  useProgramWithFakeModel,
} from "./velquistProgram";

const detectorRef = `capability-ref:v1:service:${encodeURIComponent(`${heldDetectorExtensionId}#default`)}:detect`;

describe.skipIf(!canRunProgram)("the panel's translation and the panel's window", () => {
  const session = useProgramWithFakeModel("velquist-panel-window-", { desktopControl: true });
  let detector: HeldDetector | undefined;
  let desk: CapsuleDesk | undefined;
  let prepared: Promise<CapsuleDesk> | undefined;

  beforeAll(async () => {
    detector = await startHeldDetector("fr");
  });
  afterAll(async () => {
    desk?.desktop.close();
    await detector?.close();
  });

  // The model is handed the whole line as context: its requests are counted, not searched for the word.
  const chatRequests = () => session.fake.received.filter((request) => request.path === "/v1/chat/completions").length;

  // Once: the loopback model translates, the installed detector names the
  // language, French is the target and English the second language.
  const prepare = (page: Page) =>
    (prepared ??= (async () => {
      const { fake, program, shots } = session;
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      await pickLoopbackTranslator(page, fake);
      const opened = await openCapsuleDesk(program, fox);
      desk = opened;
      const file = join(shots, "held-detector.velqext");
      await writeFile(file, heldDetectorPackage(detector!.url));
      await page.click('nav [data-section="extensions"]');
      await opened.desktop.call("file_dialog.answer", { paths: [file] });
      await page.click('[data-action="install-from-file"]');
      await page.click('[data-action="confirm-install"]');
      await expect
        .poll(() => page.locator('[data-field="extensions-notice"]').textContent(), { timeout: stepLimitMs })
        .toBe("Held Detector is installed.");
      await storeSetting(page, "languageDetection.defaultSet", {
        capability: "language-detection",
        strategy: "provider",
        members: [{ capabilityInstanceRefKey: detectorRef, enabled: true }],
      });
      await storeSetting(page, "translation.defaultTargetLang", "fr");
      await storeSetting(page, "translation.alternateTargetLang", "en");
      return opened;
    })());

  // A double-click on the word, then the capsule's translate action where it is drawn.
  const translateInPanel = async (opened: CapsuleDesk, word: string) => {
    await opened.doubleClick(word);
    const capsule = await eventually(
      "the capsule shown",
      async () => {
        const found = await opened.labelled("capsule");
        return found?.visible ? found : undefined;
      },
      session.program.exitText,
    );
    const capsulePage = await programPage(session.program, "/main-light.html");
    const translate = capsulePage.locator('[data-action="capsule-translate"]:not([disabled])');
    await translate.waitFor({ timeout: stepLimitMs });
    await opened.click(await screenPointOf(translate, capsule));
    const panel = await programPage(session.program, "/translation");
    panel.setDefaultTimeout(stepLimitMs);
    await eventually(
      "the panel shown",
      async () => ((await opened.labelled("translation"))?.visible ? true : undefined),
      session.program.exitText,
    );
    return panel;
  };

  const putAway = async (opened: CapsuleDesk, panel: Page) => {
    await panel.keyboard.press("Escape");
    await eventually(
      "the panel put away",
      async () => ((await opened.labelled("translation"))?.visible === false ? true : undefined),
      session.program.exitText,
    );
  };

  it(
    "translates a text already in the target language into the second language, and the panel shows the switch",
    () =>
      session.drive(async (page) => {
        const opened = await prepare(page);
        detector!.language = "fr";
        const before = chatRequests();
        const panel = await translateInPanel(opened, "brown");
        await panel.waitForSelector(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
        );
        expect(detector!.asked).toContain("brown");
        expect(await panel.locator('select[name="target"]').inputValue(), "the panel shows the new target").toBe("en");
        await panel.screenshot({ path: join(session.shots, "smart-switch.png"), fullPage: true });
        expect(chatRequests() - before, "the model was asked once").toBe(1);
        await putAway(opened, panel);
      }),
    testLimitMs,
  );

  it(
    "asks no translation service for a text whose panel was put away while its language was being found",
    () =>
      session.drive(async (page) => {
        const opened = await prepare(page);
        detector!.language = "en";
        const held = detector!.holdNext();
        const before = chatRequests();
        const panel = await translateInPanel(opened, "quick");
        await held.arrived;
        await putAway(opened, panel);
        held.release();
        await eventually(
          "the run given up",
          async () =>
            (await programLogLines(session.program.temp)).some((line) => line.includes("language-prepare-cancelled"))
              ? true
              : undefined,
          session.program.exitText,
        );
        expect(
          chatRequests() - before,
          `the model was not asked (detector asked ${JSON.stringify(detector!.asked)}; model asked ${JSON.stringify(session.fake.received.slice(before).map((r) => JSON.stringify(r.body).slice(0, 300)))})`,
        ).toBe(0);
        // The panel holds no translation of the text.
        expect(await panel.locator('textarea[name="text"]').inputValue()).toBe("quick");
        expect(
          await panel.locator('output[data-field="live-result"][data-status="done"]').allTextContents(),
          "no translation shown",
        ).toEqual([]);
      }),
    testLimitMs,
  );
});
