// Where the panel opened for a selection stands: the native placement puts
// it beside the cursor from 48 pixels above it, over the rest of the line
// the person just selected; a vertical offset moves it wholly below the
// cursor's line, or wholly above it where the monitor has no room below.
import type { Box } from "./capsulePlacement";

// The panel's height unless the person resized it, the native placement's
// margin inside the monitor's work area (the trigger and the desktop both
// give the work area, the taskbar already left out), and how far above and
// below the cursor its line reaches.
const panelHeightPx = 600;
const marginPx = 16;
const lineReachPx = 24;
// The native placement's own rise above the cursor.
const riseAbovePx = 48;

// The offset in logical pixels, from a physical cursor and its monitor's work area.
export function panelOffsetBesideLine(at: {
  cursor: { x: number; y: number };
  monitor: Box;
  dpiScale: number;
}): number {
  const scale = at.dpiScale > 0 ? at.dpiScale : 1;
  const cursorY = at.cursor.y / scale;
  const top = at.monitor.y / scale;
  const bottom = (at.monitor.y + at.monitor.height) / scale;
  if (cursorY + lineReachPx + panelHeightPx + marginPx <= bottom) return riseAbovePx + lineReachPx;
  if (cursorY - lineReachPx - panelHeightPx - marginPx >= top) return riseAbovePx - lineReachPx - panelHeightPx;
  return 0;
}

type Ask = (command: "getCursorInfoForPoint", args: Record<string, unknown>) => Promise<unknown>;

// The offset at a physical point, with the monitor the desktop names for it
// (for the roads that know only the pointer); 0 when the desktop cannot tell.
export async function panelOffsetAtPoint(ask: Ask, point: { x: number; y: number }): Promise<number> {
  try {
    const info = (await ask("getCursorInfoForPoint", { x: Math.round(point.x), y: Math.round(point.y) })) as Record<
      string,
      unknown
    > | null;
    const height = Number(info?.monitor_height);
    if (!info || !(height > 0)) return 0;
    return panelOffsetBesideLine({
      cursor: point,
      monitor: {
        x: Number(info.monitor_x) || 0,
        y: Number(info.monitor_y) || 0,
        width: Number(info.monitor_width) || 0,
        height,
      },
      dpiScale: Number(info.dpi_scale) || 1,
    });
  } catch {
    return 0;
  }
}
