// The capsule road's steps on the stand-in desktop, as a person takes them:
// a foreign editor with a line of text, a double-click on a word (the second
// press selects it while the button is down), and the program's windows as
// the desktop lists them. The end-to-end test and the benchmark share them.
import type { Locator } from "playwright-core";
import { writeFile } from "node:fs/promises";
import { type DesktopControl, programLogLines } from "./desktopControl";
import { windowOnScreen } from "./desktopHand";
import { eventually, type RunningProgram, connectDesktopControl } from "./velquistProgram";

// The editor's line, and the Win32 values the road's checks read from the desktop's answers.
export const fox = "The quick brown fox";
export const unicodeText = 13; // CF_UNICODETEXT
export const windowStyle = { caption: 0x00c00000, thickFrame: 0x00040000, noActivate: 0x08000000 } as const;

export interface ModelWindow {
  hwnd: number;
  label?: string;
  visible: boolean;
  topmost: boolean;
  foreground: boolean;
  style: number;
  ex_style: number;
  rect: { left: number; top: number; right: number; bottom: number };
  client_rect: { left: number; top: number; right: number; bottom: number };
}

// Where a person sees an element of a program window's page on the screen:
// its centre, from the page's layout and the window's client area (96 DPI).
export async function screenPointOf(element: Locator, window: ModelWindow): Promise<{ x: number; y: number }> {
  const box = await element.boundingBox();
  if (!box) throw new Error("the element is not drawn");
  return {
    x: Math.round(window.client_rect.left + box.x + box.width / 2),
    y: Math.round(window.client_rect.top + box.y + box.height / 2),
  };
}

export interface Gesture {
  at: { x: number; y: number };
  releasedAt: number;
}

// A person's pace: a press lasts 40-60 ms, presses of a double click are
// 80-120 ms apart, a drag moves in steps of about 16 ms, and the hand takes
// the pointer to a button elsewhere in a few hundred milliseconds, not at once,
// once the eye has seen where it is going (a quarter to two fifths of a second).
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const pressMs = () => 40 + Math.floor(Math.random() * 20);
const betweenPressesMs = () => 80 + Math.floor(Math.random() * 40);
// About one 16 ms step per 20 px, from 8 to 30 steps: 130 to 480 ms.
const reachSteps = (distance: number) => Math.min(30, Math.max(8, Math.round(distance / 20)));
const noticeMs = () => 250 + Math.floor(Math.random() * 150);

export interface CapsuleDesk {
  readonly desktop: DesktopControl;
  readonly editor: number;
  windows(): Promise<ModelWindow[]>;
  labelled(label: string): Promise<ModelWindow | undefined>;
  // The eye waits for one of the program's windows to be on screen.
  shown(label: string, exited: () => string | undefined): Promise<ModelWindow>;
  // A person's gestures over the editor's text, each resolving once the
  // button is up again, with where and when it went up: two presses about
  // 100 ms apart on a word; a quick drag from the start of `from` to the end
  // of `to`; three presses on a word.
  doubleClick(word: string): Promise<Gesture>;
  drag(from: string, to: string): Promise<Gesture>;
  tripleClick(word: string): Promise<Gesture>;
  // A left click at a point of the screen, as a person makes it.
  click(at: { x: number; y: number }): Promise<void>;
  // The page as its window draws it (the program's own page capture), written to path.
  pageShot(path: string, label: string): Promise<void>;
  // The screen as a capture sees it, written to path.
  screenGrab(path: string, rect: ModelWindow["rect"]): Promise<void>;
}

export interface EditorOptions {
  // The editor's process integrity ("high": it runs as administrator).
  integrity?: "medium" | "high";
  // A web browser's page in place of the editor: its tab's title and address.
  browserPage?: { title: string; url: string };
  // The monitor's size (1280 × 800 unless given; the taskbar takes its bottom 40 pixels).
  monitor?: { width: number; height: number };
  // Where the editor's window stands (a 600 × 200 window at 160, 120 unless given).
  rect?: { left: number; top: number; right: number; bottom: number };
}

