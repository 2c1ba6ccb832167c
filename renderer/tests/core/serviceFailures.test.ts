import { afterEach, describe, expect, it } from "vitest";
import { setUiLanguage, t } from "../../src/core/i18n/textCatalogue";
import { en } from "../../src/core/i18n/en";
import {
  reasonOfFailure,
  serviceFailureCodes,
  serviceFailureLine,
  serviceFailureWords,
  withReason,
} from "../../src/core/serviceFailures";

const sending = "Extension HTTP request failed: error sending request";

describe("the failure catalogue", () => {
  afterEach(() => setUiLanguage("en"));

  it.each([
    {
      name: "a web service offline",
      failure: { message: "Google Translate request failed", details: sending },
      online: false,
      reason: { code: "offline" },
    },
    {
      name: "the same failure online",
      failure: { message: "Google Translate request failed", details: sending },
      online: true,
      reason: { code: "unreachable" },
    },
    {
      name: "a refused key",
      failure: { message: "Invalid API key", details: "HTTP 401" },
      reason: { code: "keyRefused", params: { status: "401" } },
    },
    {
      name: "a status carried by the error",
      failure: { message: "x", status: 403 },
      reason: { code: "keyRefused", params: { status: "403" } },
    },
    {
      name: "too many requests",
      failure: { message: "HTTP 429 Too Many Requests" },
      reason: { code: "rateLimited", params: { status: "429" } },
    },
    {
      name: "the service's own fault",
      failure: { message: "Network error", details: "HTTP 502: <html></html>" },
      reason: { code: "serviceError", params: { status: "502" } },
    },
    {
      name: "no such model",
      failure: { message: "HTTP 404 Not Found" },
      reason: { code: "notFound", params: { status: "404" } },
    },
    {
      name: "the time limit",
      failure: { message: "Network error", details: "operation timed out after 30000 ms" },
      reason: { code: "timedOut" },
    },
    {
      name: "a bad address",
      failure: { message: "Extension HTTP request failed: builder error" },
      online: false,
      reason: { code: "badAddress" },
    },
    {
      name: "an answer of nothing",
      failure: { message: "The model returned an empty answer" },
      reason: { code: "emptyAnswer" },
    },
    {
      name: "an unreadable answer",
      failure: { message: "Bad answer", diagnostics: { code: "provider_response_invalid" } },
      reason: { code: "unreadable" },
    },
    { name: "a service not set up", failure: { message: "missing-config" }, reason: { code: "notSetUp" } },
    { name: "a member switched off", failure: { message: "disabled" }, reason: { code: "disabled" } },
    {
      name: "settings the extension refuses",
      failure: { message: "Please enter the API key", code: "configuration" },
      reason: { code: "notSetUp" },
    },
    {
      name: "an unknown strategy",
      failure: { message: "translation.invalidDefaultSetStrategy" },
      reason: { code: "invalidStrategy" },
    },
    {
      name: "the service's own sentence",
      failure: { message: "Quota exceeded." },
      reason: { code: "failed", params: { message: "Quota exceeded" } },
    },
    {
      name: "a JSON body's message",
      failure: { message: '{"error":{"message":"Model not found","type":"invalid_request_error"}}' },
      reason: { code: "failed", params: { message: "Model not found" } },
    },
    { name: "a page of markup", failure: { message: "<html><body>502</body></html>" }, reason: { code: "failed" } },
  ])("$name", ({ failure, online, reason }) => {
    expect(reasonOfFailure(failure, online ?? true)).toEqual(reason);
  });

  it("has a cause and a next step for every code in every shipped language", async () => {
    for (const code of serviceFailureCodes) {
      expect(en, code).toHaveProperty([`serviceFailure.${code}.next`]);
      expect(en, code).toHaveProperty([`serviceFailure.${code}`]);
    }
    for (const language of ["zh-Hans", "zh-Hant", "ja", "ko"] as const) {
      await setUiLanguage(language);
      for (const code of serviceFailureCodes) {
        const words = serviceFailureWords({ code, params: { status: "401", message: "m" } }, t);
        expect(words.next, `${language} ${code}`).not.toBe(en[`serviceFailure.${code}.next` as keyof typeof en]);
        expect(words.cause, `${language} ${code}`).not.toMatch(/^serviceFailure\./);
      }
    }
  });

  it("keeps the reason with the failure, so it reads in the language of the moment it is read", async () => {
    // The extension spoke Japanese when it failed; the computer was offline then.
    await setUiLanguage("ja");
    const stored = JSON.parse(
      JSON.stringify(withReason({ message: "ネットワークエラー", details: sending }, false)),
    ) as Parameters<typeof serviceFailureLine>[0];
    expect(serviceFailureLine(stored, t)).toBe(
      "コンピューターがオフラインのため、サービスに接続できませんでした。ネットワークに接続するか、オフラインで使える既定のサービスを選んでから、もう一度お試しください。",
    );
    await setUiLanguage("en");
    // Read back online, in English: still why it failed then.
    expect(serviceFailureLine(stored, t, true)).toBe(
      "The computer is offline, so the service could not be reached. Connect to a network, or choose a default service that works offline, then try again.",
    );
  });
});
