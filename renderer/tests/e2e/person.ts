// A person at the stand-in desktop, shared by the roads that click through
// the main window.
import type { Locator } from "playwright-core";
import { type ModelWindow, screenPointOf } from "./capsuleRoad";
import type { DesktopControl } from "./desktopControl";
import { stepLimitMs } from "./limits";

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

// Typing as a person does, about 120 ms a key; capitals with Shift.
export async function typeAsAPerson(desktop: DesktopControl, text: string): Promise<void> {
  for (const letter of text) {
    await pause(90 + Math.floor(Math.random() * 60));
    const keys =
      letter === " "
        ? "Space"
        : /[A-Z]/.test(letter)
          ? `Shift+${letter}`
          : /[a-z0-9]/.test(letter)
            ? letter.toUpperCase()
            : undefined;
    if (!keys) throw new Error(`no key types ${JSON.stringify(letter)}`);
    await desktop.call("keys", { keys });
  }
}

// A person at the stand-in desktop: the eye finds the control, the hand takes
// the pointer there in small steps, one press; typing about 120 ms a key.
export function person(desktop: DesktopControl) {
  const mainWindow = async () =>
    (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows.find((w) => w.label === "main")!;
  let pointer = { x: 400, y: 300 };
  const click = async (target: Locator) => {
    await target.waitFor({ state: "visible", timeout: stepLimitMs });
    const at = await screenPointOf(target, await mainWindow());
    await pause(250 + Math.floor(Math.random() * 150));
    const steps = 12;
    for (let step = 1; step <= steps; step += 1) {
      await pause(16);
      await desktop.call("cursor.move", {
        x: Math.round(pointer.x + ((at.x - pointer.x) * step) / steps),
        y: Math.round(pointer.y + ((at.y - pointer.y) * step) / steps),
      });
    }
    pointer = at;
    await desktop.call("mouse", { action: "down", ...at });
    await pause(40 + Math.floor(Math.random() * 20));
    await desktop.call("mouse", { action: "up", ...at });
  };
  const type = (text: string) => typeAsAPerson(desktop, text);
  return { mainWindow, click, type };
}
