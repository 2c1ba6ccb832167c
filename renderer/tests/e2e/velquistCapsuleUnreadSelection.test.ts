// A capsule that shows no text of its own (the editor's accessibility text
// cannot be read, so the text is read only when Translate is pressed) gives
// way to the next selection. A person double-clicks "quick", sees the
// capsule, double-clicks "fox" while it still shows, sees the capsule come to
// "fox", presses Translate, and the panel translates "fox". And a person
// whose Translate could not read the selection sees the capsule say so,
// selects "fox" and gets its capsule and its translation.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { fox, openCapsuleDesk, screenPointOf, type CapsuleDesk, type ModelWindow } from "./capsuleRoad";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  pickLoopbackTranslator,
  programPage,
  type RunningProgram,
  useProgramWithFakeModel,
} from "./velquistProgram";

const failure = 0x80004005; // E_FAIL
// How long a person takes to read the capsule's short notice.
const readingMs = 1500;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const wholeScreen = { left: 0, top: 0, right: 1280, bottom: 760 };

// The capsule once it shows with its centre within reach of the pointer's x.
const capsuleNear = (desk: CapsuleDesk, x: number, exited: () => string | undefined) =>
  eventually(
    `the capsule shown near x ${x}`,
    async () => {
      const found = await desk.labelled("capsule");
      if (!found?.visible) return undefined;
      const centre = (found.rect.left + found.rect.right) / 2;
      return Math.abs(centre - x) <= 40 ? found : undefined;
    },
    exited,
  );

// Translate pressed where the capsule draws it; the model is asked for
// `word` and the panel shows it, then Escape puts the panel away.
async function translateShown(
  program: RunningProgram,
  desk: CapsuleDesk,
  capsule: ModelWindow,
  received: ReadonlyArray<{ body: unknown }>,
  word: string,
): Promise<void> {
  const exited = program.exitText;
  const capsulePage = await programPage(program, "/main-light.html");
  const translate = capsulePage.locator('[data-action="capsule-translate"]:not([disabled])');
  await translate.waitFor({ timeout: stepLimitMs });
  const asked = received.length;
  await desk.click(await screenPointOf(translate, capsule));
  await eventually(
    `the model service asked for "${word}"`,
    async () =>
      received.slice(asked).some((request) => JSON.stringify(request.body).includes(word)) ? true : undefined,
    exited,
  );
  const panel = await programPage(program, "/translation");
  await expect.poll(() => panel.locator('textarea[name="text"]').inputValue(), { timeout: stepLimitMs }).toBe(word);
  await panel.keyboard.press("Escape");
  await eventually(
    "the panel put away",
    async () => ((await desk.labelled("translation"))?.visible === false ? true : undefined),
    exited,
  );
}

// The home page ready with the loopback translator picked, the editor with
// "The quick brown fox" in front, and the calls that read a selection failing.
async function deskThatCannotRead(
  session: ReturnType<typeof useProgramWithFakeModel>,
  page: Page,
  failingCalls: ReadonlyArray<string>,
) {
  const { fake, program } = session;
  await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
  await pickLoopbackTranslator(page, fake);
  const desk = await openCapsuleDesk(program, fox);
  for (const call of failingCalls)
    await desk.desktop.call("fault.set", { call, mode: "fail", code: failure, count: -1 });
  const capsulePage = await programPage(program, "/main-light.html");
  capsulePage.setDefaultTimeout(stepLimitMs);
  return { desk, capsulePage };
}

describe.skipIf(!canRunProgram)("A capsule without text of its own, and a newer double-click", () => {
  const session = useProgramWithFakeModel("velquist-capsule-unread-", { desktopControl: true });

  it(
    "gives way to the newer double-click, whose selection its Translate reads",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        const { desk, capsulePage } = await deskThatCannotRead(session, page, ["UIA.GetText"]);

        const first = await desk.doubleClick("quick");
        await capsuleNear(desk, first.at.x, exited);
        await capsulePage.locator('[data-action="capsule-translate"]:not([disabled])').waitFor();
        expect(await capsulePage.locator('[data-field="capsule-text"]').count(), "the capsule shows no text").toBe(0);

        const second = await desk.doubleClick("fox");
        const capsule = await capsuleNear(desk, second.at.x, exited);
        await desk.screenGrab(join(shots, "capsule-moved-to-fox.png"), wholeScreen);
        await translateShown(program, desk, capsule, fake.received, "fox");
        desk.desktop.close();
      }),
    testLimitMs,
  );
});

describe.skipIf(!canRunProgram)("A capsule whose Translate could not read the selection", () => {
  const session = useProgramWithFakeModel("velquist-capsule-not-read-", { desktopControl: true });

  it(
    "says so, and takes the next double-click",
    () =>
      session.drive(async (page) => {
        const { fake, program, shots } = session;
        const exited = program.exitText;
        // Neither the accessibility text nor a copy reads the selection.
        const { desk, capsulePage } = await deskThatCannotRead(session, page, ["UIA.GetText", "GetClipboardData"]);
        const translate = capsulePage.locator('[data-action="capsule-translate"]:not([disabled])');

        const first = await desk.doubleClick("quick");
        const capsule = await capsuleNear(desk, first.at.x, exited);
        await translate.waitFor();
        await desk.click(await screenPointOf(translate, capsule));
        await expect
          .poll(() => capsulePage.locator('[data-field="capsule-text"]').textContent(), { timeout: stepLimitMs })
          .toBe("No selected text could be read from this window.");
        expect(await capsulePage.locator('[data-action="capsule-translate"]').isDisabled()).toBe(true);
        await desk.screenGrab(join(shots, "capsule-selection-not-read.png"), wholeScreen);

        await desk.desktop.call("fault.release", { call: "UIA.GetText" });
        await desk.desktop.call("fault.release", { call: "GetClipboardData" });
        // The person reads the notice before selecting again.
        await pause(readingMs);
        const second = await desk.doubleClick("fox");
        await translateShown(program, desk, await capsuleNear(desk, second.at.x, exited), fake.received, "fox");
        desk.desktop.close();
      }),
    testLimitMs,
  );
});
