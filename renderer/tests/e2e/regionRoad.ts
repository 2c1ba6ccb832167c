// What the live region roads look at: the dark ink of a screen area (a line
// of text, or the translation drawn over it) and the overlay's threads.
import { readdir, readFile } from "node:fs/promises";
import type { Pixels } from "./screenPixels";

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
