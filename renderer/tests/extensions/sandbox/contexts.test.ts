// What a handler's ctx holds: resolved placeholders, previous version, settings-time process
// scope, and the audio-stream player's framing.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { TestSandbox, type Out } from "./sandboxHarness";

let sandbox: TestSandbox;
beforeAll(async () => {
  sandbox = await TestSandbox.start();
}, 60000);
afterAll(async () => {
  await sandbox.stop();
});

const source = `defineExtension({
  id: "ctx", version: "3.0.0",
  service: { preferences: { prompt: { dynamicPlaceholders: true }, prose: { dynamicPlaceholders: true, control: { widget: "textarea" } }, plain: {} } },
  capabilities: [{ id: "search", preferences: { urlTemplate: { dynamicPlaceholders: true } } }],
}, {
  onload: (ctx) => { globalThis.seen = ctx.previousVersion; },
  capabilities: {
    search: (ctx) => ({ config: ctx.config, capability: ctx.capability, seen: globalThis.seen, input: ctx.input }),
    speak: async (ctx) => {
      async function* chunks() { yield new Uint8Array(40000); yield new Uint8Array(2); }
      await ctx.audio.play("audio-stream", { format: "pcm-s16le", channels: 1, sampleRate: 24000, chunks: chunks() });
      return "played";
    },
    badSpeak: (ctx) => ctx.audio.play("audio-stream", { format: "pcm-f32", channels: 2, sampleRate: 1, chunks: [] }).catch((e) => e.message),
  },
  service: { preferences: { plain: { validate: (value, config, ctx) => ctx.localProcess.spawn({ scope: "instance", command: "x" }).then(() => "spawned", (e) => [e.name, e.code, e.message]) } } },
});`;

describe("call contexts", () => {
  it("resolves dynamic placeholders of the service and the capability before the call, a prose setting's languages by name", async () => {
    await sandbox.create("ext:ctx#1", source, {
      config: { prompt: "Into {target-language}", prose: "Into {target-language}", plain: "{text}" },
    });
    await sandbox.call("ext:ctx#1", "onload", { previousVersion: "2.0.0" });
    const answer = await sandbox.call("ext:ctx#1", "capability.run", {
      capabilityId: "search",
      capability: { id: "search", config: { urlTemplate: "https://s.test/?q={text | trim | percent-encode}" } },
      input: { type: "text", text: "  a&b  " },
      dynamicPlaceholderContext: { targetLanguage: "de" },
    });
    expect(answer.result).toEqual({
      config: { prompt: "Into de", prose: "Into German", plain: "{text}" },
      capability: { id: "search", config: { urlTemplate: "https://s.test/?q=a%26b" } },
      seen: "2.0.0",
      input: { type: "text", text: "  a&b  " },
    });
  });

  it("a placeholder that cannot resolve fails the call with its error", async () => {
    await sandbox.create("ext:ctx#2", source, { config: { prompt: "Into {target-language}" } });
    const answer = await sandbox.call("ext:ctx#2", "capability.run", {
      capabilityId: "search",
      input: { type: "text", text: "x" },
    });
    expect(answer.messageType).toBe("call-error");
    expect(answer.failure).toMatchObject({
      kind: "error",
      message: "Dynamic placeholder variable target-language is unavailable",
    });
  });

  it("settings without placeholders reach each call as a fresh copy; a stray brace still fails", async () => {
    const mutating = `defineExtension({ id: "copy", version: "1.0.0", service: { preferences: { prompt: { dynamicPlaceholders: true } } } }, {
      capabilities: { run: (ctx) => { const seen = JSON.stringify(ctx.config); ctx.config.prompt = "changed"; ctx.config.list.push(9); return seen; } },
    });`;
    const cases = [
      {
        config: { prompt: "Plain words", list: [1, { deep: "x" }] },
        answers: ['{"prompt":"Plain words","list":[1,{"deep":"x"}]}'],
      },
      { config: { prompt: "Ends with }", list: [] }, failure: "Unexpected dynamic placeholder closing brace" },
      // Only settings marked for placeholders are resolved.
      { config: { prompt: "{text}!", list: ["{text}"] }, answers: ['{"prompt":"x!","list":["{text}"]}'] },
    ];
    for (const [index, { config, answers, failure }] of cases.entries()) {
      const id = `ext:copy#${index}`;
      await sandbox.create(id, mutating, { config });
      for (let run = 0; run < 2; run += 1) {
        const answer = await sandbox.call(id, "capability.run", {
          capabilityId: "run",
          input: { type: "text", text: "x" },
        });
        if (failure) expect(answer.failure, id).toMatchObject({ message: failure });
        else expect(answer.result, id).toBe(answers![0]);
      }
    }
  });

  it("a settings callback may not spawn an instance-scoped process, before any RPC", async () => {
    await sandbox.create("ext:ctx#3", source, { permissions: ["local-process"] });
    const from = sandbox.log.length;
    const answer = await sandbox.call("ext:ctx#3", "fields.validate", { fieldKey: "plain", value: "v" });
    expect(answer.result).toEqual([
      "LocalProcessError",
      "SCOPE_NOT_ALLOWED",
      "Settings callbacks may only spawn invocation-scoped processes.",
    ]);
    expect(sandbox.log.slice(from).some((m) => m.messageType === "rpc-request")).toBe(false);
  });

  it("plays an audio stream as open, 16384-byte frames, end", async () => {
    await sandbox.create("ext:ctx#4", source, { permissions: ["audio"] });
    const from = sandbox.log.length;
    const id = sandbox.nextCallId();
    sandbox.post({
      messageType: "call",
      extensionId: "ext:ctx#4",
      id,
      method: "capability.run",
      params: { capabilityId: "speak" },
    });
    const seen: string[] = [];
    let cursor = from;
    for (;;) {
      const next: Out = await sandbox.waitFor(
        (m) => m.messageType === "rpc-request" || ((m as { id?: string }).id === id && m.messageType === "call-result"),
        cursor,
      );
      cursor = sandbox.log.indexOf(next) + 1;
      if (next.messageType === "call-result") {
        expect(next.result).toBe("played");
        break;
      }
      expect(next.invocationId).toBe(id);
      const bytes = (next.params as { bytes?: Uint8Array } | null)?.bytes;
      seen.push(bytes ? `${next.method}:${bytes.length}` : String(next.method));
      sandbox.post({
        messageType: "rpc-response",
        extensionId: "ext:ctx#4",
        id: next.id as string,
        ok: true,
        value: null,
      });
    }
    expect(seen).toEqual([
      "audio.stream.open",
      "audio.stream.chunk:16384",
      "audio.stream.chunk:16384",
      "audio.stream.chunk:7232",
      "audio.stream.chunk:2",
      "audio.stream.end",
    ]);
  });

  it("refuses a stream that is not mono pcm-s16le", async () => {
    await sandbox.create("ext:ctx#5", source, { permissions: ["audio"] });
    expect((await sandbox.call("ext:ctx#5", "capability.run", { capabilityId: "badSpeak" })).result).toBe(
      "audio-stream requires mono pcm-s16le",
    );
  });
});
