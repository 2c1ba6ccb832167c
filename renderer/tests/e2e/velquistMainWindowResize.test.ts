// The main window resized as a person resizes it: the pointer taken to the
// window's edge, pressed, dragged and let go. The window follows the hand
// until it reaches its minimum size, and the page fills it at every size.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { ModelWindow } from "./capsuleRoad";
import { desktopHand, type Point } from "./desktopHand";
import { stepLimitMs, testLimitMs } from "./limits";
import { canRunProgram, connectDesktopControl, eventually, useProgramWithFakeModel } from "./velquistProgram";

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const minimum = { width: 1024, height: 600 };

type Rect = ModelWindow["rect"];
const widthOf = (rect: Rect) => rect.right - rect.left;
const heightOf = (rect: Rect) => rect.bottom - rect.top;

describe.skipIf(!canRunProgram)("The main window's edges", () => {
  const session = useProgramWithFakeModel("velquist-main-resize-", { desktopControl: true });

  it(
    "resize the window as a person drags them, down to its minimum size",
    () =>
      session.drive(async (page: Page) => {
        const { program } = session;
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        const desktop = await connectDesktopControl(program);
        const hand = desktopHand(desktop, { x: 200, y: 200 });
        const main = await hand.shown("main", program.exitText);
        const thickFrame = 0x00040000;
        expect(main.style & thickFrame, "a sizing border").not.toBe(0);

        // Press on the edge, drag in small steps, let go.
        const drag = async (from: Point, by: Point) => {
          await hand.reach(from);
          await desktop.call("mouse", { action: "down", ...from });
          await pause(120);
          await hand.glide({ x: from.x + by.x, y: from.y + by.y }, 16);
          await pause(120);
          await desktop.call("mouse", { action: "up" });
          await pause(200);
        };
        const frame = async () => (await hand.labelled("main"))!;
        // The window settles at the size expected, with the page filling it.
        let last: ModelWindow | undefined;
        const settled = (what: string, expected: (rect: Rect) => boolean) =>
          eventually(
            what,
            async () => {
              const window = await frame();
              last = window;
              if (!expected(window.rect)) return undefined;
              const viewport = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
              return viewport.width === widthOf(window.client_rect) && viewport.height === heightOf(window.client_rect)
                ? window
                : undefined;
            },
            program.exitText,
          ).catch((error: unknown) => {
            throw new Error(`${String(error)}; the last frame ${JSON.stringify(last?.rect)}`);
          });

        const before = (await frame()).rect;
        expect(widthOf(before)).toBe(1024);
        const middleY = Math.round((before.top + before.bottom) / 2);

        // The left edge, outward: the window grows to the left; its right edge stays.
        await drag({ x: before.left + 4, y: middleY }, { x: -150, y: 0 });
        const wider = await settled("the window 150 px wider", (r) => widthOf(r) === 1174 && r.right === before.right);
        expect(wider.rect.left).toBe(before.left - 150);

        // The left edge, inward past the minimum: it stops at the minimum width.
        await drag({ x: wider.rect.left + 4, y: middleY }, { x: 400, y: 0 });
        const narrow = await settled(
          "the window at its minimum width",
          (r) => widthOf(r) === minimum.width && r.right === before.right,
        );
        expect(heightOf(narrow.rect)).toBe(heightOf(before));

        // The bottom-right corner, up and to the left past the minimum: both stop there.
        const corner = { x: narrow.rect.right - 4, y: narrow.rect.bottom - 4 };
        await drag(corner, { x: -300, y: -400 });
        const smallest = await settled(
          "the window at its minimum size",
          (r) => widthOf(r) === minimum.width && heightOf(r) === minimum.height,
        );
        expect(smallest.rect.left).toBe(narrow.rect.left);
        expect(smallest.rect.top).toBe(narrow.rect.top);

        // The same corner, outward: the window grows with the hand.
        await drag({ x: smallest.rect.right - 4, y: smallest.rect.bottom - 4 }, { x: 120, y: 90 });
        const grown = await settled(
          "the window grown from its corner",
          (r) => widthOf(r) === minimum.width + 120 && heightOf(r) === minimum.height + 90,
        );
        expect(grown.rect.left).toBe(smallest.rect.left);

        const picture = await desktop.call<{ png: string }>("screen.grab", {
          rect: {
            left: Math.max(0, grown.rect.left - 20),
            top: Math.max(0, grown.rect.top - 20),
            right: grown.rect.right + 20,
            bottom: grown.rect.bottom + 20,
          },
          seen: true,
        });
        await writeFile(join(session.shots, "main-resized.png"), Buffer.from(picture.png, "base64"));
      }),
    testLimitMs,
  );
});
