// What the live region roads look at: the dark ink of a screen area (a line
// of text, or the translation drawn over it) and the overlay's threads.
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { type DesktopControl, programLogLines } from "./desktopControl";
import { desktopHand, type Point } from "./desktopHand";
import { stepLimitMs } from "./limits";
import { grabScreen, type Pixels, type ScreenRect } from "./screenPixels";
import {
  connectDesktopControl,
  eventually,
  pickLoopbackTranslator,
  type ProgramWithModel,
  type RunningProgram,
  useProgramWithFakeModel,
} from "./velquistProgram";

type Hand = ReturnType<typeof desktopHand>;
const keyL = 0x4c;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const toolbarLabel = "region-translation-toolbar";
const overlayClass = "Velquist.RegionTranslationOverlay";

// A window of the stand-in desktop's model, as its control channel lists it.
export interface ModelWindow {
  hwnd: number;
  label?: string;
  class: string;
  visible: boolean;
  foreground?: boolean;
  rect: ScreenRect;
}

// The program of a region road, with any variables of its environment, and
// the frame files it leaves in its temporary folder.
export function useRegionProgram(prefix: string, env: Readonly<Record<string, string>> = {}) {
  const session = useProgramWithFakeModel(prefix, { desktopControl: true, env });

  const frameFiles = async () => {
    const found: string[] = [];
    const walk = async (dir: string): Promise<void> => {
      for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) await walk(path);
        else if (entry.name.includes("region-translation")) found.push(path);
      }
    };
    await walk(session.program.tempFolder);
    return found;
  };
  return { session, frameFiles };
}

// A region road's start on the main page: the program ready, the loopback
// model picked, the stand-in desktop at hand, and a hand resting at `rest`.
export async function openRegionRoad(session: ProgramWithModel, page: Page, rest: Point) {
  const { fake, program } = session;
  await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
  const desktop = await connectDesktopControl(program);
  await pickLoopbackTranslator(page, fake);
  return { fake, program, exited: program.exitText, desktop, hand: desktopHand(desktop, rest) };
}

// The dark pixels of an area, as "x,y" keys.
export function darkPixels(pixels: Pixels): Set<string> {
  const dark = new Set<string>();
  for (let y = 0; y < pixels.height; y += 1)
    for (let x = 0; x < pixels.width; x += 1) {
      const [r, g, b] = pixels.rgb(x, y);
      if (r + g + b < 300) dark.add(`${x},${y}`);
    }
  return dark;
}

export const overlap = (a: Set<string>, b: Set<string>) => [...a].filter((key) => b.has(key)).length;

// The ink seen over an area once a translation is drawn over its line (the
// line's own ink mostly hidden), or undefined while the line shows bare.
export async function translationInk(desktop: DesktopControl, area: ScreenRect): Promise<Set<string> | undefined> {
  const original = darkPixels(await grabScreen(desktop, area));
  const shown = darkPixels(await grabScreen(desktop, area, true));
  if (original.size < 50 || shown.size < 50) return undefined;
  return overlap(original, shown) < original.size * 0.6 ? shown : undefined;
}

// The program's threads of the region overlay, read from /proc.
export async function overlayThreads(pid: number): Promise<number> {
  let count = 0;
  for (const task of await readdir(`/proc/${pid}/task`).catch(() => [])) {
    const name = await readFile(`/proc/${pid}/task/${task}/comm`, "utf8").catch(() => "");
    if (name.trim().startsWith("region-transla")) count += 1;
  }
  return count;
}

const modelWindows = async (desktop: DesktopControl) =>
  (await desktop.call<{ windows: ModelWindow[] }>("window.list")).windows;

