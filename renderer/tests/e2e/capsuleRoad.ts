// The capsule road's steps on the stand-in desktop, as a person takes them:
// a foreign editor with a line of text, a double-click on a word (the second
// press selects it while the button is down), and the program's windows as
// the desktop lists them. The end-to-end test and the benchmark share them.
import { existsSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import { DesktopControl, programLogLines } from "./desktopControl";
import { eventually, type RunningProgram } from "./velquistProgram";

// The editor's line, and the Win32 values the road's checks read from the desktop's answers.
export const fox = "The quick brown fox";
export const unicodeText = 13;  // CF_UNICODETEXT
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

export interface CapsuleDesk {
  readonly desktop: DesktopControl;
  readonly editor: number;
  windows(): Promise<ModelWindow[]>;
  labelled(label: string): Promise<ModelWindow | undefined>;
  // Resolves once the button is up again, with where and when it went up.
  doubleClick(word: string): Promise<{ at: { x: number; y: number }; releasedAt: number }>;
  // The page as its window draws it (the program's own page capture), written to path.
  pageShot(path: string, label: string): Promise<void>;
  // The screen as a capture sees it, written to path.
  screenGrab(path: string, rect: ModelWindow["rect"]): Promise<void>;
}

// One 1280x800 monitor, the program's mouse hook in, and an editor holding `text`.
export async function openCapsuleDesk(program: RunningProgram, text: string): Promise<CapsuleDesk> {
  const exited = program.exitText;
  const desktop = await eventually(
    "the control channel listened",
    async () => (existsSync(program.controlSocket!) ? DesktopControl.connect(program.controlSocket!).catch(() => undefined) : undefined),
    exited,
  );
  await desktop.call("desktop.monitors", {
    monitors: [{ name: "\\\\.\\DISPLAY1", rect: { left: 0, top: 0, right: 1280, bottom: 800 }, work_area: { left: 0, top: 0, right: 1280, bottom: 760 }, dpi: 96, primary: true }],
  });
  await eventually("the program's mouse hook", async () => ((await programLogLines(program.temp)).some((line) => line.includes("[mouse-hook] installed")) ? true : undefined), exited);
  const app = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
    image_path: "C:\\Program Files\\Notes\\notes.exe",
    windows: [{ class: "NotesWindow", title: "Notes - fox.txt", rect: { left: 160, top: 120, right: 760, bottom: 320 }, text, cell: { width: 14, height: 28 } }],
  });
  const editor = app.windows[0]!;
  const windows = async () => (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;
  const centreOf = async (word: string) => {
    const selected = await desktop.call<{ start: number }>("text.select", { hwnd: editor, text: word });
    const read = await desktop.call<{ accessible_selection: Array<{ rects: ModelWindow["rect"][] }> }>("text.read", { hwnd: editor });
    const rect = read.accessible_selection[0]!.rects[0]!;
    await desktop.call("text.select", { hwnd: editor, start: selected.start, end: selected.start });
    return { x: Math.floor((rect.left + rect.right) / 2), y: Math.floor((rect.top + rect.bottom) / 2) };
  };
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
    labelled: async (label) => (await windows()).find((w) => w.label === label),
    doubleClick: async (word) => {
      const at = await centreOf(word);
      await desktop.call("mouse", { action: "click", ...at });
      await desktop.call("mouse", { action: "down" });
      await eventually(`the editor to select "${word}"`, async () => {
        const read = await desktop.call<{ accessible_selection: Array<{ text: string }> }>("text.read", { hwnd: editor });
        return read.accessible_selection.map((r) => r.text).join() === word ? true : undefined;
      }, exited);
      await desktop.call("uia.settle");
      const releasedAt = performance.now();
      await desktop.call("mouse", { action: "up" });
      return { at, releasedAt };
    },
  };
}
