import { describe, expect, it } from "vitest";
import {
  chooseFromIntent,
  type SessionChoices,
  toolbarFailure,
  toolbarOptions,
} from "../../../src/app/regionTranslation/regionTranslationChoices";
import type { TextKey } from "../../../src/core/i18n/en";
import { t as catalogue } from "../../../src/core/i18n/textCatalogue";

const t = (key: TextKey) => catalogue(key);

const options = toolbarOptions({
  translators: [
    { refKey: "ext:deepl:translate", name: "DeepL" },
    { refKey: "ext:model:translate", name: "Model" },
  ],
  ocrLanguages: [{ code: "de-DE", label: "German" }],
  t,
});
const choices: SessionChoices = {
  ocrService: "native",
  ocrLanguage: "auto",
  translationProvider: "ext:deepl:translate",
  targetLanguage: "en",
};

describe("the region translation toolbar's choices", () => {
  it("offers the system's recognition with its hint, the profile's and installed languages, the services and the targets", () => {
    expect(options.ocrServices).toEqual([
      {
        value: "native",
        label: "System OCR",
        enabled: true,
        hint: expect.stringContaining("installed"),
        link: {
          label: "Languages it can read",
          url: "https://learn.microsoft.com/uwp/api/windows.media.ocr.ocrengine.availablerecognizerlanguages",
        },
      },
    ]);
    expect(options.ocrLanguages.every((option) => option.link === undefined)).toBe(true);
    expect(options.ocrLanguages.map((option) => option.value)).toEqual(["auto", "de-DE"]);
    expect(options.translationProviders.map((option) => option.label)).toEqual(["DeepL", "Model"]);
    expect(options.targetLanguages.find((option) => option.value === "ja")?.label).toBe("Japanese");
  });

  it("takes a selection only when it names an enabled option that is not already chosen", () => {
    const disabled = {
      ...options,
      translationProviders: [...options.translationProviders, { value: "ext:off", label: "Off", enabled: false }],
    };
    const cases: Array<[string, unknown, Partial<SessionChoices> | null]> = [
      ["selectTargetLanguage", "ja", { targetLanguage: "ja" }],
      ["selectOcrLanguage", "de-DE", { ocrLanguage: "de-DE" }],
      ["selectTranslationProvider", "ext:model:translate", { translationProvider: "ext:model:translate" }],
      ["selectTargetLanguage", "en", null],
      ["selectTargetLanguage", "xx", null],
      ["selectTranslationProvider", "ext:off", null],
      ["selectOcrService", "tesseract", null],
      ["selectOcrLanguage", 3, null],
      ["pause", "ja", null],
      [undefined as unknown as string, "ja", null],
    ];
    for (const [intent, value, change] of cases)
      expect(chooseFromIntent(choices, disabled, intent, value), `${intent} ${String(value)}`).toEqual(
        change === null ? null : { ...choices, ...change },
      );
  });

  it("tells what failed and what to do next, the cause only in developer mode", () => {
    const cases: Array<[Parameters<typeof toolbarFailure>[0], string, string, string]> = [
      ["capture", "ocrService", "reselect", "The screen region could not be captured."],
      ["recognize", "ocrLanguage", "retry", "The text in the region could not be read."],
      ["no-translator", "translationProvider", "settings", "No translation service is set up."],
      ["translate", "translationProvider", "retry", "The text could not be translated."],
    ];
    for (const [kind, control, action, message] of cases) {
      const shown = toolbarFailure(kind, "HTTP 503: upstream down", false, t);
      expect(shown, kind).toMatchObject({ control, action, message });
      expect(shown.detailsText).not.toContain("503");
      expect(toolbarFailure(kind, "HTTP 503: upstream down", true, t).detailsText).toBe("HTTP 503: upstream down");
    }
    // A service's own failure: why, and what next, from the failure catalogue.
    expect(
      toolbarFailure("translate", "raw", false, t, {
        message: "Google Translate request failed",
        details: "Extension HTTP request failed: error sending request",
      }),
    ).toMatchObject({
      message: "The text could not be translated. The service could not be reached.",
      detailsText: "Check the network and the service's address, then try again.",
    });
    // A developer with no cause to read still gets what to do.
    expect(toolbarFailure("translate", " ", true, t).detailsText).toBe(
      toolbarFailure("translate", "", false, t).detailsText,
    );
  });
});
