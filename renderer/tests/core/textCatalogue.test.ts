import { describe, expect, it } from "vitest";
import { en } from "../../src/core/i18n/en";
import { ja } from "../../src/core/i18n/ja";
import { ko } from "../../src/core/i18n/ko";
import { zhHans } from "../../src/core/i18n/zh-Hans";
import { zhHant } from "../../src/core/i18n/zh-Hant";
import {
  languageOfSetting,
  onUiLanguageChange,
  resolveUiLanguage,
  setUiLanguage,
  t,
  tKey,
} from "../../src/core/i18n/textCatalogue";

describe("text catalogue", () => {
  it("picks the catalogue of a language tag", () => {
    const cases: Array<[string | null, string]> = [
      ["zh-CN", "zh-Hans"],
      ["zh", "zh-Hans"],
      ["zh-Hans-CN", "zh-Hans"],
      ["zh-TW", "zh-Hant"],
      ["zh_HK", "zh-Hant"],
      ["zh-Hant", "zh-Hant"],
      ["ja-JP", "ja"],
      ["ko", "ko"],
      ["fr-FR", "en"],
      ["", "en"],
      [null, "en"],
    ];
    for (const [tag, language] of cases) expect(resolveUiLanguage(tag), String(tag)).toBe(language);
  });

  it("follows the setting, and the system language when the setting is absent or system", () => {
    const cases: Array<[unknown, string[], string]> = [
      ["ja", ["zh-CN"], "ja"],
      ["system", ["zh-CN"], "zh-Hans"],
      [undefined, ["ko-KR", "en"], "ko"],
      [42, [], "en"],
    ];
    for (const [setting, system, language] of cases) expect(languageOfSetting(setting, system)).toBe(language);
  });

  it("carries in every language only keys English has, and every key but the product's name", () => {
    for (const [name, catalogue] of Object.entries({ zhHans, zhHant, ja, ko })) {
      for (const key of Object.keys(catalogue)) expect(key in en, `${name}: ${key}`).toBe(true);
    }
    expect(Object.keys(en).filter((key) => !(key in zhHans))).toEqual([]);
    expect(Object.keys(en).filter((key) => !(key in zhHant))).toEqual([]);
    // The product's name is the same in every language and comes from English.
    for (const catalogue of [ja, ko])
      expect(Object.keys(en).filter((key) => !(key in catalogue))).toEqual(["app.name", "applicationMenu.application"]);
  });

  it("switches language, tells listeners, formats parameters and falls back to English", async () => {
    let told = 0;
    const stop = onUiLanguageChange(() => (told += 1));
    await setUiLanguage("zh-Hans");
    expect(t("nav.history")).toBe("历史记录");
    expect(t("history.count", { count: 3 })).toBe("3 条记录");
    await setUiLanguage("ja");
    expect(t("storage.sqlite")).toBe("データベース");
    expect(t("app.name")).toBe(en["app.name"]);
    await setUiLanguage("en");
    expect(t("settings.windowOpacity", { percent: 80 })).toBe("Window background opacity: 80%");
    expect(tKey("not.a.key")).toBe("not.a.key");
    expect(told).toBe(3);
    stop();
  });
});

describe("the Traditional Chinese texts", () => {
  // Taiwan's words, as most of the catalogue and the extensions' own texts use
  // them; the mainland's beside them read as another language's.
  const words: Array<[string, string]> = [
    ["設置", "設定"],
    ["保存", "儲存"],
    ["密鑰", "金鑰"],
    ["數據", "資料"],
    ["界面", "介面"],
    ["鏈接", "連結"],
    ["快捷鍵", "快速鍵"],
    ["窗口", "視窗"],
    ["打開", "開啟"],
    ["響應", "回應"],
    ["文本", "文字"],
    ["源語言", "來源語言"],
    ["生詞本", "生字本"],
    ["歷史記錄", "歷史紀錄"],
    ["搜索", "搜尋"],
    ["檢測", "偵測"],
    ["意大利", "義大利"],
    // Simplified characters a conversion left.
    ["还", "還"],
    ["尝", "嘗"],
  ];
  it.each(words)("say %s as %s", (mainland, taiwan) => {
    // The Taiwan word may hold the mainland one, as 來源語言 holds 源語言.
    const using = Object.entries(zhHant)
      .filter(([, text]) => text.replaceAll(taiwan, "").includes(mainland))
      .map(([key]) => key);
    expect(using).toEqual([]);
  });
});

describe("a service a text names", () => {
  it.each([
    ["en", en],
    ["ja", ja],
    ["ko", ko],
    ["zh-Hans", zhHans],
    ["zh-Hant", zhHant],
  ] as const)("is the LLM translator as the services list names it (%s)", (_language, texts) => {
    expect(texts["settings.alternateTargetLangHint"]).toContain(texts["services.llm.title"]);
  });
});
