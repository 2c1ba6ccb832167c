// The region both live-region benchmarks watch: Alt+L, then the same drag
// over the viewer's line at a steady pace, so their figures start alike.
import type { DesktopControl } from "../tests/e2e/desktopControl";

const leftAlt = 0xa4;
const keyL = 0x4c;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

export async function pickViewerLineRegion(desktop: DesktopControl): Promise<void> {
  for (const [vk, up] of [
    [leftAlt, false],
    [keyL, false],
    [keyL, true],
    [leftAlt, true],
  ] as const) {
    await desktop.call("key", { vk, up });
    await pause(50);
  }
  const until = Date.now() + 30_000;
  for (;;) {
    const { windows } = await desktop.call<{ windows: { class: string; visible: boolean }[] }>("window.list");
    if (windows.some((w) => w.class.startsWith("VelquistNativeScreenshotOverlay") && w.visible)) break;
    if (Date.now() > until) throw new Error("no screenshot overlay");
    await pause(20);
  }
  await desktop.call("cursor.move", { x: 312, y: 925 });
  await desktop.call("mouse", { action: "down", x: 312, y: 925 });
  for (let step = 1; step <= 20; step += 1) {
    await pause(16);
    await desktop.call("cursor.move", {
      x: 312 + Math.round((968 * step) / 20),
      y: 925 + Math.round((97 * step) / 20),
    });
  }
  await desktop.call("mouse", { action: "up", x: 1280, y: 1022 });
}
