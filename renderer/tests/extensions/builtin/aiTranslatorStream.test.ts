import type { ServerResponse } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { refusedOrigin } from "../../support/refusedOrigin";
import { anthropicEvent, FakeProvider, openAiChunk } from "./harness/fakeProvider";
import { loadBuiltin, materialisedCapabilityConfig, textInput } from "./builtinFixture";

let openAi: FakeProvider;
let anthropic: FakeProvider;

beforeAll(async () => {
  openAi = await FakeProvider.start();
  anthropic = await FakeProvider.start();
});
afterAll(async () => {
  await openAi.close();
  await anthropic.close();
});

function compatible(fake: FakeProvider, options: { now?: () => number; capability?: Record<string, unknown> } = {}) {
  const harness = loadBuiltin("ai-translator", {
    config: { provider: "openai-compatible", apiBase: `${fake.origin}/v1` },
    now: options.now,
  });
  const call = {
    input: textInput("Hello"),
    capabilityConfig: materialisedCapabilityConfig("ai-translator", "translate", { model: "m", ...options.capability }),
  };
  return { harness, call };
}

// Writes `total` bytes made of `chunk` with back-pressure, until done or the client goes away.
function pump(res: ServerResponse, chunk: string, total = Number.POSITIVE_INFINITY): void {
  let sent = 0;
  let closed = false;
  res.on("close", () => {
    closed = true;
  });
  const step = () => {
    while (!closed && sent < total) {
      sent += chunk.length;
      if (!res.write(chunk)) {
        res.once("drain", step);
        return;
      }
    }
    if (!closed) res.end();
  };
  step();
}

