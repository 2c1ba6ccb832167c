// A live region over ten paragraphs in the real program on the stand-in
// desktop: an image viewer shows ten German lines, one under the other and
// far enough apart to be paragraphs of their own; the person presses Alt+L
// and drags a box round all of them; the translation is drawn over every
// one. The viewer then shows a new page twenty times, its lines moved to the
// other half of the page each time, and each time the translation is drawn
// over every new line (an overlay left as it was would leave the new lines
// bare).
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, it } from "vitest";
import type { DesktopControl } from "./desktopControl";
import { testLimitMs } from "./limits";
import { openRegionRoad, pickRegionByHand, translationInk, useRegionProgram } from "./regionRoad";
import type { ScreenRect } from "./screenPixels";
import { canRunProgram, eventually } from "./velquistProgram";

const viewerRect: ScreenRect = { left: 300, top: 380, right: 1300, bottom: 1035 };
// The viewer's client area starts below its title bar.
const clientTop = viewerRect.top + 28;
const paragraphs = 10;
const lineStep = 60;
// The two halves of the viewer's page a line is drawn in, by turns.
const columns = [30, 520];

const lineY = (index: number) => 10 + index * lineStep;
// Where a line drawn at (x, y) of the viewer shows on screen.
const lineArea = (x: number, y: number): ScreenRect => ({
  left: viewerRect.left + x - 5,
  top: clientTop + y,
  right: viewerRect.left + x + 470,
  bottom: clientTop + y + 46,
});

// The viewer showing one page of lines; a new page is a new viewer, as a
// player that opens the next picture.
function viewerPages(desktop: DesktopControl) {
  let pid: number | undefined;
  return async (lines: { text: string; x: number; y: number }[]) => {
    if (pid !== undefined) await desktop.call("app.stop", { pid });
    const started = await desktop.call<{ pid: number }>("app.start", {
      image_path: "C:\\Program Files\\Viewer\\viewer.exe",
      windows: [
        {
          class: "ViewerWindow",
          title: "Viewer",
          control: "image",
          rect: viewerRect,
          drawnText: lines.map((line) => ({ ...line, font: "sans", pixelSize: 28 })),
        },
      ],
    });
    pid = started.pid;
  };
}

const words = ["Guten Morgen", "Schönen Abend", "Vielen Dank", "Bis bald", "Gute Nacht"];
const pageOf = (change: number) =>
  Array.from({ length: paragraphs }, (_, index) => ({
    text: `${words[(index + change) % words.length]} Absatz ${index + 1} Seite ${change + 1}`,
    x: columns[change % 2]!,
    y: lineY(index),
  }));

describe.skipIf(!canRunProgram)("Live region translation over ten paragraphs", () => {
  const { session } = useRegionProgram("velquist-region-paragraphs-");

  it(
    "draws the translation over every paragraph, and again over each of twenty new pages",
    () =>
      session.drive(async (page) => {
        const { exited, desktop, hand } = await openRegionRoad(session, page, { x: 960, y: 1000 });
        const showPage = viewerPages(desktop);
        const covered = async (area: ScreenRect) => (await translationInk(desktop, area)) !== undefined;
        const everyLineCovered = (change: number) =>
          eventually(
            `the translation drawn over all ${paragraphs} paragraphs of page ${change + 1}`,
            async () => {
              for (const line of pageOf(change)) if (!(await covered(lineArea(line.x, line.y)))) return undefined;
              return true;
            },
            exited,
          );

        await showPage(pageOf(0));
        // A box round the whole page, inside the viewer.
        await pickRegionByHand(desktop, hand, exited, {
          rest: { x: 700, y: 600 },
          from: { x: viewerRect.left + 12, y: clientTop + 2 },
          to: { x: viewerRect.right - 12, y: viewerRect.bottom - 8 },
        });
        await everyLineCovered(0);
        const shot = await desktop.call<{ png: string }>("screen.grab", {
          rect: { left: 0, top: viewerRect.top - 80, right: 1400, bottom: viewerRect.bottom },
          seen: true,
        });
        await writeFile(join(session.shots, "region-ten-paragraphs.png"), Buffer.from(shot.png, "base64"));

        for (let change = 1; change <= 20; change += 1) {
          await showPage(pageOf(change));
          await everyLineCovered(change);
        }
      }),
    testLimitMs,
  );
});
