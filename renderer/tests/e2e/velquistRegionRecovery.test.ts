// A live region session in the real program on the stand-in desktop when
// the main window's page that runs it is reloaded: the person presses F5 in
// the main window, and the reloaded page ends what the session left: no
// overlay, toolbar, thread or frame file stays, the viewer's own line shows
// again, and the shortcut starts a new session from the reloaded page, over
// two lines apart that are translated and drawn each on its own.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import {
  expectRegionSessionGone,
  type ModelWindow,
  openRegionRoad,
  pickRegionByHand,
  regionEyes,
  useRegionProgram,
} from "./regionRoad";
import type { ScreenRect } from "./screenPixels";
import { canRunProgram, eventually } from "./velquistProgram";

const keyF5 = 0x74;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const viewerRect = { left: 300, top: 900, right: 1300, bottom: 1035 };
const lineArea: ScreenRect = { left: 325, top: 948, right: 800, bottom: 994 };

describe.skipIf(!canRunProgram)("Live region translation when its main page is reloaded", () => {
  const { session, frameFiles } = useRegionProgram("velquist-region-recovery-");

  it(
    "a main window reloaded with F5 ends the session its page left, and the shortcut starts a new one",
    () =>
      session.drive(async (page) => {
        const { fake, program, exited, desktop, hand } = await openRegionRoad(session, page, { x: 960, y: 1000 });
        const surfaceReady = '[data-page="home"][data-readiness="surface-ready"]';
        const windows = async () => (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
        const { seen, captured, coveredLine, toolbarShown, toolbarPage, logLines } = regionEyes(
          program,
          desktop,
          lineArea,
        );
        const pickRegion = (from = { x: 312, y: 925 }) =>
          pickRegionByHand(desktop, hand, exited, { rest: { x: 400, y: 970 }, from, to: { x: 1280, y: 1022 } });

        const viewer = await desktop.call<{ pid: number }>("app.start", {
          image_path: "C:\\Program Files\\Player\\player.exe",
          windows: [
            {
              class: "PlayerWindow",
              title: "Player",
              control: "image",
              rect: viewerRect,
              drawnText: [{ text: "Guten Morgen zusammen", font: "sans", pixelSize: 28, x: 30, y: 20 }],
            },
          ],
        });
        await pickRegion();
        await coveredLine("the line");
        await toolbarShown();
        const toolbar = await toolbarPage(1);
        await toolbar.locator('[data-intent="pause"]').waitFor({ timeout: stepLimitMs });
        const shown = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 860, right: 1400, bottom: 1040 },
          seen: true,
        });
        await writeFile(join(session.shots, "before-reload.png"), Buffer.from(shown.png, "base64"));

        // The person reloads the main window with F5.
        const main = (await windows()).find((w) => w.label === "main" && w.visible);
        if (!main) throw new Error("the main window is not on screen");
        await hand.click({ x: Math.round((main.rect.left + main.rect.right) / 2), y: main.rect.top + 12 });
        await pause(200 + Math.floor(Math.random() * 100));
        await hand.key(keyF5, false);
        await hand.key(keyF5, true);
        await eventually(
          "the reloaded page ends the session it left",
          async () =>
            (await logLines("[region-translation.start] ending the session the page left before it was reloaded"))
              .length > 0 || undefined,
          exited,
        );
        await expectRegionSessionGone(desktop, exited, { pid: program.pid, frameFiles, seen, captured });

        const after = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 860, right: 1400, bottom: 1040 },
          seen: true,
        });
        await writeFile(join(session.shots, "after-reload.png"), Buffer.from(after.png, "base64"));

        // The reloaded page starts a new session with the shortcut, over a
        // viewer that shows two lines apart: each is a block of its own,
        // translated on its own and drawn where it was read.
        await page.waitForSelector(surfaceReady, { timeout: stepLimitMs });
        await desktop.call("app.stop", { pid: viewer.pid });
        await desktop.call("app.start", {
          image_path: "C:\\Program Files\\Player\\player.exe",
          windows: [
            {
              class: "PlayerWindow",
              title: "Player",
              control: "image",
              rect: { ...viewerRect, top: 800 },
              drawnText: [
                { text: "Guten Morgen zusammen", font: "sans", pixelSize: 28, x: 30, y: 20 },
                { text: "Schönen Abend noch", font: "sans", pixelSize: 28, x: 30, y: 110 },
              ],
            },
          ],
        });
        const readBefore = (await logLines("[region-translation.session] recognized")).length;
        const requestsBefore = fake.received.length;
        await pickRegion({ x: 312, y: 815 });
        await eventually(
          "the new session's first frame read",
          async () =>
            (await logLines("[region-translation.session] recognized")).length > readBefore ? true : undefined,
          exited,
        );
        const asked = (words: string, not: string) =>
          eventually(
            `a model request for “${words}” alone`,
            async () =>
              fake.received.slice(requestsBefore).find((request) => {
                const body = JSON.stringify(request.body);
                return body.includes(words) && !body.includes(not);
              }),
            exited,
          );
        await asked("Morgen", "Abend");
        await asked("Abend", "Morgen");
        const upper: ScreenRect = { left: 325, top: 848, right: 800, bottom: 894 };
        const lower: ScreenRect = { left: 325, top: 938, right: 800, bottom: 984 };
        for (const [name, area] of [
          ["the upper line", upper],
          ["the lower line", lower],
        ] as const)
          await coveredLine(name, area);
        await toolbarShown();
        const twoBlocks = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 720, right: 1400, bottom: 1040 },
          seen: true,
        });
        await writeFile(join(session.shots, "two-blocks.png"), Buffer.from(twoBlocks.png, "base64"));
      }),
    testLimitMs,
  );
});
