import { describe, expect, it } from "vitest";
import { panelOffsetBesideWord, panelOffsetBesideWordAt } from "../../../src/app/cursorLookup/panelBesideWord";

describe("the panel beside a looked-up word", () => {
  it.each([
    // Room right of the word: the anchor goes past its right end.
    { cursorX: 500, monitorRight: 1920, reach: { left: 15, right: 25 }, offset: 25 },
    // Exactly the panel, its gap and the margin to the monitor's edge.
    { cursorX: 1455, monitorRight: 1920, reach: { left: 15, right: 25 }, offset: 25 },
    // One pixel short: the anchor goes before the word's left end.
    { cursorX: 1456, monitorRight: 1920, reach: { left: 15, right: 25 }, offset: -24 },
    { cursorX: 1191, monitorRight: 1280, reach: { left: 39, right: 38 }, offset: -39 },
    // The pointer at the word's very start: still far enough left that the right side covers it.
    { cursorX: 1700, monitorRight: 1920, reach: { left: 0, right: 70 }, offset: -24 },
  ])("at $cursorX with the monitor ending at $monitorRight: $offset", ({ cursorX, monitorRight, reach, offset }) => {
    expect(panelOffsetBesideWord(reach, { cursorX, monitorRight })).toBe(offset);
  });

  it("reads the monitor under the point in its own scale", async () => {
    const asked: unknown[] = [];
    const ask = async (_command: string, args: Record<string, unknown>) => {
      asked.push(args);
      return { monitor_x: 1280, monitor_width: 1920, dpi_scale: 1.5 };
    };
    // Logical 1200 on a monitor that ends at logical 2133: room on the right.
    expect(await panelOffsetBesideWordAt(ask, { x: 1800.4, y: 300 }, { left: 30, right: 25 })).toBe(25);
    // Logical 1900: none.
    expect(await panelOffsetBesideWordAt(ask, { x: 2850, y: 300 }, { left: 30, right: 25 })).toBe(-30);
    expect(asked[0]).toEqual({ x: 1800, y: 300 });
  });

  it("opens past the word's right end when the desktop cannot tell the monitor", async () => {
    const failing = async () => {
      throw new Error("desktop context is unavailable");
    };
    expect(await panelOffsetBesideWordAt(failing, { x: 10, y: 10 }, { left: 5, right: 9 })).toBe(9);
    expect(await panelOffsetBesideWordAt(async () => null, { x: 10, y: 10 }, { left: 5, right: 9 })).toBe(9);
  });
});
