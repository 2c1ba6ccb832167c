// What the word-under-the-pointer roads look for on the screen: the highlight's
// outline colour, drawn 3 px outside the text's box, found within 2 px; and
// the viewer whose drawn words they point at.
import type { DesktopControl } from "./desktopControl";
import type { ScreenRect } from "./screenPixels";

export const outlineColour: [number, number, number] = [182, 240, 0];
export const outlineMargin = 3;
export const outlineTolerancePx = 2;

// A picture viewer whose window at `rect` draws `text` (`pixelSize` high, at
// `at` in the window), and the screen boxes of the words it drew.
export async function openTextViewer(
  desktop: DesktopControl,
  rect: ScreenRect,
  text: string,
  drawn: { pixelSize: number; at: { x: number; y: number } },
) {
  const viewer = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
    image_path: "C:\\Program Files\\Viewer\\viewer.exe",
    windows: [
      {
        class: "ViewerWindow",
        title: "Viewer - fox.png",
        control: "image",
        rect,
        drawnText: [{ text, font: "sans", pixelSize: drawn.pixelSize, x: drawn.at.x, y: drawn.at.y }],
      },
    ],
  });
  const { words } = await desktop.call<{ words: { text: string; rect: ScreenRect }[] }>("app.drawnWords", {
    hwnd: viewer.windows[0]!,
  });
  return { pid: viewer.pid, words };
}
