import { describe, expect, it } from "vitest";
import { shownFailure } from "../../src/pages/translate/failureText";

describe("failure text of the Translate section", () => {
  it("reads as one plain line, with bodies and transport words behind details", () => {
    const html = "<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>";
    const cases = [
      {
        name: "a plain message stays",
        failure: { message: "Invalid API key" },
        summary: "Invalid API key.",
        details: "",
      },
      {
        name: "an unknown default-set strategy reads in the program's words",
        failure: { message: "translation.invalidDefaultSetStrategy" },
        summary:
          "The default services are set to run in a way this version does not know. They can run all at once or one after another.",
        details: "",
      },
      {
        name: "an HTML body in details gets a status line",
        failure: { message: "Network error", details: `HTTP 502: ${html}` },
        summary: "Network error. The service answered with HTTP status 502.",
        details: `HTTP 502: ${html}`,
      },
      {
        name: "an HTML body as the message",
        failure: { message: html },
        summary: "The service answered with an error.",
        details: html,
      },
      {
        name: "a JSON body as the message gives its own message",
        failure: { message: '{"error":{"message":"Model not found","type":"invalid_request_error"}}' },
        summary: "The service answered with an error. Model not found.",
        details: '{"error":{"message":"Model not found","type":"invalid_request_error"}}',
      },
      {
        name: "the URL builder's words",
        failure: { message: "Extension HTTP request failed: builder error" },
        summary: "The request could not be made: check the service address.",
        details: "Extension HTTP request failed: builder error",
      },
      {
        name: "a transport cause under a readable message",
        failure: {
          message: "Network error",
          details:
            "Extension HTTP request failed: error sending request\nExtension HTTP request failed: error sending request",
        },
        summary: "Network error. The service could not be reached.",
        details: "Extension HTTP request failed: error sending request",
      },
      {
        name: "an empty message",
        failure: { message: "  " },
        summary: "The service answered with an error.",
        details: "",
      },
    ];
    for (const c of cases) {
      expect(shownFailure(c.failure), c.name).toEqual({ summary: c.summary, details: c.details });
    }
  });
});
