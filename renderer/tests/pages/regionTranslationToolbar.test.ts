import { describe, expect, it } from "vitest";
import { lineAtPointer, regionAroundLine } from "../../src/app/regionTranslation/regionTranslationStart";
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

describe("picking the region under the pointer", () => {
  const lines = [
    { text: "Bonjour", bbox: { x: 230, y: 340, width: 200, height: 30 } },
    { text: "le monde", bbox: { x: 230, y: 500, width: 150, height: 30 } },
  ];
  it("takes the line under the pointer, else the nearest one close by, else none", () => {
    expect(lineAtPointer(lines, 300, 350)?.text).toBe("Bonjour");
    expect(lineAtPointer(lines, 900, 380)?.text).toBe("Bonjour");
    expect(lineAtPointer(lines, 900, 700)).toBeNull();
  });
  it("follows a band of a line's height above and below it, with room for a longer text, inside the monitor", () => {
    const monitor = { x: 0, y: 0, width: 1280, height: 760 };
    expect(regionAroundLine(lines[0]!.bbox, monitor)).toEqual({ x: 215, y: 310, width: 515, height: 90 });
    expect(regionAroundLine({ x: 5, y: 5, width: 1200, height: 20 }, monitor)).toEqual({
      x: 0,
      y: 0,
      width: 1280,
      height: 45,
    });
  });
});
