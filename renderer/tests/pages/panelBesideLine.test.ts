import { describe, expect, it } from "vitest";
import { panelOffsetAtPoint, panelOffsetBesideLine } from "../../src/pages/capsule/panelBesideLine";

// The native placement's rows beside the cursor: from cursor + offset - 48, 600 tall.
const rowsBeside = (cursorY: number, offset: number) => ({
  top: cursorY + offset - 48,
  bottom: cursorY + offset + 552,
});

describe("the panel beside the selected line", () => {
  it("stands wholly below the cursor's line, else wholly above it, else where the placement puts it", () => {
    // The work area of a 1280 x 800 monitor above its taskbar.
    const monitor = { x: 0, y: 0, width: 1280, height: 760 };
    const cases: Array<{ name: string; y: number; scale: number; offset: number; clear: boolean }> = [
      { name: "room below", y: 100, scale: 1, offset: 72, clear: true },
      { name: "just room below, the taskbar left out already", y: 120, scale: 1, offset: 72, clear: true },
      { name: "a pixel short of room below, none above", y: 121, scale: 1, offset: 0, clear: false },
      { name: "room above only", y: 700, scale: 1, offset: -576, clear: true },
      { name: "room on neither side", y: 400, scale: 1, offset: 0, clear: false },
      { name: "a scaled monitor, in logical pixels", y: 200, scale: 2, offset: 72, clear: true },
    ];
    for (const c of cases) {
      const scaled = { x: 0, y: 0, width: monitor.width * c.scale, height: monitor.height * c.scale };
      const offset = panelOffsetBesideLine({ cursor: { x: 300, y: c.y }, monitor: scaled, dpiScale: c.scale });
      expect(offset, c.name).toBe(c.offset);
      if (!c.clear) continue;
      const cursorY = c.y / c.scale;
      const rows = rowsBeside(cursorY, offset);
      const line = { top: cursorY - 24, bottom: cursorY + 24 };
      expect(rows.bottom <= line.top || rows.top >= line.bottom, `${c.name}: the line stays in sight`).toBe(true);
      expect(rows.top >= 16 && rows.bottom <= 760 - 16, `${c.name}: inside the work area`).toBe(true);
    }
  });
});

describe("the panel beside the line at a pointer", () => {
  it("takes the monitor the desktop names for the point, and stays put when the desktop cannot tell", async () => {
    const monitor = { monitor_x: 0, monitor_y: 0, monitor_width: 1920, monitor_height: 1080, dpi_scale: 1 };
    const cases: Array<{ name: string; answer: () => Promise<unknown>; y: number; offset: number }> = [
      { name: "room below", answer: async () => monitor, y: 150, offset: 72 },
      { name: "room above", answer: async () => monitor, y: 900, offset: -576 },
      { name: "no answer", answer: async () => null, y: 150, offset: 0 },
      {
        name: "a refusal",
        answer: async () => {
          throw new Error("no desktop");
        },
        y: 150,
        offset: 0,
      },
    ];
    for (const c of cases) {
      const asked: unknown[] = [];
      const offset = await panelOffsetAtPoint(
        (command, args) => {
          asked.push([command, args]);
          return c.answer();
        },
        { x: 300.4, y: c.y },
      );
      expect(offset, c.name).toBe(c.offset);
      expect(asked, c.name).toEqual([["getCursorInfoForPoint", { x: 300, y: c.y }]]);
    }
  });
});
