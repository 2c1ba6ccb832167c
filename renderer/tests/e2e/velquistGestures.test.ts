// The selection road at a person's pace, in the real program on the stand-in
// desktop: a quick double-click and a quick drag over a
// foreign editor's text, each followed by a click of the capsule's Translate
// with the desktop's mouse, each showing the loopback model's translation of
// what was selected in the panel. The user's clipboard holds text, a GDI
// bitmap and an enhanced metafile (handle formats) and is the same in every
// format afterwards. Then many rounds of the quick double-click, each
// translated, and a quick triple click, which translates its whole line.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openCapsuleDesk, screenPointOf, type CapsuleDesk, type Gesture } from "./capsuleRoad";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  canRunProgram,
  eventually,
  programPage,
  pickLoopbackTranslator,
  useProgramWithFakeModel,
} from "./velquistProgram";

const text = "The quick brown fox";
const unicodeText = 13;
const bitmapFormat = 2;
const enhancedMetafileFormat = 14;
// Rounds of the quick double-click; each opens the capsule, the panel and a translation.
const rounds = Number(process.env.VELQUIST_GESTURE_ROUNDS ?? 200);
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

// The model's GDI bitmap: a BITMAPINFOHEADER and 32-bit rows.
function modelBitmap(width: number, height: number): Buffer {
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(width, 4);
  header.writeInt32LE(height, 8);
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  const rows = Buffer.alloc(width * height * 4);
  for (let at = 0; at < rows.length; at += 1) rows[at] = (at * 37) & 0xff;
  return Buffer.concat([header, rows]);
}

// An enhanced metafile's bytes as the model keeps them: a header record and an end record.
function modelMetafile(): Buffer {
  const bytes = Buffer.alloc(108);
  bytes.writeUInt32LE(1, 0); // EMR_HEADER
  bytes.writeUInt32LE(88, 4);
  bytes.writeUInt32LE(0x464d4520, 40); // " EMF"
  bytes.writeUInt32LE(14, 88); // EMR_EOF
  bytes.writeUInt32LE(20, 92);
  return bytes;
}

interface Formats {
  formats: Array<{ format: number; bytes: string; synthesized?: boolean }>;
}

