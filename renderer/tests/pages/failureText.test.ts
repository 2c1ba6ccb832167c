import { describe, expect, it } from "vitest";
import { setUiLanguage, t } from "../../src/core/i18n/textCatalogue";
import { shownFailure } from "../../src/pages/translate/failureText";

describe("failure text of the Translate section", () => {
  it("reads as the catalogue's cause and next step, with bodies and transport words behind details for a developer", () => {
    const html = "<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>";
    const cases = [
      {
        name: "a plain message stays",
        failure: { message: "Invalid API key" },
        summary: "The service answered with an error: Invalid API key",
        next: "Check the service's settings, or choose another service.",
        details: "",
      },
      {
        name: "an unknown default-set strategy reads in the program's words",
        failure: { message: "translation.invalidDefaultSetStrategy" },
        summary: "The default services are set to run in a way this version does not know.",
        next: "Choose how they run in Settings, under Default services.",
        details: "",
      },
      {
        name: "an HTML body in details gets a status line",
        failure: { message: "Network error", details: `HTTP 502: ${html}` },
        summary: "The service failed on its side (HTTP 502).",
        next: "Try again later, or choose another service.",
        details: `Network error\nHTTP 502: ${html}`,
      },
      {
        name: "an HTML body as the message",
        failure: { message: html },
        summary: "The service answered with an error.",
        next: "Check the service's settings, or choose another service.",
        details: html,
      },
      {
        name: "a JSON body as the message gives its own message",
        failure: { message: '{"error":{"message":"Model not found","type":"invalid_request_error"}}' },
        summary: "The service answered with an error: Model not found",
        next: "Check the service's settings, or choose another service.",
        details: '{"error":{"message":"Model not found","type":"invalid_request_error"}}',
      },
      {
        name: "the URL builder's words",
        failure: { message: "Extension HTTP request failed: builder error" },
        summary: "The request could not be made: the service's address is not valid.",
        next: "Correct the address in the service's settings.",
        details: "Extension HTTP request failed: builder error",
      },
      {
        name: "a transport cause under a readable message",
        failure: {
          message: "Network error",
          details:
            "Extension HTTP request failed: error sending request\nExtension HTTP request failed: error sending request",
        },
        summary: "The service could not be reached.",
        next: "Check the network and the service's address, then try again.",
        details: "Network error\nExtension HTTP request failed: error sending request",
      },
      {
        name: "an empty message",
        failure: { message: "  " },
        summary: "The service answered with an error.",
        next: "Check the service's settings, or choose another service.",
        details: "",
      },
    ];
    for (const c of cases) {
      expect(shownFailure(c.failure, true), c.name).toEqual({ summary: c.summary, next: c.next, details: c.details });
    }
  });

  it.each(["en", "ko"] as const)(
    "outside developer mode gives only the catalogue's words for the failure's kind (%s)",
    async (language) => {
      await setUiLanguage(language);
      try {
        const shown = shownFailure(
          { message: "Network error", details: "Extension HTTP request failed: error sending request" },
          false,
        );
        if (language !== "en") expect(shown.summary).not.toBe("The service could not be reached.");
        expect(shown).toEqual({
          summary: t("serviceFailure.unreachable"),
          next: t("serviceFailure.unreachable.next"),
          details: "",
        });
      } finally {
        await setUiLanguage("en");
      }
    },
  );
});
