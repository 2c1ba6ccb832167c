// The shortcut "Translate the text under the pointer live": the line of text
// under the pointer is found by OCR on its monitor, and a band around it
// becomes the region that is followed. One session at a
// time: a second press ends the running one and starts anew.
import { invoke } from "../../core/bridge";
import { log } from "../../core/log";
import { releaseManagedImage, type ManagedImageHandle } from "../../core/managedImages";
import {
  ocrUpscaleFactor,
  type PhysicalRect,
  type RegionMonitor,
  RegionTranslationSession,
} from "./regionTranslationSession";

interface OcrRegion {
  text: string;
  bbox: { x: number; y: number; width: number; height: number };
}

let running: RegionTranslationSession | null = null;

const inside = (rect: PhysicalRect, x: number, y: number) =>
  x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;

// The band of one line's height above and below the line, from just left of
// it (short of a window's edge there) to ten line heights past its end, room
// for a longer text in its place; inside the monitor.
export function regionAroundLine(line: OcrRegion["bbox"], monitor: PhysicalRect): PhysicalRect {
  const top = Math.max(monitor.y, Math.floor(line.y - line.height));
  const bottom = Math.min(monitor.y + monitor.height, Math.ceil(line.y + 2 * line.height));
  const left = Math.max(monitor.x, Math.floor(line.x - line.height / 2));
  const right = Math.min(monitor.x + monitor.width, Math.ceil(line.x + line.width + 10 * line.height));
  return { x: left, y: top, width: Math.max(1, right - left), height: Math.max(1, bottom - top) };
}

// The line whose box holds the pointer, else the one nearest to it vertically.
export function lineAtPointer(regions: OcrRegion[], x: number, y: number): OcrRegion | null {
  const holding = regions.find((region) => inside(region.bbox, x, y));
  if (holding) return holding;
  let best: OcrRegion | null = null;
  let distance = Number.POSITIVE_INFINITY;
  for (const region of regions) {
    if (region.text.trim() === "") continue;
    const middle = region.bbox.y + region.bbox.height / 2;
    const gap = Math.abs(middle - y);
    if (gap < distance && gap <= region.bbox.height * 2) {
      best = region;
      distance = gap;
    }
  }
  return best;
}

async function lineRegionAt(at: { x: number; y: number }, monitor: RegionMonitor): Promise<PhysicalRect | null> {
  const pickId = `pick-${crypto.randomUUID()}`;
  const frame = (await invoke("captureRegionTranslationFrame", {
    request: { sessionId: pickId, revision: 1, region: monitor.workArea, acceptedFrameId: null },
  })) as { image: ManagedImageHandle };
  try {
    const ocr = (await invoke("nativeOcr", {
      handle: frame.image,
      lang: "auto",
      cjkLatinSpace: true,
      useNativeTextJoin: false,
    })) as { regions?: OcrRegion[] };
    const factor = ocrUpscaleFactor(monitor.workArea.width, monitor.workArea.height);
    const shifted = (ocr.regions ?? []).map((region) => ({
      text: region.text,
      bbox: {
        x: region.bbox.x / factor + monitor.workArea.x,
        y: region.bbox.y / factor + monitor.workArea.y,
        width: region.bbox.width / factor,
        height: region.bbox.height / factor,
      },
    }));
    const line = lineAtPointer(shifted, at.x, at.y);
    if (!line)
      log.degraded("[region-translation.start] no text under the pointer", {
        lines: shifted
          .map((entry) => `${entry.text}@${entry.bbox.x},${entry.bbox.y},${entry.bbox.width}x${entry.bbox.height}`)
          .join(" | "),
        at: `${at.x},${at.y}`,
      });
    return line ? regionAroundLine(line.bbox, monitor.workArea) : null;
  } finally {
    await releaseManagedImage(frame.image).catch(() => undefined);
    await invoke("resetRegionTranslationFrameHistory", { sessionId: pickId }).catch(() => undefined);
  }
}

export async function startRegionTranslationAt(at: { x: number; y: number }): Promise<void> {
  if (running) await running.close();
  const capability = (await invoke("regionTranslationNativeCapability")) as {
    available: boolean;
    reason: string | null;
    monitors: RegionMonitor[];
    pointer: { x: number; y: number } | null;
  };
  if (!capability.available) {
    log.unavailable("[region-translation.start] unavailable:", { reason: capability.reason });
    return;
  }
  // The pointer the native side sees now; the shortcut's own record may lack it.
  const pointer = capability.pointer ?? at;
  const monitor =
    capability.monitors.find((entry) => inside(entry.bounds, pointer.x, pointer.y)) ?? capability.monitors[0]!;
  const region = await lineRegionAt(pointer, monitor);
  if (!region) return;
  const session = new RegionTranslationSession(region, capability.monitors, monitor, () => {
    if (running === session) running = null;
  });
  running = session;
  await session.start();
}
