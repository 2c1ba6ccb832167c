import { describe, expect, it } from "vitest";
import { monitorOfRegion } from "../../src/app/regionTranslation/regionTranslationStart";
import { dragRegion, parseToolbarGeneration } from "../../src/pages/toolbar/regionTranslationToolbar";

describe("the region translation toolbar", () => {
  it("connects only with a positive safe integer generation", () => {
    const cases: Array<[string, number | null]> = [
      ["?w=region-translation-toolbar&generation=3", 3],
      ["?w=region-translation-toolbar&generation=0", null],
      ["?w=region-translation-toolbar", null],
      ["?generation=-2", null],
      ["?generation=1.5", null],
      ["?generation=9007199254740992", null],
      ["?generation=9007199254740991", 9007199254740991],
    ];
    for (const [search, expected] of cases) expect(parseToolbarGeneration(search), search).toBe(expected);
  });

  it("moves the region only once the drag reaches the threshold, scaled by the monitor's DPI", () => {
    const region = { x: 100, y: 200, width: 300, height: 60 };
    const threshold = { x: 4, y: 4 };
    expect(dragRegion(region, { x: 2, y: 2 }, 1.5, threshold, false)).toBeNull();
    expect(dragRegion(region, { x: 3, y: 0 }, 1.5, threshold, false)).toEqual({ ...region, x: 105 });
    expect(dragRegion(region, { x: 1, y: -1 }, 1.5, threshold, true)).toEqual({ ...region, x: 102, y: 199 });
    expect(dragRegion(region, { x: 0, y: 0 }, 1, { x: 0, y: 0 }, false)).toBeNull();
  });
});

describe("the monitor of a picked region", () => {
  const monitor = (id: string, x: number, width: number, isPrimary: boolean) => ({
    id,
    bounds: { x, y: 0, width, height: 1080 },
    workArea: { x, y: 0, width, height: 1040 },
    isPrimary,
    dpi: 96,
  });
  const monitors = [monitor("left", -1280, 1280, false), monitor("main", 0, 1920, true)];
  it("is the one that holds the region's centre, else the primary one", () => {
    const cases: Array<[{ x: number; y: number; width: number; height: number }, string | undefined]> = [
      [{ x: 100, y: 100, width: 300, height: 50 }, "main"],
      [{ x: -1200, y: 500, width: 300, height: 50 }, "left"],
      // Across the seam, mostly on the left monitor.
      [{ x: -600, y: 500, width: 800, height: 50 }, "left"],
      [{ x: -100, y: 500, width: 300, height: 50 }, "main"],
      // Off every monitor's bounds.
      [{ x: 5000, y: 5000, width: 10, height: 10 }, "main"],
    ];
    for (const [region, expected] of cases)
      expect(monitorOfRegion(region, monitors)?.id, JSON.stringify(region)).toBe(expected);
    expect(monitorOfRegion({ x: 0, y: 0, width: 1, height: 1 }, [])).toBeUndefined();
  });
});
