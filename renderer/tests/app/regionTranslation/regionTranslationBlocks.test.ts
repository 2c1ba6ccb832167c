import { describe, expect, it } from "vitest";
import { paragraphsOf, type ReadLine } from "../../../src/app/regionTranslation/regionTranslationBlocks";

const line = (text: string, x: number, y: number, width = 200, height = 20): ReadLine => ({
  text,
  bbox: { x, y, width, height },
});

describe("the blocks of a region's recognised lines", () => {
  it("keeps closely stacked lines together and lines apart on their own, in reading order", () => {
    const cases: { name: string; lines: ReadLine[]; expected: string[][] }[] = [
      { name: "one line", lines: [line("a", 10, 10)], expected: [["a"]] },
      {
        name: "a subtitle's two lines, read bottom first",
        lines: [line("second", 20, 34), line("first", 10, 10)],
        expected: [["first", "second"]],
      },
      {
        name: "a gap of more than the line's height parts two messages",
        lines: [line("one", 10, 10), line("two", 10, 60)],
        expected: [["one"], ["two"]],
      },
      {
        name: "a label beside a line on the same row is its own block",
        lines: [line("name", 300, 11, 80), line("message", 10, 10, 200)],
        expected: [["message"], ["name"]],
      },
      {
        name: "a line below but to the side does not join",
        lines: [line("left", 10, 10, 100), line("right", 400, 32, 100)],
        expected: [["left"], ["right"]],
      },
      {
        name: "a wrapped message under a separate heading",
        lines: [line("heading", 10, 10), line("body 1", 10, 60), line("body 2", 10, 82), line("body 3", 10, 104)],
        expected: [["heading"], ["body 1", "body 2", "body 3"]],
      },
      { name: "nothing read", lines: [], expected: [] },
    ];
    for (const c of cases)
      expect(
        paragraphsOf(c.lines).map((paragraph) => paragraph.map((entry) => entry.text)),
        c.name,
      ).toEqual(c.expected);
  });
});
