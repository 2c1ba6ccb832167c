// What the live region roads look at: the dark ink of a screen area (a line
// of text, or the translation drawn over it) and the overlay's threads.
import { mkdtempSync } from "node:fs";
import { readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll } from "vitest";
import type { Pixels, ScreenRect } from "./screenPixels";
import { useProgramWithFakeModel } from "./velquistProgram";

// A window of the stand-in desktop's model, as its control channel lists it.
export interface ModelWindow {
  hwnd: number;
  label?: string;
  class: string;
  visible: boolean;
  foreground?: boolean;
  rect: ScreenRect;
}

// The program of a region road, with a temporary folder of its own so the
// frame files it leaves can be found, and any variables of its environment.
export function useRegionProgram(prefix: string, env: Readonly<Record<string, string>> = {}) {
  const programTemp = mkdtempSync(join(tmpdir(), `${prefix}tmp-`));
  const session = useProgramWithFakeModel(prefix, { desktopControl: true, env: { ...env, TMPDIR: programTemp } });
  afterAll(() => rm(programTemp, { recursive: true, force: true }));

  const frameFiles = async () => {
    const found: string[] = [];
    const walk = async (dir: string): Promise<void> => {
      for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) await walk(path);
        else if (entry.name.includes("region-translation")) found.push(path);
      }
    };
    await walk(programTemp);
    return found;
  };
  return { session, frameFiles };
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

// The program's threads of the region overlay, read from /proc.
export async function overlayThreads(pid: number): Promise<number> {
  let count = 0;
  for (const task of await readdir(`/proc/${pid}/task`).catch(() => [])) {
    const name = await readFile(`/proc/${pid}/task/${task}/comm`, "utf8").catch(() => "");
    if (name.trim().startsWith("region-transla")) count += 1;
  }
  return count;
}