// One monitor (1280x800 unless told), the program's mouse hook in, and an editor holding `text`.
export async function openCapsuleDesk(
  program: RunningProgram,
  text: string,
  editorOptions: EditorOptions = {},
): Promise<CapsuleDesk> {
  const exited = program.exitText;
  const monitor = editorOptions.monitor ?? { width: 1280, height: 800 };
  const desktop = await connectDesktopControl(program);
  await desktop.call("desktop.monitors", {
    monitors: [
      {
        name: "\\\\.\\DISPLAY1",
        rect: { left: 0, top: 0, right: monitor.width, bottom: monitor.height },
        work_area: { left: 0, top: 0, right: monitor.width, bottom: monitor.height - 40 },
        dpi: 96,
        primary: true,
      },
    ],
  });
  await eventually(
    "the program's mouse hook",
    async () =>
      (await programLogLines(program.temp)).some((line) => line.includes("[mouse-hook] installed")) ? true : undefined,
    exited,
  );
  const browser = editorOptions.browserPage;
  const app = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
    image_path: browser
      ? "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"
      : "C:\\Program Files\\Notes\\notes.exe",
    integrity: editorOptions.integrity ?? "medium",
    windows: [
      {
        class: browser ? "Chrome_WidgetWin_1" : "NotesWindow",
        title: browser ? `${browser.title} - Google Chrome` : "Notes - fox.txt",
        rect: editorOptions.rect ?? { left: 160, top: 120, right: 760, bottom: 320 },
        text,
        cell: { width: 14, height: 28 },
        ...(browser ? { valueField: { automationId: "view_1020", value: browser.url } } : {}),
      },
    ],
  });
  const editor = app.windows[0]!;
  const windows = async () => (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
  // Where a word is drawn, learnt once before the gesture (a person sees it).
  const rectOf = async (word: string) => {
    const selected = await desktop.call<{ start: number }>("text.select", { hwnd: editor, text: word });
    const read = await desktop.call<{ accessible_selection: Array<{ rects: ModelWindow["rect"][] }> }>("text.read", {
      hwnd: editor,
    });
    const rect = read.accessible_selection[0]!.rects[0]!;
    await desktop.call("text.select", { hwnd: editor, start: selected.start, end: selected.start });
    return rect;
  };
  const centreOf = async (word: string) => {
    const rect = await rectOf(word);
    return { x: Math.floor((rect.left + rect.right) / 2), y: Math.floor((rect.top + rect.bottom) / 2) };
  };
  // Where the pointer is, as the gestures leave it.
  let pointer: { x: number; y: number } | undefined;
  const presses = async (word: string, count: number): Promise<Gesture> => {
    const at = await centreOf(word);
    pointer = at;
    await desktop.call("mouse", { action: "down", ...at });
    let releasedAt = 0;
    for (let press = 1; press <= count; press += 1) {
      if (press > 1) {
        await pause(betweenPressesMs() - pressMs());
        await desktop.call("mouse", { action: "down" });
      }
      await pause(pressMs());
      releasedAt = performance.now();
      await desktop.call("mouse", { action: "up" });
    }
    return { at, releasedAt };
  };
  const labelled = async (label: string) => (await windows()).find((w) => w.label === label);
  const savePng = async (path: string, op: string, args: Record<string, unknown>) => {
    const shot = await desktop.call<{ png: string }>(op, args);
    await writeFile(path, Buffer.from(shot.png, "base64"));
  };
  return {
    desktop,
    editor,
    windows,
    pageShot: (path, label) => savePng(path, "page.shot", { label }),
    screenGrab: (path, rect) => savePng(path, "screen.grab", { rect }),
    labelled,
    shown: (label, exited) => windowOnScreen(labelled, label, exited),
    doubleClick: (word) => presses(word, 2),
    tripleClick: (word) => presses(word, 3),
    drag: async (from, to) => {
      const start = await rectOf(from);
      const end = await rectOf(to);
      const y = Math.floor((start.top + start.bottom) / 2);
      const from_ = { x: start.left + 2, y };
      // Just past the last letter, so the selection ends after it.
      const to_ = { x: end.right + 1, y: Math.floor((end.top + end.bottom) / 2) };
      await desktop.call("mouse", { action: "down", ...from_ });
      const steps = 6;
      for (let step = 1; step <= steps; step += 1) {
        await pause(16);
        await desktop.call("cursor.move", {
          x: Math.round(from_.x + ((to_.x - from_.x) * step) / steps),
          y: Math.round(from_.y + ((to_.y - from_.y) * step) / steps),
        });
      }
      await pause(pressMs());
      const releasedAt = performance.now();
      await desktop.call("mouse", { action: "up" });
      pointer = to_;
      return { at: to_, releasedAt };
    },
    click: async (at) => {
      if (pointer) {
        const from = pointer;
        await pause(noticeMs());
        const steps = reachSteps(Math.hypot(at.x - from.x, at.y - from.y));
        for (let step = 1; step < steps; step += 1) {
          await pause(16);
          await desktop.call("cursor.move", {
            x: Math.round(from.x + ((at.x - from.x) * step) / steps),
            y: Math.round(from.y + ((at.y - from.y) * step) / steps),
          });
        }
        await pause(16);
      }
      pointer = at;
      await desktop.call("mouse", { action: "down", ...at });
      await pause(pressMs());
      await desktop.call("mouse", { action: "up" });
    },
  };
}