describe("ai-translator streaming", () => {
  it("splits <think> tags cut across chunks and freezes the thinking time at the first answer text", async () => {
    let now = 1000;
    const { harness, call } = compatible(openAi, { now: () => now });
    const answerReady = openAi.answerControlled();
    const { steps } = harness.streamCapability("translate", call);
    const first = steps.next();
    const answer = await answerReady;

    await answer.write(openAiChunk("<thi"));
    await answer.write(openAiChunk("nk>reason"));
    expect((await first).value).toEqual({
      kind: "delta",
      value: { type: "markdown", content: "", thinking: "reason", thinkingDuration: 0 },
    });

    now = 1250;
    const event = openAiChunk("ing</th");
    await answer.write(event.slice(0, 20));
    await answer.write(event.slice(20));
    expect((await steps.next()).value).toEqual({
      kind: "delta",
      value: { type: "markdown", content: "", thinking: "ing", thinkingDuration: 250 },
    });

    now = 1400;
    await answer.write(openAiChunk("ink>Bon"));
    expect((await steps.next()).value).toEqual({
      kind: "delta",
      value: { type: "markdown", content: "Bon", thinkingDuration: 400 },
    });

    now = 2000;
    await answer.write(openAiChunk("jour"));
    expect((await steps.next()).value).toEqual({
      kind: "delta",
      value: { type: "markdown", content: "jour", thinkingDuration: 400 },
    });

    await answer.write("data: [DONE]\n\n");
    answer.end();
    expect((await steps.next()).value).toEqual({
      kind: "delta",
      value: { type: "markdown", content: "", thinkingDuration: 400 },
    });
    expect((await steps.next()).done).toBe(true);
    expect(harness.milestones).toEqual(["upstream-request-start"]);
  });

  it("reads reasoning_content as thinking and a word after the think tags as content", async () => {
    openAi.answerSse([
      openAiChunk(undefined, "pondering"),
      openAiChunk("<think>first</think>second"),
      "data: [DONE]\n\n",
      openAiChunk("after done is ignored"),
    ]);
    const { harness, call } = compatible(openAi, { now: () => 5 });
    const { deltas } = await harness.collectStream("translate", call);
    expect(deltas).toEqual([
      { type: "markdown", content: "", thinking: "pondering", thinkingDuration: 0 },
      { type: "markdown", content: "second", thinking: "first", thinkingDuration: 0 },
      { type: "markdown", content: "", thinkingDuration: 0 },
    ]);
  });

  it("parses the Anthropic event stream: CRLF lines, comments, thinking deltas and a last event without blank line", async () => {
    anthropic.answerSse([
      ": keep-alive\r\n\r\n",
      anthropicEvent("message_start", { message: { id: "msg" } }).replace(/\n/g, "\r\n"),
      anthropicEvent("content_block_delta", { index: 0, delta: { type: "thinking_delta", thinking: "hmm" } }),
      anthropicEvent("content_block_delta", { index: 1, delta: { type: "text_delta", text: "Sal" } }),
      `event: content_block_delta\ndata: ${JSON.stringify({ type: "content_block_delta", delta: { type: "text_delta", text: "ut" } })}`,
    ]);
    const harness = loadBuiltin("ai-translator", {
      config: { provider: "anthropic", apiKey: "k" },
      route: anthropic.route,
      now: () => 0,
    });
    const { deltas } = await harness.collectStream("translate", {
      input: textInput("Hello"),
      capabilityConfig: materialisedCapabilityConfig("ai-translator", "translate", { model: "claude-3-5-haiku" }),
    });
    expect(deltas.map((d) => [(d as { content: string }).content, (d as { thinking?: string }).thinking])).toEqual([
      ["", "hmm"],
      ["Sal", undefined],
      ["ut", undefined],
      ["", undefined],
    ]);
    expect(anthropic.requests.at(-1)!.path).toBe("/v1/messages");
  });

  it("a CRLF cut between two chunks is one line end, not an event boundary", async () => {
    const { harness, call } = compatible(openAi);
    const answerReady = openAi.answerControlled();
    const { steps } = harness.streamCapability("translate", call);
    const first = steps.next();
    const answer = await answerReady;
    // The first chunk ends inside an event whose JSON spans two data lines, right after the CR.
    await answer.write(`${openAiChunk("A")}data: {"choices":[{"delta":\r`);
    expect((await first).value).toMatchObject({ value: { content: "A" } });
    await answer.write('\ndata: {"content":"Hal"}}]}\r\n\r\n');
    expect((await steps.next()).value).toMatchObject({ value: { content: "Hal" } });
    answer.end();
    expect((await steps.next()).value).toMatchObject({ value: { content: "" } });
    expect((await steps.next()).done).toBe(true);
  });

  it("maps provider statuses to the translator's failures, with the body sanitised as details", async () => {
    const cases = [
      {
        status: 401,
        body: '{"error":{"message":"bad key","api_key":"sk-live-123"}}',
        message: "Invalid API key",
        retryable: false,
      },
      { status: 403, body: "", message: "Invalid API key", retryable: false },
      { status: 429, body: "slow down", message: "Rate limit exceeded, please try again later", retryable: true },
      { status: 500, body: "boom", message: "Network error", retryable: true },
      { status: 418, body: "teapot", message: "Network error", retryable: false },
    ];
    for (const c of cases) {
      openAi.answer(c.status, c.body);
      const { harness, call } = compatible(openAi);
      const failure = await harness.collectStream("translate", call).then(
        () => null,
        (e: unknown) => e,
      );
      const details =
        c.body === "" ? `HTTP ${c.status}` : `HTTP ${c.status}: ${c.body.replace("sk-live-123", "[REDACTED]")}`;
      expect(failure, String(c.status)).toMatchObject({
        name: "ExtensionError",
        message: c.message,
        status: c.status,
        retryable: c.retryable,
        details,
      });
    }
  });

  it("reports an error event inside a successful stream instead of an empty translation", async () => {
    anthropic.answerSse([
      anthropicEvent("content_block_delta", { delta: { type: "text_delta", text: "Par" } }),
      anthropicEvent("error", { error: { type: "overloaded_error", message: "Overloaded" } }),
    ]);
    const harness = loadBuiltin("ai-translator", {
      config: { provider: "anthropic", apiKey: "k" },
      route: anthropic.route,
    });
    const run = harness.collectStream("translate", {
      input: textInput("Hello"),
      capabilityConfig: materialisedCapabilityConfig("ai-translator", "translate", { model: "claude-3-5-haiku" }),
    });
    await expect(run).rejects.toMatchObject({
      message: "Rate limit exceeded, please try again later",
      status: 429,
      retryable: true,
    });
  });

  it("an answer that stops before the provider's end marker is reported incomplete", async () => {
    const finishReason = (reason: string) =>
      `data: ${JSON.stringify({ choices: [{ index: 0, delta: {}, finish_reason: reason }] })}\n\n`;
    const cases = [
      { name: "cut off after two chunks", events: [openAiChunk("Bon"), openAiChunk("jour")], incomplete: true },
      { name: "ends with [DONE]", events: [openAiChunk("Bon"), "data: [DONE]\n\n"], incomplete: false },
      {
        name: "ends with a finish reason, no [DONE]",
        events: [openAiChunk("Bon"), finishReason("stop")],
        incomplete: false,
      },
      {
        name: "cut inside an event",
        events: [openAiChunk("Bon"), 'data: {"choices":[{"delta":{"cont'],
        incomplete: true,
      },
    ];
    for (const c of cases) {
      openAi.answerSse(c.events);
      const { harness, call } = compatible(openAi);
      const outcome = await harness.collectStream("translate", call);
      expect((outcome.deltas[0] as { content: string }).content, c.name).toBe("Bon");
      expect(outcome.translationCompleteness, c.name).toBe(c.incomplete ? "incomplete" : undefined);
    }

    anthropic.answerSse([
      anthropicEvent("content_block_delta", { delta: { type: "text_delta", text: "Sal" } }),
      anthropicEvent("message_stop", {}),
    ]);
    const finished = await loadBuiltin("ai-translator", {
      config: { provider: "anthropic", apiKey: "k" },
      route: anthropic.route,
    }).collectStream("translate", {
      input: textInput("Hello"),
      capabilityConfig: materialisedCapabilityConfig("ai-translator", "translate", { model: "claude-3-5-haiku" }),
    });
    expect(finished.translationCompleteness).toBeUndefined();
  });

  it("a dropped connection mid-stream and a refused connection are retryable network errors", async () => {
    const { harness, call } = compatible(openAi);
    const answerReady = openAi.answerControlled();
    const { steps } = harness.streamCapability("translate", call);
    const first = steps.next();
    const answer = await answerReady;
    await answer.write(openAiChunk("Bon"));
    expect((await first).value).toMatchObject({ value: { content: "Bon" } });
    const next = steps.next();
    answer.drop();
    await expect(next).rejects.toMatchObject({ name: "ExtensionError", message: "Network error", retryable: true });

    const refused = loadBuiltin("ai-translator", {
      config: { provider: "openai-compatible", apiBase: await refusedOrigin() },
    });
    const run = refused.collectStream("translate", {
      input: textInput("Hi"),
      capabilityConfig: materialisedCapabilityConfig("ai-translator", "translate", { model: "m" }),
    });
    await expect(run).rejects.toMatchObject({ message: "Network error", retryable: true });
  });

  it("cancelling mid-stream closes the provider connection and yields nothing more", async () => {
    const { harness, call } = compatible(openAi);
    const answerReady = openAi.answerControlled();
    const stream = harness.streamCapability("translate", call);
    const first = stream.steps.next();
    const answer = await answerReady;
    await answer.write(openAiChunk("Bon"));
    await first;
    await stream.cancel();
    await answer.closed;
    expect((await stream.steps.next()).done).toBe(true);
  });

  it("the caller's abort mid-stream rejects with the abort itself, unwrapped", async () => {
    const caller = new AbortController();
    const { harness, call } = compatible(openAi);
    const answerReady = openAi.answerControlled();
    const { steps } = harness.streamCapability("translate", { ...call, signal: caller.signal });
    const first = steps.next();
    const answer = await answerReady;
    await answer.write(openAiChunk("Bon"));
    await first;
    const next = steps.next();
    caller.abort();
    await expect(next).rejects.toMatchObject({ name: "AbortError" });
    await answer.closed;
  });

  type Case = { name: string; respond: (res: ServerResponse) => void; message: string; code: string; details?: string };
  const tenKiB = "x".repeat(10240);
  const cases: Case[] = [
    {
      name: "html page",
      message: "The provider's answer is not a readable event stream",
      code: "provider_response_invalid",
      respond: (res) => {
        res.writeHead(200, { "content-type": "text/html" });
        res.end("<html>Gateway says hi</html>");
      },
      details: "<html>Gateway says hi</html>",
    },
    {
      name: "json instead of events",
      message: "The provider's answer is not a readable event stream",
      code: "provider_response_invalid",
      respond: (res) => {
        res.writeHead(200);
        res.end('{"id":"x","object":"chat.completion"}');
      },
    },
    {
      name: "endless well-formed deltas",
      message: "The provider's answer exceeded 16 MiB and was cut off",
      code: "provider_response_too_large",
      respond: (res) => {
        res.writeHead(200, { "content-type": "text/event-stream" });
        pump(res, openAiChunk(tenKiB));
      },
    },
    {
      name: "endless stream without event boundary",
      message: "The provider's answer exceeded 1 MiB and was cut off",
      code: "provider_response_too_large",
      respond: (res) => {
        res.writeHead(200, { "content-type": "text/event-stream" });
        res.write("data: ");
        pump(res, tenKiB);
      },
    },
    {
      name: "50 MiB body of events",
      message: "The provider's answer exceeded 16 MiB and was cut off",
      code: "provider_response_too_large",
      respond: (res) => {
        res.writeHead(200, { "content-type": "text/event-stream" });
        pump(res, openAiChunk(tenKiB), 50 * 1048576);
      },
    },
  ];
  // Megabytes go through the loopback socket here; the limit only bounds a slow machine.
  for (const c of cases) {
    it(`cuts off ${c.name} with a clear error`, { timeout: 30000 }, async () => {
      openAi.respond = (_req, res) => c.respond(res);
      const { harness, call } = compatible(openAi);
      const failure = await harness.collectStream("translate", call).then(
        () => null,
        (e: unknown) => e,
      );
      expect(failure, c.name).toMatchObject({ name: "ExtensionError", message: c.message, code: c.code });
      if (c.details) expect((failure as { details: string }).details).toBe(c.details);
    });
  }

  it("reads only the head of a 50 MiB error body", { timeout: 30000 }, async () => {
    openAi.respond = (_req, res) => {
      res.writeHead(500);
      pump(res, "E".repeat(65536), 50 * 1048576);
    };
    const { harness, call } = compatible(openAi);
    const failure = await harness.collectStream("translate", call).then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toMatchObject({
      message: "Network error",
      status: 500,
      retryable: true,
      details: `HTTP 500: ${"E".repeat(200)}`,
    });
  });
});
