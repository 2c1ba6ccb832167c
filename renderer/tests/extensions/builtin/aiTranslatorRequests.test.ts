import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { anthropicEvent, FakeProvider, openAiChunk, type ReceivedRequest } from "./harness/fakeProvider";
import { builtin, loadBuiltin, materialisedCapabilityConfig, textInput } from "./builtinFixture";

let fake: FakeProvider;

// Answers one "Bonjour" in the wire format of whatever endpoint was asked.
function answerInKind(request: ReceivedRequest, res: import("node:http").ServerResponse): void {
  res.writeHead(200, { "content-type": "text/event-stream" });
  if (request.path.includes("/messages")) {
    res.write(anthropicEvent("message_start", { message: { id: "m" } }));
    res.write(anthropicEvent("content_block_delta", { index: 0, delta: { type: "text_delta", text: "Bonjour" } }));
    res.write(anthropicEvent("message_stop", {}));
  } else if (request.path.includes(":streamGenerateContent")) {
    res.write(`data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text: "Bonjour" }] } }] })}\n\n`);
  } else if (request.path.endsWith("/responses")) {
    res.write(
      `event: response.output_text.delta\ndata: ${JSON.stringify({ type: "response.output_text.delta", delta: "Bonjour" })}\n\n`,
    );
  } else {
    res.write(openAiChunk("Bonjour"));
    res.write("data: [DONE]\n\n");
  }
  res.end();
}

beforeAll(async () => {
  fake = await FakeProvider.start();
  fake.respond = answerInKind;
});
afterAll(async () => {
  await fake.close();
});

async function translateWith(service: Record<string, unknown>, capability: Record<string, unknown>, text = "Hello") {
  const harness = loadBuiltin("ai-translator", { config: service, route: fake.route });
  const outcome = await harness.collectStream("translate", {
    input: textInput(text),
    capabilityConfig: materialisedCapabilityConfig("ai-translator", "translate", capability),
  });
  return { harness, outcome, request: harness.requests[harness.requests.length - 1] };
}

function contentOf(deltas: unknown[]): string {
  return deltas.map((d) => (d as { content: string }).content).join("");
}

type Auth = "bearer" | "anthropic" | "google" | "azure" | "none";

