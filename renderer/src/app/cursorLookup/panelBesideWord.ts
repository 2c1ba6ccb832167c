// Where the panel opened for a looked-up word stands: the native placement
// tries right of its anchor, then left of it, each 24 logical pixels away,
// and skips a side that covers the pointer. The anchor goes past the word's
// right end where the panel fits on that side of the monitor; otherwise it
// goes before the word's left end, far enough that the right side covers the
// pointer, so the panel opens left of the word instead of over it.
import type { WordReach } from "./cursorLookupWorkflow";

// The native placement's gap beside its anchor, its margin inside the
// monitor, and the panel's width unless the person resized it.
const gapPx = 24;
const marginPx = 16;
const panelWidthPx = 400;

// The offset in logical pixels, from the pointer and the monitor's right edge, both logical.
export function panelOffsetBesideWord(reach: WordReach, at: { cursorX: number; monitorRight: number }): number {
  if (at.cursorX + reach.right + gapPx + panelWidthPx <= at.monitorRight - marginPx) return reach.right;
  return -Math.max(reach.left, gapPx);
}

type Ask = (command: "getCursorInfoForPoint", args: Record<string, unknown>) => Promise<unknown>;

// The offset at a physical point, with the monitor the desktop names for it;
// past the word's right end when the desktop cannot tell.
export async function panelOffsetBesideWordAt(ask: Ask, point: { x: number; y: number }, reach: WordReach) {
  try {
    const info = (await ask("getCursorInfoForPoint", { x: Math.round(point.x), y: Math.round(point.y) })) as Record<
      string,
      unknown
    > | null;
    const width = Number(info?.monitor_width);
    if (!info || !(width > 0)) return reach.right;
    const scale = Number(info.dpi_scale) > 0 ? Number(info.dpi_scale) : 1;
    return panelOffsetBesideWord(reach, {
      cursorX: point.x / scale,
      monitorRight: ((Number(info.monitor_x) || 0) + width) / scale,
    });
  } catch {
    return reach.right;
  }
}
