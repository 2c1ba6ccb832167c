import { describe, expect, it } from "vitest";
import { createPopupPositionLock, pixelTranslationOf } from "../../src/app/popupPositionLock";

describe("pop-up position lock", () => {
  it("keeps the first placement for 200 ms against nudges and odd transforms, and follows a real move", () => {
    let now = 1000;
    const lock = createPopupPositionLock(() => now);
    const steps: { at: number; transform: string; kept: string }[] = [
      { at: 1000, transform: "translate(0px, -200%)", kept: "translate(0px, -200%)" },
      { at: 1005, transform: "translate(100px, 50px)", kept: "translate(100px, 50px)" },
      { at: 1050, transform: "translate(104px, 46px)", kept: "translate(100px, 50px)" },
      { at: 1060, transform: "translate(100px, 50px) scale(1.01)", kept: "translate(100px, 50px)" },
      { at: 1070, transform: "translate(105px, 50px)", kept: "translate(105px, 50px)" },
      { at: 1100, transform: "translate(106px, 51px)", kept: "translate(105px, 50px)" },
      { at: 1205, transform: "translate(106px, 51px)", kept: "translate(106px, 51px)" },
    ];
    for (const step of steps) {
      now = step.at;
      expect(lock.next(step.transform), `${step.at} ${step.transform}`).toBe(step.kept);
    }
  });

  it("reads plain pixel translations only", () => {
    expect(pixelTranslationOf("translate(12.5px, -3px)")).toEqual({ x: 12.5, y: -3 });
    expect(pixelTranslationOf("translate3d(4px, 5px, 0px)")).toEqual({ x: 4, y: 5 });
    expect(pixelTranslationOf("translate(0, -200%)")).toBeNull();
    expect(pixelTranslationOf("rotate(3deg)")).toBeNull();
  });
});