describe.skipIf(!canRunProgram)("Selection gestures at a person's pace", () => {
  const session = useProgramWithFakeModel("velquist-gestures-", { desktopControl: true });

  // Gestures a person made again because the first brought no capsule, and
  // because a click on its Translate brought no translation.
  let gesturesMadeAgain = 0;
  let actionsMadeAgain = 0;

  // Translate clicked where the capsule draws it, once the capsule shows. A
  // person whose gesture brought no capsule within a few seconds makes it
  // again (`again`): the capsule skips a gesture that comes while its own
  // hand-over to the panel has not ended, which a loaded machine stretches.
  async function clickTranslate(desk: CapsuleDesk, again?: () => Promise<unknown>): Promise<void> {
    const { program } = session;
    const shownCapsule = async () => {
      const found = await desk.labelled("capsule");
      return found?.visible ? found : undefined;
    };
    let capsule: Awaited<ReturnType<typeof shownCapsule>>;
    if (again) {
      const lookedUntil = Date.now() + 3000;
      while (!(capsule = await shownCapsule()) && Date.now() < lookedUntil) await pause(50);
      if (!capsule) {
        gesturesMadeAgain += 1;
        await again();
      }
    }
    capsule ??= await eventually("the capsule shown", shownCapsule, program.exitText);
    const capsulePage = await programPage(program, "/main-light.html");
    capsulePage.setDefaultTimeout(stepLimitMs);
    const translate = capsulePage.locator('[data-action="capsule-translate"]:not([disabled])');
    await translate.waitFor();
    await desk.click(await screenPointOf(translate, capsule));
  }

  // One gesture, then Translate clicked where the capsule draws it; resolves
  // with the panel once it shows the finished translation of `expected`.
  async function translateAfter(
    desk: CapsuleDesk,
    gesture: () => Promise<Gesture>,
    expected: string,
    makeAgain = false,
  ): Promise<Page> {
    const { program, fake } = session;
    const exited = program.exitText;
    const asked = fake.received.length;
    const askedFor = () =>
      fake.received.slice(asked).some((request) => JSON.stringify(request.body).includes(expected));
    await gesture();
    await clickTranslate(desk, makeAgain ? gesture : undefined);
    if (makeAgain) {
      // A person whose click brought no translation within a few seconds
      // selects the word again and clicks again: on a loaded two-core machine
      // the capsule once refused an action whose selection it could not
      // match ("evidence_mismatch"), which a capsule that often does is a fault.
      const lookedUntil = Date.now() + 5000;
      while (!askedFor() && Date.now() < lookedUntil) await pause(50);
      if (!askedFor()) {
        actionsMadeAgain += 1;
        await gesture();
        await clickTranslate(desk, gesture);
      }
    }
    const panel = await programPage(program, "/translation");
    panel.setDefaultTimeout(stepLimitMs);
    await eventually(
      `the model service asked for "${expected}"`,
      async () =>
        fake.received.slice(asked).some((request) => JSON.stringify(request.body).includes(expected))
          ? true
          : undefined,
      exited,
    ).catch((error: unknown) => {
      const seen = fake.received.slice(asked).map((request) => JSON.stringify(request.body).slice(-160));
      throw new Error(`${String(error)}; asked instead: ${JSON.stringify(seen)}`);
    });
    await eventually(
      "the panel's translation",
      async () => {
        const source = await panel.locator('textarea[name="text"]').inputValue();
        const done = panel.locator(
          '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
        );
        return source === expected &&
          (await done.count()) > 0 &&
          (await done.first().textContent()) === "Bonjour le monde !"
          ? true
          : undefined;
      },
      exited,
    );
    return panel;
  }

  // Escape, as the user presses it on the panel that has the keyboard.
  async function dismissPanel(desk: CapsuleDesk): Promise<void> {
    await desk.desktop.call("keys", { keys: "Escape" });
    await eventually(
      "the panel put away",
      async () => ((await desk.labelled("translation"))?.visible === false ? true : undefined),
      session.program.exitText,
    );
  }

  it(
    "a double-click and a drag each translate, and the clipboard keeps every format",
    () =>
      session.drive(async (page) => {
        const { fake, program } = session;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await pickLoopbackTranslator(page, fake);
        const desk = await openCapsuleDesk(program, text);
        await desk.desktop.call("clipboard.write", {
          formats: [
            { format: unicodeText, bytes: Buffer.from("kept\0", "utf16le").toString("base64") },
            { format: bitmapFormat, bytes: modelBitmap(3, 2).toString("base64") },
            { format: enhancedMetafileFormat, bytes: modelMetafile().toString("base64") },
          ],
        });
        const before = (await desk.desktop.call<Formats>("clipboard.read")).formats;
        expect(
          before.map((f) => f.format),
          "the handle formats are on the clipboard",
        ).toEqual(expect.arrayContaining([bitmapFormat, enhancedMetafileFormat]));

        const gestures: Array<{ name: string; gesture: () => Promise<Gesture>; expected: string }> = [
          { name: "a quick double-click", gesture: () => desk.doubleClick("brown"), expected: "brown" },
          { name: "a quick drag", gesture: () => desk.drag("quick", "brown"), expected: "quick brown" },
        ];
        for (const g of gestures) {
          await translateAfter(desk, g.gesture, g.expected);
          expect(
            (await desk.desktop.call<Formats>("clipboard.read")).formats,
            `${g.name}: the clipboard in every format`,
          ).toEqual(before);
          await dismissPanel(desk);
        }
        desk.desktop.close();
      }),
    testLimitMs,
  );

  it(
    `${rounds} rounds of the quick double-click, every one translated`,
    () =>
      session.drive(async () => {
        const desk = await openCapsuleDesk(session.program, text);
        const before = (await desk.desktop.call<Formats>("clipboard.read")).formats;
        const words = ["quick", "brown", "fox"];
        for (let round = 0; round < rounds; round += 1) {
          const word = words[round % words.length]!;
          await translateAfter(desk, () => desk.doubleClick(word), word, true);
          await dismissPanel(desk);
        }
        // Made again now and then on a loaded machine; a capsule that often
        // does not come is a fault.
        if (gesturesMadeAgain > 0) console.log(`double-clicks made again: ${gesturesMadeAgain} of ${rounds}`);
        if (actionsMadeAgain > 0) console.log(`Translate clicks made again: ${actionsMadeAgain} of ${rounds}`);
        expect(gesturesMadeAgain, "double-clicks that brought no capsule").toBeLessThanOrEqual(Math.ceil(rounds / 50));
        expect(actionsMadeAgain, "Translate clicks that brought no translation").toBeLessThanOrEqual(
          Math.ceil(rounds / 50),
        );
        expect((await desk.desktop.call<Formats>("clipboard.read")).formats, "the clipboard in every format").toEqual(
          before,
        );
        desk.desktop.close();
      }),
    Math.max(testLimitMs, rounds * 15_000),
  );

  it(
    "a triple click translates its whole line, and the clipboard keeps every format",
    () =>
      session.drive(async () => {
        const desk = await openCapsuleDesk(session.program, text);
        const before = (await desk.desktop.call<Formats>("clipboard.read")).formats;
        await translateAfter(desk, () => desk.tripleClick("fox"), text);
        expect((await desk.desktop.call<Formats>("clipboard.read")).formats, "the clipboard in every format").toEqual(
          before,
        );
        await dismissPanel(desk);
        desk.desktop.close();
      }),
    testLimitMs,
  );
});
