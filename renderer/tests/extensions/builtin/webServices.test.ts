import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { refusedOrigin } from "../../support/refusedOrigin";
import { FakeProvider } from "./harness/fakeProvider";
import { builtin, loadBuiltin, textInput } from "./builtinFixture";

let fake: FakeProvider;

beforeAll(async () => {
  fake = await FakeProvider.start();
});
afterAll(async () => {
  await fake.close();
});
beforeEach(() => {
  fake.requests.length = 0;
});

function googleAnswer(segments: string[], language = "en"): string {
  return JSON.stringify([segments.map((s) => [s, "src", null, null]), null, language]);
}

describe("google-translate", () => {
  it("asks the gtx endpoint with mapped language codes", async () => {
    const cases: Array<{ source: string | null; target: string; sl: string; tl: string }> = [
      { source: null, target: "zh-Hans", sl: "auto", tl: "zh-CN" },
      { source: "zh", target: "zh-Hant", sl: "zh-CN", tl: "zh-TW" },
      { source: "fil", target: "pt-BR", sl: "tl", tl: "pt" },
      { source: "en", target: "pt-PT", sl: "en", tl: "pt" },
      { source: "ja", target: "ko", sl: "ja", tl: "ko" },
    ];
    for (const c of cases) {
      fake.answer(200, googleAnswer(["x"]));
      const harness = loadBuiltin("google-translate", { route: fake.route });
      await harness.runCapability("translate", {
        input: textInput("Hello & bye", { sourceLang: c.source, targetLang: c.target }),
      });
      const url = new URL(harness.requests[0].url);
      expect(`${url.origin}${url.pathname}`).toBe("https://translate.googleapis.com/translate_a/single");
      expect(harness.requests[0].method).toBe("GET");
      expect(Object.fromEntries(url.searchParams)).toEqual({
        client: "gtx",
        sl: c.sl,
        tl: c.tl,
        dt: "t",
        q: "Hello & bye",
      });
    }
  });

  it("joins the segments and adds a speech link only to short translations", async () => {
    const short = "a".repeat(200);
    fake.answer(200, googleAnswer([short.slice(0, 120), short.slice(120)]));
    const harness = loadBuiltin("google-translate", { route: fake.route });
    const result = (await harness.runCapability("translate", { input: textInput("x", { targetLang: "fr" }) })) as {
      items: Array<{ text: string; audio?: { url: string } }>;
    };
    expect(result.items).toHaveLength(1);
    expect(result.items[0].text).toBe(short);
    const audio = result.items[0].audio as unknown as Record<string, string>;
    expect(audio).toMatchObject({ kind: "url", mime: "audio/mpeg", provider: "google-translate-tts" });
    const ttsUrl = new URL(audio.url);
    expect(`${ttsUrl.origin}${ttsUrl.pathname}`).toBe("https://translate.google.com/translate_tts");
    expect(Object.fromEntries(ttsUrl.searchParams)).toEqual({ ie: "UTF-8", client: "tw-ob", tl: "fr", q: short });

    fake.answer(200, googleAnswer(["b".repeat(250)]));
    const long = (await harness.runCapability("translate", { input: textInput("x") })) as {
      items: Array<Record<string, unknown>>;
    };
    expect(long).toEqual({ items: [{ type: "text", text: "b".repeat(250) }] });
  });

  it("reports failures with status, retryability and sanitised details", async () => {
    const cases = [
      {
        status: 429,
        body: "quota token=abc123",
        message: "HTTP 429 Too Many Requests",
        retryable: true,
        details: "quota token=[REDACTED]",
      },
      { status: 503, body: "", message: "HTTP 503 Service Unavailable", retryable: true, details: undefined },
      { status: 400, body: "bad", message: "HTTP 400 Bad Request", retryable: false, details: "bad" },
    ];
    for (const c of cases) {
      fake.answer(c.status, c.body, "text/plain");
      const harness = loadBuiltin("google-translate", { route: fake.route });
      const failure = await harness.runCapability("translate", { input: textInput("x") }).then(
        () => null,
        (e: unknown) => e,
      );
      expect(failure, String(c.status)).toMatchObject({
        name: "ExtensionError",
        message: c.message,
        status: c.status,
        retryable: c.retryable,
      });
      expect((failure as { details?: string }).details).toBe(c.details);
    }
    const offline = await refusedOrigin();
    const harness = loadBuiltin("google-translate", { route: (url) => `${offline}${url.pathname}${url.search}` });
    await expect(harness.runCapability("translate", { input: textInput("x") })).rejects.toMatchObject({
      message: "Google Translate request failed",
      retryable: true,
    });
  });

  it("a cancelled call rethrows the abort itself, never a wrapped failure", async () => {
    const held = fake.answerControlled();
    const caller = new AbortController();
    const harness = loadBuiltin("google-translate", { route: fake.route });
    const run = harness.runCapability("translate", { input: textInput("x"), signal: caller.signal });
    await held;
    caller.abort();
    await expect(run).rejects.toMatchObject({ name: "AbortError" });
  });

  it("detects the language from the answer's third element", async () => {
    fake.answer(200, googleAnswer(["Hello"], "de"));
    const harness = loadBuiltin("google-translate", { route: fake.route });
    expect(await harness.runCapability("detect-language", { input: { type: "text", text: "Hallo" } })).toEqual({
      language: "de",
      provider: "google-translate",
    });
    expect(new URL(harness.requests[0].url).searchParams.get("tl")).toBe("en");
    await expect(
      harness.runCapability("detect-language", { input: { type: "text", text: "  " } }),
    ).rejects.toMatchObject({ message: "Text is required for language detection" });
    fake.answer(200, JSON.stringify([[["x"]], null]));
    await expect(
      harness.runCapability("detect-language", { input: { type: "text", text: "x" } }),
    ).rejects.toMatchObject({
      message: "Google Translate did not report a source language",
      retryable: true,
    });
  });
});

