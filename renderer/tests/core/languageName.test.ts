import { afterEach, describe, expect, it } from "vitest";
import { languageName } from "../../src/core/i18n/displayFormats";
import { setUiLanguage, t, type UiLanguage } from "../../src/core/i18n/textCatalogue";

describe("a language code's name", () => {
  afterEach(() => setUiLanguage("en"));

  // A detected language the catalogue has no name for reads as the system's
  // name in the window's language, not as its code.
  it.each<[UiLanguage, string | null, string]>([
    ["en", "fr", "French"],
    ["en", "nl", "Dutch"],
    ["zh-Hans", "nl", "荷兰语"],
    ["ja", "nl", "オランダ語"],
    // The catalogue's own name wins where it has one.
    ["zh-Hans", "fr", "法语"],
    ["en", null, "Detected"],
    ["en", "qq", "qq"],
    ["en", "not a tag!", "not a tag!"],
  ])("in %s, %j reads %j", async (language, code, name) => {
    await setUiLanguage(language);
    expect(languageName(t, code)).toBe(name);
  });
});
