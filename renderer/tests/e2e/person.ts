// A person at the stand-in desktop, shared by the roads that click through
// the main window.
import type { Locator } from "playwright-core";
import { type ModelWindow, screenPointOf } from "./capsuleRoad";
import type { DesktopControl } from "./desktopControl";
import { stepLimitMs } from "./limits";

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

// The US layout's keys as the control channel's "keys" names them: each
// character's key, unshifted and shifted.
const unshiftedKeys = "`1234567890-=[]\\;',./";
const shiftedKeys = '~!@#$%^&*()_+{}|:"<>?';
const keyOfShifted = unshiftedKeys.split("");

function keysFor(letter: string): string | undefined {
  if (letter === " ") return "Space";
  if (/[a-z0-9]/.test(letter)) return letter.toUpperCase();
  if (/[A-Z]/.test(letter)) return `Shift+${letter}`;
  if (unshiftedKeys.includes(letter)) return letter === "=" ? "Plus" : letter;
  const shifted = shiftedKeys.indexOf(letter);
  if (shifted >= 0) {
    const key = keyOfShifted[shifted]!;
    return `Shift+${key === "=" ? "Plus" : key}`;
  }
  return undefined;
}

// Typing as a person does, about 120 ms a key: the layout's characters with
// their keys (Shift for the upper ones), any other character as the layout's
// dead keys or an input method hand it to Windows.
export async function typeAsAPerson(desktop: DesktopControl, text: string): Promise<void> {
  for (const letter of text) {
    await pause(90 + Math.floor(Math.random() * 60));
    const keys = keysFor(letter);
    if (keys) await desktop.call("keys", { keys });
    else await desktop.call("text.type", { text: letter });
  }
}

// What another program put on the clipboard, pasted with Ctrl+V.
export async function pasteAsAPerson(desktop: DesktopControl, text: string): Promise<void> {
  const bytes = Buffer.from(`${text}\0`, "utf16le").toString("base64");
  await desktop.call("clipboard.write", { formats: [{ format: 13, bytes }] });
  await pause(300 + Math.floor(Math.random() * 200));
  await desktop.call("keys", { keys: "Ctrl+V" });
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
  const paste = (text: string) => pasteAsAPerson(desktop, text);
  return { mainWindow, click, type, paste };
}
