import { describe, expect, it } from "vitest";
import { textGap } from "../../src/core/i18n/displayFormats";
import { en } from "../../src/core/i18n/en";
import { ja } from "../../src/core/i18n/ja";
import { ko } from "../../src/core/i18n/ko";
import { zhHans } from "../../src/core/i18n/zh-Hans";
import { zhHant } from "../../src/core/i18n/zh-Hant";

describe("the gap between texts set side by side", () => {
  it.each([
    ["Set them in Settings:", " "],
    ["A sentence.", " "],
    ["在设置中设置：", ""],
    ["按钮。", ""],
    ["設定で指定：", ""],
    ["「引用」", ""],
    ["설정에서 지정:", " "],
  ])("after %j is %j", (before, gap) => {
    expect(textGap(before)).toBe(gap);
  });

  it("leaves no space after the workflow hint's sentences in Chinese and Japanese", () => {
    for (const catalogue of [zhHans, zhHant, ja]) {
      const hint = catalogue["workflows.mine.startHint"] as string;
      expect(textGap(hint), hint).toBe("");
    }
    expect(textGap(en["workflows.mine.startHint"])).toBe(" ");
    expect(textGap(ko["workflows.mine.startHint"] as string)).toBe(" ");
  });
});
