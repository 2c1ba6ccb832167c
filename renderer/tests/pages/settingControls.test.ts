import { describe, expect, it } from "vitest";
import { refusesWholeNumber, savedWholeNumber } from "../../src/pages/settings/settingControls";

describe("a whole number typed into a settings field", () => {
  it.each([
    { text: "120", left: false, saved: 120, refused: false },
    { text: "-5", left: false, saved: null, refused: true },
    { text: "-5", left: true, saved: null, refused: true },
    { text: "0", left: true, saved: null, refused: true },
    { text: "1001", left: false, saved: null, refused: true },
    { text: "2.5", left: false, saved: null, refused: true },
    // Cleared to type anew: said only once the field is left empty.
    { text: "", left: false, saved: null, refused: false },
    { text: "", left: true, saved: null, refused: true },
  ])("'$text' (left: $left) saves $saved, refused: $refused", ({ text, left, saved, refused }) => {
    expect(savedWholeNumber(text, 1, 1000)).toBe(saved);
    expect(refusesWholeNumber(text, 1, 1000, left)).toBe(refused);
  });
});