// One row per provider preset: where the request goes and how it authenticates.
const presetRows: Array<{ id: string; url: string; auth: Auth; apiBase?: string }> = [
  { id: "openai", url: "https://api.openai.com/v1/chat/completions", auth: "bearer" },
  { id: "anthropic", url: "https://api.anthropic.com/v1/messages", auth: "anthropic" },
  {
    id: "gemini",
    url: "https://generativelanguage.googleapis.com/v1beta/models/test-model:streamGenerateContent?alt=sse",
    auth: "google",
  },
  {
    id: "azure",
    url: "https://contoso.openai.azure.com/openai/deployments/d1/chat/completions",
    auth: "azure",
    apiBase: "https://contoso.openai.azure.com/openai/deployments/d1/",
  },
  { id: "minimax", url: "https://api.minimax.io/v1/chat/completions", auth: "bearer" },
  { id: "deepseek", url: "https://api.deepseek.com/chat/completions", auth: "bearer" },
  { id: "moonshot", url: "https://api.moonshot.cn/v1/chat/completions", auth: "bearer" },
  { id: "qwen", url: "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", auth: "bearer" },
  { id: "zhipu", url: "https://open.bigmodel.cn/api/paas/v4/chat/completions", auth: "bearer" },
  { id: "xiaomi-mimo", url: "https://api.xiaomimimo.com/v1/chat/completions", auth: "bearer" },
  { id: "qianfan", url: "https://qianfan.baidubce.com/v2/chat/completions", auth: "bearer" },
  { id: "volcengine-ark", url: "https://ark.cn-beijing.volces.com/api/v3/chat/completions", auth: "bearer" },
  { id: "tencent-hunyuan", url: "https://api.hunyuan.cloud.tencent.com/v1/chat/completions", auth: "bearer" },
  { id: "iflytek-spark", url: "https://spark-api-open.xf-yun.com/v1/chat/completions", auth: "bearer" },
  { id: "siliconflow", url: "https://api.siliconflow.cn/v1/chat/completions", auth: "bearer" },
  { id: "baichuan", url: "https://api.baichuan-ai.com/v1/chat/completions", auth: "bearer" },
  { id: "stepfun", url: "https://api.stepfun.com/v1/chat/completions", auth: "bearer" },
  { id: "openrouter", url: "https://openrouter.ai/api/v1/chat/completions", auth: "bearer" },
  { id: "groq", url: "https://api.groq.com/openai/v1/chat/completions", auth: "bearer" },
  { id: "mistral", url: "https://api.mistral.ai/v1/chat/completions", auth: "bearer" },
  { id: "together", url: "https://api.together.xyz/v1/chat/completions", auth: "bearer" },
  { id: "fireworks", url: "https://api.fireworks.ai/inference/v1/chat/completions", auth: "bearer" },
  { id: "deepinfra", url: "https://api.deepinfra.com/v1/openai/chat/completions", auth: "bearer" },
  { id: "perplexity", url: "https://api.perplexity.ai/chat/completions", auth: "bearer" },
  { id: "xai", url: "https://api.x.ai/v1/chat/completions", auth: "bearer" },
  { id: "cohere", url: "https://api.cohere.ai/compatibility/v1/chat/completions", auth: "bearer" },
  { id: "huggingface", url: "https://router.huggingface.co/v1/chat/completions", auth: "bearer" },
  { id: "nvidia", url: "https://integrate.api.nvidia.com/v1/chat/completions", auth: "bearer" },
  { id: "ollama", url: "http://127.0.0.1:11434/v1/chat/completions", auth: "none" },
  { id: "lm-studio", url: "http://127.0.0.1:1234/v1/chat/completions", auth: "none" },
  {
    id: "openai-compatible",
    url: "https://llm.example.test/v1/chat/completions",
    auth: "bearer",
    apiBase: "https://llm.example.test/v1",
  },
];

function expectedAuthHeaders(auth: Auth): Record<string, string> {
  switch (auth) {
    case "bearer":
      return { authorization: "Bearer sk-row" };
    case "anthropic":
      return { "x-api-key": "sk-row", "anthropic-version": "2023-06-01" };
    case "google":
      return { "x-goog-api-key": "sk-row" };
    case "azure":
      return { "api-key": "sk-row" };
    case "none":
      return {};
  }
}

function expectedBody(id: string): unknown {
  if (id === "anthropic") {
    return {
      model: "test-model",
      stream: true,
      max_tokens: 8192,
      system: "SYS",
      messages: [{ role: "user", content: "USER" }],
      temperature: 0.5,
    };
  }
  if (id === "gemini") {
    return {
      system_instruction: { parts: { text: "SYS" } },
      contents: [{ parts: [{ text: "USER" }], role: "user" }],
      generationConfig: { temperature: 0.5 },
    };
  }
  return {
    model: "test-model",
    stream: true,
    messages: [
      { role: "system", content: "SYS" },
      { role: "user", content: "USER" },
    ],
    temperature: 0.5,
  };
}

