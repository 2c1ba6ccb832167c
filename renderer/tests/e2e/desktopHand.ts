// A person's hand at the stand-in desktop, for the roads that point at the
// screen itself: keys pressed and let go at a person's pace, the pointer
// taken to a point in small steps and rested there, one press a click.
import type { ModelWindow } from "./capsuleRoad";
import type { DesktopControl } from "./desktopControl";
import { eventually } from "./velquistProgram";

export const leftAlt = 0xa4;

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const jitter = (ms: number) => Math.floor(Math.random() * ms);

export interface Point {
  x: number;
  y: number;
}

// The eye waits for one of the program's windows to be on screen.
export function windowOnScreen(
  labelled: (label: string) => Promise<ModelWindow | undefined>,
  label: string,
  exited: () => string | undefined,
) {
  return eventually(
    `${label} on screen`,
    async () => {
      const window = await labelled(label);
      return window?.visible ? window : undefined;
    },
    exited,
  );
}

export function desktopHand(desktop: DesktopControl, start: Point) {
  let pointer = start;
  const key = async (vk: number, up: boolean) => {
    await desktop.call("key", { vk, up });
    await pause(40 + jitter(30));
  };
  // Alt held, the key pressed and let go, Alt let go.
  const altChord = async (vk: number) => {
    await key(leftAlt, false);
    await key(vk, false);
    await key(vk, true);
    await key(leftAlt, true);
  };
  const glide = async (to: Point, steps = 12) => {
    const from = pointer;
    for (let step = 1; step <= steps; step += 1) {
      await pause(16);
      await desktop.call("cursor.move", {
        x: Math.round(from.x + ((to.x - from.x) * step) / steps),
        y: Math.round(from.y + ((to.y - from.y) * step) / steps),
      });
    }
    pointer = to;
  };
  // The pointer put down at a point at once, as a person who already rests it there.
  const place = async (at: Point) => {
    pointer = at;
    await desktop.call("cursor.move", { ...at });
  };
  // The hand moves to the point and rests, as before a press or a drag.
  const reach = async (at: Point) => {
    await glide(at);
    await pause(150 + jitter(100));
  };
  const click = async (at: Point) => {
    await reach(at);
    await desktop.call("mouse", { action: "down", ...at });
    await pause(60 + jitter(30));
    await desktop.call("mouse", { action: "up" });
  };
  const windows = async () => (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
  const labelled = async (label: string) => (await windows()).find((w) => w.label === label);
  const shown = (label: string, exited: () => string | undefined) => windowOnScreen(labelled, label, exited);
  return { key, altChord, place, glide, reach, click, windows, labelled, shown };
}