describe("deepl", () => {
  it("sends free-API keys to the free host and maps language codes", async () => {
    const cases: Array<{
      key: string;
      source: string | null;
      target: string;
      host: string;
      body: Record<string, unknown>;
    }> = [
      {
        key: "abc:fx",
        source: null,
        target: "pt",
        host: "https://api-free.deepl.com",
        body: { text: ["Hi"], target_lang: "PT-PT" },
      },
      {
        key: "pro-key",
        source: "zh-Hant",
        target: "zh-Hans",
        host: "https://api.deepl.com",
        body: { text: ["Hi"], target_lang: "ZH-HANS", source_lang: "ZH" },
      },
      {
        key: "pro-key",
        source: "pt-BR",
        target: "en",
        host: "https://api.deepl.com",
        body: { text: ["Hi"], target_lang: "EN-US", source_lang: "PT" },
      },
      {
        key: "pro-key",
        source: "de",
        target: "pt-BR",
        host: "https://api.deepl.com",
        body: { text: ["Hi"], target_lang: "PT-BR", source_lang: "DE" },
      },
      {
        key: "pro-key",
        source: "fr",
        target: "zh-Hant",
        host: "https://api.deepl.com",
        body: { text: ["Hi"], target_lang: "ZH-HANT", source_lang: "FR" },
      },
    ];
    for (const c of cases) {
      fake.answer(200, JSON.stringify({ translations: [{ detected_source_language: "EN", text: "Olá" }] }));
      const harness = loadBuiltin("deepl", { config: { apiKey: c.key }, route: fake.route });
      expect(
        await harness.runCapability("translate", {
          input: textInput("Hi", { sourceLang: c.source, targetLang: c.target }),
        }),
      ).toBe("Olá");
      const request = harness.requests[0];
      expect(request.url).toBe(`${c.host}/v2/translate`);
      expect(request.method).toBe("POST");
      expect(request.headers.authorization).toBe(`DeepL-Auth-Key ${c.key}`);
      expect(JSON.parse(request.body)).toEqual(c.body);
    }
  });

  it("needs a key and maps the provider's failures", async () => {
    const keyless = loadBuiltin("deepl", { route: fake.route });
    await expect(keyless.runCapability("translate", { input: textInput("Hi") })).rejects.toMatchObject({
      message: "Please enter your DeepL API key",
    });
    expect(keyless.requests).toHaveLength(0);

    const cases = [
      { status: 403, message: "Invalid DeepL API key", retryable: undefined },
      { status: 429, message: "Too many requests to DeepL, please try again later", retryable: true },
      { status: 456, message: "The DeepL character quota is used up", retryable: undefined },
      { status: 500, message: "DeepL request failed", retryable: true },
    ];
    for (const c of cases) {
      fake.answer(c.status, JSON.stringify({ message: `provider says ${c.status}` }));
      const harness = loadBuiltin("deepl", { config: { apiKey: "k" }, route: fake.route });
      const failure = (await harness.runCapability("translate", { input: textInput("Hi") }).then(
        () => null,
        (e: unknown) => e,
      )) as Record<string, unknown>;
      expect(failure).toMatchObject({
        name: "ExtensionError",
        message: c.message,
        status: c.status,
        details: `provider says ${c.status}`,
      });
      expect(failure.retryable).toBe(c.retryable);
    }
    fake.answer(200, JSON.stringify({ translations: [] }));
    const empty = loadBuiltin("deepl", { config: { apiKey: "k" }, route: fake.route });
    expect(await empty.runCapability("translate", { input: textInput("Hi") })).toBe("");
  });
});

