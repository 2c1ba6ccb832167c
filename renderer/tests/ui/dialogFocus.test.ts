import { describe, expect, it } from "vitest";
import { dialogFocusAttribute, focusMarked } from "../../src/ui/dialogFocus";

// An element as the dialog finds it: what it was told and in which order.
function element(value?: string) {
  const told: string[] = [];
  return {
    told,
    focus: () => told.push("focus"),
    ...(value !== undefined
      ? { value, setSelectionRange: (start: number, end: number) => told.push(`select ${start}-${end}`) }
      : {}),
  };
}

const container = (marked: unknown) => ({
  querySelector: (selector: string) => (selector === `[${dialogFocusAttribute}]` ? marked : null),
});

describe("where a dialog puts the keyboard when it opens", () => {
  it("focuses a marked text box with the caret after its text", () => {
    const box = element("Hello wrld");
    expect(focusMarked(container(box))).toBe(true);
    expect(box.told).toEqual(["focus", "select 10-10"]);
  });

  it("focuses a marked button as it is, and an empty box at its start", () => {
    const button = element();
    expect(focusMarked(container(button))).toBe(true);
    expect(button.told).toEqual(["focus"]);
    const empty = element("");
    focusMarked(container(empty));
    expect(empty.told).toEqual(["focus", "select 0-0"]);
  });

  it("leaves the dialog's own first control when nothing is marked", () => {
    expect(focusMarked(container(null))).toBe(false);
    expect(focusMarked(null)).toBe(false);
  });
});