describe("ai-translator request per provider preset", () => {
  it("the manifest offers exactly the preset rows, openai-compatible by default", () => {
    const provider = builtin("ai-translator").manifest.service!.preferences!.provider as {
      schema: { default: string };
      control: { options: Array<{ value: string }> };
    };
    expect(provider.control.options.map((o) => o.value)).toEqual(presetRows.map((r) => r.id));
    expect(provider.schema.default).toBe("openai-compatible");
  });

  for (const row of presetRows) {
    it(`${row.id}: endpoint, headers and body`, async () => {
      const { outcome, request } = await translateWith(
        { provider: row.id, apiKey: "sk-row", ...(row.apiBase ? { apiBase: row.apiBase } : {}) },
        { model: "test-model", systemPrompt: "SYS", userPrompt: "USER", temperature: 0.5 },
      );
      expect(request.method).toBe("POST");
      expect(request.url).toBe(row.url);
      const authNames = ["authorization", "x-api-key", "anthropic-version", "x-goog-api-key", "api-key"];
      const sentAuth = Object.fromEntries(Object.entries(request.headers).filter(([name]) => authNames.includes(name)));
      expect(sentAuth).toEqual(expectedAuthHeaders(row.auth));
      expect(request.headers["content-type"]).toBe("application/json");
      expect(JSON.parse(request.body)).toEqual(expectedBody(row.id));
      expect(contentOf(outcome.deltas)).toBe("Bonjour");
    });
  }
});