describe("web-search", () => {
  const search = builtin("web-search").manifest.capabilities![0] as {
    templates: Array<{
      id: string;
      category: string;
      values: { urlTemplate: string };
      createByDefault: boolean;
      icon: string;
    }>;
  };

  it("opens the preset's search page with the trimmed, encoded text", async () => {
    const harness = loadBuiltin("web-search");
    const cases = [
      { preset: "google", text: "  hello world ", url: "https://www.google.com/search?q=hello%20world" },
      { preset: "baidu", text: "你好", url: "https://www.baidu.com/s?wd=%E4%BD%A0%E5%A5%BD" },
      { preset: "googleMaps", text: "a&b", url: "https://www.google.com/maps/search/?api=1&query=a%26b" },
    ];
    for (const c of cases) {
      const template = search.templates.find((t) => t.id === c.preset)!;
      await harness.runCapability("search", {
        input: { type: "text", text: c.text },
        capabilityConfig: template.values,
      });
    }
    expect(harness.openedUrls).toEqual(cases.map((c) => c.url));
    await expect(
      harness.runCapability("search", { input: { type: "text", text: "x" }, capabilityConfig: { urlTemplate: " " } }),
    ).rejects.toMatchObject({
      message: "No search URL is set for this engine",
    });
  });

  it("ships the presets by category, each with its site icon, and creates the usual ones by default", () => {
    expect(search.templates.map((t) => t.id)).toEqual([
      "google",
      "bing",
      "duckduckgo",
      "baidu",
      "x",
      "reddit",
      "xiaohongshu",
      "zhihu",
      "youtube",
      "tiktok",
      "douyin",
      "bilibili",
      "chatgpt",
      "perplexity",
      "claude",
      "grok",
      "metaAi",
      "googleMaps",
      "appleMaps",
      "amap",
      "github",
      "stackOverflow",
      "mdn",
      "npm",
      "wikipedia",
      "googleScholar",
      "wolframAlpha",
      "amazonUs",
      "jd",
    ]);
    expect(
      search.templates
        .filter((t) => t.createByDefault)
        .map((t) => t.id)
        .sort(),
    ).toEqual(
      [
        "google",
        "x",
        "baidu",
        "bing",
        "douyin",
        "xiaohongshu",
        "bilibili",
        "youtube",
        "reddit",
        "tiktok",
        "wikipedia",
        "chatgpt",
        "duckduckgo",
      ].sort(),
    );
    for (const t of search.templates) {
      expect(t.values.urlTemplate.endsWith("{text | trim | percent-encode}"), t.id).toBe(true);
      expect(new URL(t.values.urlTemplate.replace("{text | trim | percent-encode}", "q")).protocol).toBe("https:");
      expect(t.icon.startsWith("https://"), t.id).toBe(true);
    }
  });
});
