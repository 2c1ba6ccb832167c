import { describe, expect, it } from "vitest";
import { monitorOfRegion } from "../../src/app/regionTranslation/regionTranslationStart";
import {
  dragRegion,
  initialActiveOption,
  movedActiveOption,
  parseToolbarGeneration,
} from "../../src/pages/toolbar/regionTranslationToolbar";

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

describe("the keys of an open toolbar list", () => {
  const option = (value: string, enabled = true) => ({ value, label: value, enabled });
  // b and e cannot be chosen.
  const options = [option("a"), option("b", false), option("c"), option("d"), option("e", false)];

  it("starts from the chosen option, else from the first that can be chosen", () => {
    expect(initialActiveOption(options, "d")).toBe(3);
    expect(initialActiveOption(options, "b")).toBe(0);
    expect(initialActiveOption(options, null)).toBe(0);
    expect(initialActiveOption([option("x", false)], "x")).toBe(-1);
  });

  it("moves past options that cannot be chosen, without wrapping, and ignores other keys", () => {
    const cases: Array<[number, string, number | null]> = [
      [0, "ArrowDown", 2],
      [2, "ArrowDown", 3],
      [3, "ArrowDown", 3],
      [3, "ArrowUp", 2],
      [2, "ArrowUp", 0],
      [0, "ArrowUp", 0],
      [2, "Home", 0],
      [0, "End", 3],
      [-1, "ArrowUp", 0],
      [-1, "ArrowDown", 0],
      [2, "Enter", null],
      [2, "a", null],
      [2, "Tab", null],
    ];
    for (const [active, key, expected] of cases)
      expect(movedActiveOption(options, active, key), `${active} ${key}`).toBe(expected);
    expect(movedActiveOption([option("x", false)], -1, "ArrowDown")).toBe(-1);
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
