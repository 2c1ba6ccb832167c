import { describe, expect, it } from "vitest";
import { t } from "../../src/core/i18n/textCatalogue";
import { RecognitionTimeoutError, recognitionFailureOf, recognitionNotice } from "../../src/shared/recognitionFailure";

describe("recognition failures", () => {
  it("reads the engine's failure kinds, and anything else as an extension's error", () => {
    const cases: [unknown, Record<string, unknown>][] = [
      [
        { code: "lang_pack_missing", lang: "ja" },
        { kind: "lang_pack_missing", lang: "ja" },
      ],
      [{ code: "lang_pack_missing" }, { kind: "lang_pack_missing", lang: "unknown" }],
      [{ code: "file_read_failed" }, { kind: "file_read_failed" }],
      [{ code: "engine_unavailable" }, { kind: "engine_unavailable", message: "Native OCR engine unavailable" }],
      [{ code: "recognize_failed" }, { kind: "recognize_failed", message: "OCR recognize failed" }],
      [
        { code: "recognize_failed", message: "0x80004005" },
        { kind: "recognize_failed", message: "0x80004005" },
      ],
      [
        { code: "something_new", message: "odd" },
        { kind: "extension_error", message: "odd" },
      ],
      [new Error("bus closed"), { kind: "extension_error", message: "bus closed" }],
      ["plain text", { kind: "extension_error", message: "plain text" }],
      [new RecognitionTimeoutError(30_000), { kind: "recognize_timeout", timeoutMs: 30_000 }],
    ];
    for (const [error, failure] of cases) expect(recognitionFailureOf(error)).toEqual(failure);
  });

  it("tells each kind by its catalogue message, the engine's words only as details", () => {
    const cases: {
      failure: Parameters<typeof recognitionNotice>[0];
      text: string;
      details: string[];
      help?: string;
    }[] = [
      {
        failure: { kind: "lang_pack_missing", lang: "ja" },
        text: "The system has no OCR language pack for ja.",
        details: [],
        help: "windows-ocr-language-support",
      },
      {
        failure: { kind: "lang_pack_missing", lang: "auto" },
        text: "The system has no OCR language pack for your Windows display languages.",
        details: [],
        help: "windows-ocr-language-support",
      },
      {
        failure: { kind: "recognize_timeout", timeoutMs: 30_500 },
        text: "Text recognition took longer than 31 seconds and was stopped.",
        details: [],
      },
      {
        failure: { kind: "engine_unavailable", message: "native OCR worker failed" },
        text: "No text recognition service is available.",
        details: ["native OCR worker failed"],
      },
      {
        failure: { kind: "recognize_failed", message: "RecognizeAsync failed", diagnostic: "RecognizeAsync failed" },
        text: "The text in the selected area could not be recognized.",
        details: ["RecognizeAsync failed"],
      },
      {
        failure: { kind: "extension_error", message: "HTTP 503: Service busy\nretry later" },
        text: "The text in the selected area could not be recognized.",
        details: ["HTTP 503", "Service busy", "retry later"],
      },
      {
        failure: { kind: "conditions_failed" },
        text: "The OCR service's conditions for this picture are not met.",
        details: [],
      },
      {
        failure: { kind: "mode_unavailable", lang: "ko" },
        text: "The recognition language ko is not available.",
        details: [],
      },
    ];
    for (const c of cases) {
      const notice = recognitionNotice(c.failure);
      expect(t(notice.key, notice.params), c.failure.kind).toBe(c.text);
      expect(notice.details, c.failure.kind).toEqual(c.details);
      // Only a missing language pack points to the system's page on its languages.
      expect(notice.help, c.failure.kind).toBe(c.help);
    }
  });

  it("shows an extension's failure in its own words, its details with it", () => {
    const cases: { failure: Parameters<typeof recognitionNotice>[0]; given: unknown }[] = [
      {
        failure: {
          kind: "extension_error",
          message: "Quota used up for today",
          details: "Plan: free\n\nResets at 00:00",
        },
        given: { message: "Quota used up for today", details: ["Plan: free", "Resets at 00:00"] },
      },
      {
        failure: { kind: "extension_error", message: "HTTP 401: Unauthorized", details: "check the API key" },
        given: { message: "HTTP 401", details: ["Unauthorized", "check the API key"] },
      },
      // Without words of its own the catalogue's message stands.
      { failure: { kind: "extension_error" }, given: undefined },
    ];
    for (const c of cases) expect(recognitionNotice(c.failure).asGiven).toEqual(c.given);
    const thrown = Object.assign(new Error("Quota used up"), { details: "Plan: free" });
    expect(recognitionFailureOf(thrown)).toEqual({
      kind: "extension_error",
      message: "Quota used up",
      details: "Plan: free",
    });
  });
});