describe("ai-translator request details", () => {
  it("openai responses API, empty user prompts, temperature clamps and extra headers", async () => {
    const cases: Array<{
      name: string;
      service: Record<string, unknown>;
      capability: Record<string, unknown>;
      url?: string;
      body?: Record<string, unknown>;
      headers?: Record<string, string>;
    }> = [
      {
        name: "responses",
        service: { provider: "openai", apiKey: "k", apiVersion: "responses" },
        capability: { model: "gpt-4o", systemPrompt: "SYS", userPrompt: "USER" },
        url: "https://api.openai.com/v1/responses",
        body: { model: "gpt-4o", stream: true, instructions: "SYS", input: "USER" },
      },
      {
        name: "gemini blank user part",
        service: { provider: "gemini", apiKey: "k" },
        capability: { model: "gemini-2.0-flash", systemPrompt: "SYS", userPrompt: "" },
        body: {
          system_instruction: { parts: { text: "SYS" } },
          contents: [{ parts: [{ text: " " }], role: "user" }],
          generationConfig: { temperature: 0.3 },
        },
      },
      {
        name: "chat blank user message",
        service: { provider: "openai-compatible", apiBase: "https://x.test/v1", apiPath: "chat" },
        capability: { model: "m", systemPrompt: "SYS", userPrompt: "" },
        url: "https://x.test/v1/chat",
        body: {
          model: "m",
          stream: true,
          messages: [
            { role: "system", content: "SYS" },
            { role: "user", content: " " },
          ],
          temperature: 0.3,
        },
      },
      {
        name: "minimax upper clamp",
        service: { provider: "minimax", apiKey: "k" },
        capability: { model: "abab", temperature: 1.5 },
        body: { temperature: 1 },
      },
      {
        name: "minimax lower clamp",
        service: { provider: "minimax", apiKey: "k" },
        capability: { model: "abab", temperature: 0 },
        body: { temperature: 0.01 },
      },
      {
        name: "nvidia clamp",
        service: { provider: "nvidia", apiKey: "k" },
        capability: { model: "llama", temperature: 2 },
        body: { temperature: 1 },
      },
      {
        name: "extra headers come last and override",
        service: { provider: "groq", apiKey: "k" },
        capability: { model: "llama", extraHeaders: { "X-Trace": "7", authorization: "Bearer other", "Z-Num": 3 } },
        headers: { "x-trace": "7", authorization: "Bearer other", "z-num": "3" },
      },
      {
        name: "extra body merges objects and replaces the rest",
        service: { provider: "openrouter", apiKey: "k" },
        capability: {
          model: "x/y",
          thinking: "high",
          extraBody: { max_tokens: 77, reasoning: { exclude: true }, temperature: 0.9 },
        },
        body: { max_tokens: 77, reasoning: { effort: "high", exclude: true }, temperature: 0.9 },
      },
      {
        name: "placeholders in the prompts are resolved before the call, the languages by name",
        service: { provider: "deepseek", apiKey: "k" },
        capability: {
          model: "deepseek-chat",
          systemPrompt: "To {target-language}, else {alternate-target-language}: {text}",
        },
        body: {
          messages: [
            { role: "system", content: "To French, else English: Hello" },
            { role: "user", content: " " },
          ],
        },
      },
    ];
    for (const c of cases) {
      const { request } = await translateWith(c.service, c.capability);
      if (c.url) expect(request.url, c.name).toBe(c.url);
      if (c.body) {
        const sent = JSON.parse(request.body) as Record<string, unknown>;
        if (c.name === "responses" || c.name.startsWith("gemini") || c.name.startsWith("chat"))
          expect(sent, c.name).toEqual(c.body);
        else expect(sent, c.name).toMatchObject(c.body);
      }
      if (c.headers) expect(request.headers, c.name).toMatchObject(c.headers);
    }
  });

  it("writes the thinking wire of each kind into the body", async () => {
    const cases: Array<{
      service: Record<string, unknown>;
      capability: Record<string, unknown>;
      has: Record<string, unknown>;
      lacks?: string[];
    }> = [
      {
        service: { provider: "deepseek", apiKey: "k" },
        capability: { model: "deepseek-v4-flash", thinking: "off", temperature: 0.7 },
        has: { thinking: { type: "disabled" }, temperature: 0.7 },
        lacks: ["reasoning_effort"],
      },
      {
        service: { provider: "deepseek", apiKey: "k" },
        capability: { model: "deepseek-v4-pro", thinking: "high", temperature: 0.7 },
        has: { thinking: { type: "enabled" }, reasoning_effort: "high" },
        lacks: ["temperature"],
      },
      {
        service: { provider: "anthropic", apiKey: "k" },
        capability: { model: "claude-sonnet-4-5", thinking: "medium" },
        has: {
          thinking: { display: "summarized", type: "adaptive" },
          output_config: { effort: "medium" },
          temperature: 1,
        },
      },
      {
        service: { provider: "anthropic", apiKey: "k" },
        capability: { model: "claude-opus-4-1", thinking: "off", temperature: 0.2 },
        has: { temperature: 0.2 },
        lacks: ["thinking", "output_config"],
      },
      {
        service: { provider: "gemini", apiKey: "k" },
        capability: { model: "gemini-2.5-flash", thinking: "off" },
        has: { generationConfig: { thinkingConfig: { thinkingBudget: 0 }, temperature: 1 } },
      },
      {
        service: { provider: "gemini", apiKey: "k" },
        capability: { model: "gemini-2.5-flash", thinking: "on", temperature: 0.4 },
        has: { generationConfig: { thinkingConfig: { thinkingBudget: -1 }, temperature: 0.4 } },
      },
      {
        service: { provider: "gemini", apiKey: "k" },
        capability: { model: "gemini-3-pro-preview", thinking: "low" },
        has: { generationConfig: { thinkingConfig: { thinkingLevel: "low" } } },
      },
      {
        service: { provider: "openai", apiKey: "k", apiVersion: "responses" },
        capability: { model: "gpt-5.1", thinking: "off" },
        has: { reasoning: { effort: "none" } },
      },
      {
        service: { provider: "openai", apiKey: "k" },
        capability: { model: "gpt-5-mini", thinking: "minimal" },
        has: { reasoning_effort: "minimal" },
        lacks: ["temperature"],
      },
      {
        service: { provider: "openai", apiKey: "k" },
        capability: { model: "o3", thinking: "high" },
        has: { reasoning_effort: "high" },
        lacks: ["temperature"],
      },
      {
        service: { provider: "openrouter", apiKey: "k" },
        capability: { model: "a/b", thinking: "off" },
        has: { reasoning: { enabled: false } },
      },
      {
        service: { provider: "openrouter", apiKey: "k" },
        capability: { model: "a/b", thinking: "on" },
        has: { reasoning: { enabled: true } },
      },
      {
        service: { provider: "together", apiKey: "k" },
        capability: { model: "openai/gpt-oss-120b", thinking: "low" },
        has: { reasoning: { enabled: true }, reasoning_effort: "low" },
      },
      {
        service: { provider: "together", apiKey: "k" },
        capability: { model: "nvidia/nemotron-nano", thinking: "medium" },
        has: { reasoning: { enabled: true }, chat_template_kwargs: { medium_effort: true } },
      },
      {
        service: { provider: "volcengine-ark", apiKey: "k" },
        capability: { model: "doubao-seed-1-6-250615", thinking: "off" },
        has: { thinking: { type: "disabled" } },
      },
      {
        service: { provider: "zhipu", apiKey: "k" },
        capability: { model: "glm-4.6", thinking: "on" },
        has: { thinking: { type: "enabled" } },
        lacks: ["reasoning_effort"],
      },
      {
        service: { provider: "qwen", apiKey: "k" },
        capability: { model: "qwen3-32b", thinking: "off" },
        has: { enable_thinking: false },
      },
      {
        service: { provider: "lm-studio" },
        capability: { model: "qwen3-8b", thinking: "off" },
        has: { reasoning_effort: "none" },
      },
      {
        service: { provider: "ollama" },
        capability: { model: "gpt-oss:20b", thinking: "high" },
        has: { reasoning_effort: "high" },
      },
      {
        service: { provider: "fireworks", apiKey: "k" },
        capability: { model: "accounts/fireworks/models/deepseek-v3p1", thinking: "on" },
        has: { reasoning_effort: true },
      },
      {
        service: { provider: "groq", apiKey: "k" },
        capability: { model: "qwen/qwen3-32b", thinking: "on" },
        has: { reasoning_effort: "default" },
      },
      {
        service: { provider: "groq", apiKey: "k" },
        capability: { model: "qwen/qwen3-32b", thinking: "off" },
        has: { reasoning_effort: "none" },
      },
      {
        service: { provider: "moonshot", apiKey: "k" },
        capability: { model: "kimi-k2" },
        has: { temperature: 0.3 },
        lacks: ["thinking", "reasoning_effort", "enable_thinking", "reasoning"],
      },
    ];
    for (const c of cases) {
      const { request } = await translateWith(c.service, c.capability);
      const sent = JSON.parse(request.body) as Record<string, unknown>;
      const label = `${String(c.service.provider)} ${String(c.capability.model)} ${String(c.capability.thinking)}`;
      expect(sent, label).toMatchObject(c.has);
      for (const key of c.lacks ?? []) expect(sent, `${label} lacks ${key}`).not.toHaveProperty(key);
    }
  });

  it("legacy thinkingMode configurations keep working", async () => {
    const cases: Array<{
      service: Record<string, unknown>;
      capability: Record<string, unknown>;
      has: Record<string, unknown>;
      lacks?: string[];
    }> = [
      {
        service: { provider: "anthropic", apiKey: "k" },
        capability: { model: "claude-sonnet-4", thinking: "", thinkingMode: true },
        has: { output_config: { effort: "high" }, temperature: 1 },
      },
      {
        service: { provider: "anthropic", apiKey: "k" },
        capability: { model: "claude-sonnet-4", thinking: "", thinkingMode: false, temperature: 0.6 },
        has: { temperature: 0.6 },
        lacks: ["thinking"],
      },
      {
        service: { provider: "gemini", apiKey: "k" },
        capability: { model: "gemini-2.5-flash", thinking: "", thinkingMode: false },
        has: { generationConfig: { thinkingConfig: { thinkingBudget: 0 }, temperature: 1 } },
      },
      {
        service: { provider: "gemini", apiKey: "k" },
        capability: { model: "gemini-3-flash", thinking: "", thinkingMode: false },
        has: { generationConfig: { thinkingConfig: { thinkingLevel: "minimal" } } },
      },
      {
        service: { provider: "openai", apiKey: "k", apiVersion: "responses" },
        capability: { model: "gpt-5", thinking: "", thinkingMode: true },
        has: { reasoning: { effort: "medium" } },
      },
    ];
    for (const c of cases) {
      const { request } = await translateWith(c.service, c.capability);
      const sent = JSON.parse(request.body) as Record<string, unknown>;
      expect(sent, JSON.stringify(c.capability)).toMatchObject(c.has);
      for (const key of c.lacks ?? []) expect(sent).not.toHaveProperty(key);
    }
  });

  it("refuses a bad configuration before any request, in the documented order", async () => {
    const cases: Array<{ service: Record<string, unknown>; capability: Record<string, unknown>; message: string }> = [
      {
        service: { provider: "gemini" },
        capability: { model: "", extraHeaders: "[1]" },
        message: "Invalid JSON in custom headers",
      },
      {
        service: { provider: "gemini" },
        capability: { model: "", extraBody: "not json" },
        message: "Please select a model",
      },
      { service: { provider: "ollama" }, capability: { model: " " }, message: "Please select a model" },
      {
        service: { provider: "openai-compatible", apiBase: "" },
        capability: { model: "m" },
        message: "Please enter the API Base URL",
      },
      {
        service: { provider: "azure", apiBase: "https://a.test", apiPath: "", apiKey: "" },
        capability: { model: "m" },
        message: "Please enter the API Path",
      },
      {
        service: { provider: "openai", apiKey: "" },
        capability: { model: "gpt-5", thinking: "xhigh" },
        message: "Please enter the API key",
      },
      {
        service: { provider: "openai", apiKey: "k" },
        capability: { model: "gpt-4o", thinking: "high", extraBody: "not json" },
        message:
          "The saved thinking setting is not supported by the selected provider and model. Please choose another option.",
      },
      {
        service: { provider: "openai", apiKey: "k" },
        capability: { model: "gpt-4o", extraBody: "[]" },
        message: "Invalid JSON in custom parameters",
      },
      {
        service: { provider: "deepseek", apiKey: "k" },
        capability: { model: "deepseek-chat", extraBody: { reasoning_effort: "low" } },
        message: "Custom parameters cannot override the Thinking setting or its required temperature behavior.",
      },
      {
        service: { provider: "gemini", apiKey: "k" },
        capability: { model: "gemini-2.0", extraBody: { generationConfig: { thinkingConfig: {} } } },
        message: "Custom parameters cannot override the Thinking setting or its required temperature behavior.",
      },
      {
        service: { provider: "openai", apiKey: "k" },
        capability: { model: "o3", extraBody: { temperature: 0.2 } },
        message: "Custom parameters cannot override the Thinking setting or its required temperature behavior.",
      },
      {
        service: { provider: "openai", apiKey: "k" },
        capability: { model: "gpt-4o", extraBody: { chat_template_kwargs: { thinking: true } } },
        message: "Custom parameters cannot override the Thinking setting or its required temperature behavior.",
      },
      {
        service: { provider: "openai", apiKey: "k" },
        capability: { model: "gpt-4o", extraBody: { reasoning: "high" } },
        message: "Custom parameters cannot override the Thinking setting or its required temperature behavior.",
      },
    ];
    for (const c of cases) {
      const before = fake.requests.length;
      const harness = loadBuiltin("ai-translator", { config: c.service, route: fake.route });
      const run = harness.collectStream("translate", {
        input: textInput("Hello"),
        capabilityConfig: materialisedCapabilityConfig("ai-translator", "translate", c.capability),
      });
      await expect(run, JSON.stringify(c)).rejects.toMatchObject({ name: "ExtensionError", message: c.message });
      expect(harness.requests).toHaveLength(0);
      expect(fake.requests.length).toBe(before);
    }
  });

  it("a max_tokens member of the extra body is merged, not refused", async () => {
    const { request } = await translateWith(
      { provider: "deepseek", apiKey: "k" },
      { model: "deepseek-chat", extraBody: { max_tokens: 512 } },
    );
    expect(JSON.parse(request.body)).toMatchObject({ max_tokens: 512, temperature: 0.3 });
  });
});