// A person picks the region: Alt+L with the pointer resting at `rest`, then
// a drag from `from` to `to` over the screenshot overlay, at a hand's pace.
export async function pickRegionByHand(
  desktop: DesktopControl,
  hand: Hand,
  exited: () => string | undefined,
  pick: { rest: Point; from: Point; to: Point },
): Promise<void> {
  const pickOverlays = async () =>
    (await modelWindows(desktop)).filter((w) => w.class.startsWith("VelquistNativeScreenshotOverlay") && w.visible);
  await hand.reach(pick.rest);
  await hand.altChord(keyL);
  await eventually(
    "the screenshot overlay on screen",
    async () => ((await pickOverlays()).length > 0 ? true : undefined),
    exited,
  );
  await hand.reach(pick.from);
  await desktop.call("mouse", { action: "down", ...pick.from });
  await pause(80 + Math.floor(Math.random() * 40));
  await hand.glide(pick.to, 20);
  await pause(120);
  await desktop.call("mouse", { action: "up", ...pick.to });
  await eventually(
    "the screenshot overlay gone",
    async () => ((await pickOverlays()).length === 0 ? true : undefined),
    exited,
  );
}

// What an ended session leaves: no toolbar or overlay window, no overlay
// thread, no frame file, and the viewer's own line on screen again (`seen`
// with the program's windows, `captured` as the capture reads it).
export async function expectRegionSessionGone(
  desktop: DesktopControl,
  exited: () => string | undefined,
  left: {
    pid: number;
    frameFiles: () => Promise<string[]>;
    seen: () => Promise<Pixels>;
    captured: () => Promise<Pixels>;
  },
): Promise<void> {
  await eventually(
    "the toolbar and the overlay gone",
    async () =>
      (await modelWindows(desktop)).some((w) => w.label === toolbarLabel || w.class === overlayClass)
        ? undefined
        : true,
    exited,
  );
  await eventually(
    "the overlay thread ended",
    async () => ((await overlayThreads(left.pid)) === 0 ? true : undefined),
    exited,
  );
  await eventually(
    "every frame's file gone",
    async () => ((await left.frameFiles()).length === 0 ? true : undefined),
    exited,
  );
  await eventually(
    "the viewer's own line on screen again",
    async () => {
      const original = darkPixels(await left.captured());
      return overlap(darkPixels(await left.seen()), original) === original.size ? true : undefined;
    },
    exited,
  );
}

// A region road's eyes: the viewer's line as it is seen (with the program's
// windows) and as the capture reads it, the translation drawn over a line
// (its ink no longer the line's), the toolbar on screen and its page of a
// build generation, and the program's log lines that hold a text.
export function regionEyes(program: RunningProgram, desktop: DesktopControl, lineArea: ScreenRect) {
  const exited = program.exitText;
  const seen = () => grabScreen(desktop, lineArea, true);
  const captured = () => grabScreen(desktop, lineArea);
  const coveredLine = (what: string, area: ScreenRect = lineArea) =>
    eventually(`the translation drawn over ${what}`, () => translationInk(desktop, area), exited);
  const toolbarShown = () =>
    eventually(
      "the toolbar on screen",
      async () => (await modelWindows(desktop)).find((w) => w.label === toolbarLabel && w.visible),
      exited,
    );
  const toolbarPage = (generation: number): Promise<Page> =>
    eventually(
      `the toolbar page of generation ${generation}`,
      async () =>
        program.browser
          .contexts()
          .flatMap((context) => context.pages())
          .find((p) => !p.isClosed() && p.url().includes(`w=${toolbarLabel}&generation=${generation}`)),
      exited,
    );
  const logLines = async (text: string) => (await programLogLines(program.temp)).filter((line) => line.includes(text));
  return { seen, captured, coveredLine, toolbarShown, toolbarPage, logLines };
}

// The player that shows one line at `rect`, as a picture; a new line replaces
// the one before, as a new player.
export function viewerLine(desktop: DesktopControl, rect: ScreenRect) {
  let pid: number | undefined;
  return async (text: string) => {
    if (pid !== undefined) await desktop.call("app.stop", { pid });
    const started = await desktop.call<{ pid: number }>("app.start", {
      image_path: "C:\\Program Files\\Player\\player.exe",
      windows: [
        {
          class: "PlayerWindow",
          title: "Player",
          control: "image",
          rect,
          drawnText: [{ text, font: "sans", pixelSize: 28, x: 30, y: 20 }],
        },
      ],
    });
    pid = started.pid;
  };
}
