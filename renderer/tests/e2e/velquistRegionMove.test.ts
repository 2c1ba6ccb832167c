// A live region moved with the toolbar's drag handle in the real program on
// the stand-in desktop: an image viewer shows two lines one under the other;
// the person picks a box round the upper line, which is translated and drawn
// over; then presses the toolbar's handle and drags it down by the lines'
// distance, well past the toolbar's own window, and lets go: the region
// follows the lower line from then on (read, translated and drawn over it),
// and the toolbar moves with the region (it then lies over the upper line).
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import { type ModelWindow, openRegionRoad, pickRegionByHand, translationInk, useRegionProgram } from "./regionRoad";
import type { ScreenRect } from "./screenPixels";
import { canRunProgram, eventually } from "./velquistProgram";

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const toolbarLabel = "region-translation-toolbar";
// The viewer's two lines, 90 pixels apart, where they show on screen.
const upperLine: ScreenRect = { left: 325, top: 848, right: 800, bottom: 894 };
const lowerLine: ScreenRect = { left: 325, top: 938, right: 800, bottom: 984 };
const lineDistance = lowerLine.top - upperLine.top;

describe.skipIf(!canRunProgram)("Live region translation moved with the toolbar's handle", () => {
  const { session } = useRegionProgram("velquist-region-move-");

  it(
    "follows the lower line once the handle is dragged down by the lines' distance",
    () =>
      session.drive(async (page) => {
        const { fake, program, exited, desktop, hand } = await openRegionRoad(session, page, { x: 960, y: 1000 });
        const windows = async () => (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
        const covered = async (area: ScreenRect) => (await translationInk(desktop, area)) !== undefined;
        const askedFor = (words: string, from: number) =>
          eventually(
            `a model request for “${words}”`,
            async () => fake.received.slice(from).find((request) => JSON.stringify(request.body).includes(words)),
            exited,
          );
        const toolbarShown = () =>
          eventually(
            "the toolbar on screen",
            async () => (await windows()).find((w) => w.label === toolbarLabel && w.visible),
            exited,
          );
        const toolbarPage = (): Promise<Page> =>
          eventually(
            "the toolbar page",
            async () =>
              program.browser
                .contexts()
                .flatMap((context) => context.pages())
                .find((p) => !p.isClosed() && p.url().includes(`w=${toolbarLabel}`)),
            exited,
          );

        await desktop.call("app.start", {
          image_path: "C:\\Program Files\\Player\\player.exe",
          windows: [
            {
              class: "PlayerWindow",
              title: "Player",
              control: "image",
              rect: { left: 300, top: 800, right: 1300, bottom: 1035 },
              drawnText: [
                { text: "Guten Morgen zusammen", font: "sans", pixelSize: 28, x: 30, y: 20 },
                { text: "Schönen Abend noch", font: "sans", pixelSize: 28, x: 30, y: 110 },
              ],
            },
          ],
        });
        // A box round the upper line only.
        await pickRegionByHand(desktop, hand, exited, {
          rest: { x: 400, y: 870 },
          from: { x: 312, y: 830 },
          to: { x: 1280, y: 908 },
        });
        await askedFor("Morgen", 0);
        await eventually("the upper line translated", async () => (await covered(upperLine)) || undefined, exited);
        expect(fake.received.some((request) => JSON.stringify(request.body).includes("Abend"))).toBe(false);
        const before = await toolbarShown();

        // The handle pressed and dragged straight down, past the toolbar's
        // own window, then let go.
        const handle = (await toolbarPage()).locator('[data-action="drag"]');
        await handle.waitFor({ timeout: stepLimitMs });
        const box = (await handle.boundingBox())!;
        const grip = {
          x: Math.round(before.rect.left + box.x + box.width / 2),
          y: Math.round(before.rect.top + box.y + box.height / 2),
        };
        const requestsBefore = fake.received.length;
        await hand.reach(grip);
        await desktop.call("mouse", { action: "down", ...grip });
        await pause(100 + Math.floor(Math.random() * 40));
        const dropped = { x: grip.x, y: grip.y + lineDistance };
        await hand.glide(dropped, 24);
        await pause(120);
        await desktop.call("mouse", { action: "up", ...dropped });

        await askedFor("Abend", requestsBefore);
        await eventually("the lower line translated", async () => (await covered(lowerLine)) || undefined, exited);
        const after = await eventually(
          "the toolbar moved with the region",
          async () => {
            const shown = await toolbarShown();
            return shown.rect.top === before.rect.top + lineDistance ? shown : undefined;
          },
          exited,
        );
        expect(after.rect.left).toBe(before.rect.left);
        const shot = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: 760, right: 1400, bottom: 1040 },
          seen: true,
        });
        await writeFile(join(session.shots, "region-moved.png"), Buffer.from(shot.png, "base64"));
      }),
    testLimitMs,
  );
});
