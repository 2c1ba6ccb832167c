import { describe, expect, it } from "vitest";
import { builtinTranslations, discoverBuiltinExtensions } from "../../src/extensions/builtin/registry";
import { extensionMessages } from "../../src/pages/services/extensionMessages";
import { serviceDisplayName } from "../../src/pages/services/serviceNames";
import { uiLanguages } from "../../src/core/i18n/textCatalogue";

const { extensions } = discoverBuiltinExtensions();
const languages = ["en", "zh-Hans", "zh-TW", "ja", "ko", "fr-CA", "xx"];

describe("service names", () => {
  it("give every built-in the registry's message table in each interface language", () => {
    expect(extensions.length).toBeGreaterThan(0);
    for (const extension of extensions) {
      for (const language of languages) {
        expect(extensionMessages(extension.extensionId, language), `${extension.folder} ${language}`).toEqual(
          builtinTranslations(extension, language),
        );
      }
    }
    expect(extensionMessages("extension:community/someone.translator", "en")).toEqual({});
  });

  it("compose a built-in's table once per interface language, not on every call", () => {
    const extension = extensions[0]!;
    const english = extensionMessages(extension.extensionId, "en");
    expect(extensionMessages(extension.extensionId, "en")).toBe(english);
    const french = extensionMessages(extension.extensionId, "fr");
    expect(french).toEqual(builtinTranslations(extension, "fr"));
    expect(extensionMessages(extension.extensionId, "fr")).toBe(french);
    expect(extensionMessages(extension.extensionId, "en")).toBe(english);
  });

  it("name a built-in's own instance from its messages and keep a name the user gave", () => {
    // The LLM translator is named by the interface's own text.
    const named = extensions.find(
      (extension) => extension.folder !== "ai-translator" && /^%.+%$/.test(String(extension.manifest.name)),
    );
    expect(named).toBeDefined();
    const key = String(named!.manifest.name).slice(1, -1);
    const english = builtinTranslations(named!, "en")[key];
    expect(english).toBeTruthy();
    const own = `${named!.extensionId}#default`;
    expect(serviceDisplayName(named!.extensionId, own, "stored", named!.manifest.name)).toBe(english);
    expect(serviceDisplayName(named!.extensionId, `${named!.extensionId}#2`, "My service", named!.manifest.name)).toBe(
      "My service",
    );
  });

  // The first start's services are named on the home page, Translate and Settings in
  // every language; the system's own voices are no brand.
  it.each(["bing-translate", "google-translate", "web-speech-tts"])(
    "give %s its own words in every interface language",
    (folder) => {
      const extension = extensions.find((entry) => entry.folder === folder)!;
      const english = extension.translations.en!;
      for (const language of uiLanguages.filter((entry) => entry !== "en")) {
        const table = extension.translations[language];
        expect(Object.keys(table ?? {}).sort(), `${folder} ${language}`).toEqual(Object.keys(english).sort());
        expect(table!.name, `${folder} ${language}`).not.toBe(english.name);
      }
    },
  );
});
