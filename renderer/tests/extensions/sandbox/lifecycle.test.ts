import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { errorMessage, TestSandbox } from "./sandboxHarness";

const trivial = `defineExtension({ id: "echo", version: "1.0.0" }, {
  capabilities: { echo: (ctx) => ({ text: ctx.input.text, cfg: ctx.config }) },
  service: {
    preferences: {
      model: { options: () => ["a"], deps: ["key"] },
      voice: { preview: (v) => v },
      legacy: { when: () => false },
    },
  },
});`;

let sandbox: TestSandbox;
beforeAll(async () => {
  sandbox = await TestSandbox.start();
}, 60000);
afterAll(async () => {
  await sandbox.stop();
});

describe("VM creation", () => {
  it("answers ready with metadata, cumulative timings and the bundle size", async () => {
    const ready = await sandbox.create("ext:a#1", trivial);
    expect(ready.messageType).toBe("ready");
    expect(ready.metadata).toEqual({
      service: {
        preferences: {
          model: { deps: ["key"] },
          voice: { deps: [], hasPreview: true },
          legacy: { deps: [], hasWhen: true },
        },
      },
    });
    expect(ready.bundleSize).toBe(new TextEncoder().encode(trivial).length);
    const timing = ready.timing as Record<string, number>;
    expect(timing.total).toBe(timing.metadata);
    const result = await sandbox.call("ext:a#1", "capability.run", {
      capabilityId: "echo",
      input: { type: "text", text: "hi" },
    });
    expect(result.messageType).toBe("call-result");
    expect(result.result).toEqual({ text: "hi", cfg: {} });
  });

  it.each([
    ["no call", "const x = 1;"],
    ["one argument", "defineExtension({ id: 'x' });"],
  ])("refuses a script that makes %s to defineExtension", async (_name, source) => {
    const answer = await sandbox.create(`ext:nodef-${_name}#1`, source);
    expect(answer.messageType).toBe("call-error");
    expect(errorMessage(answer)).toBe(
      "Error: defineExtension(manifest, handlers) was not called — expected two arguments",
    );
  });

  it("contains a script that throws at load and keeps other VMs answering", async () => {
    await sandbox.create("ext:ok#1", trivial);
    const answer = await sandbox.create("ext:throws#1", "throw new TypeError('boom at load');");
    expect(errorMessage(answer)).toBe("TypeError: boom at load");
    const gone = await sandbox.call("ext:throws#1", "onload");
    expect(errorMessage(gone)).toBe("Error: Extension ext:throws#1 is not active");
    const fine = await sandbox.call("ext:ok#1", "capability.run", { capabilityId: "echo", input: { text: "x" } });
    expect(fine.result).toEqual({ text: "x", cfg: {} });
  });
});

describe("engine loading", () => {
  it("answers a failed engine load with init and loads again on the next creation", async () => {
    const failing = await TestSandbox.start({ engineFailures: 1 });
    try {
      const first = await failing.create("ext:e#1", trivial);
      expect(first).toMatchObject({ messageType: "call-error", id: "init" });
      expect(errorMessage(first)).toBe("Error: failed to fetch emscripten-module.wasm");
      expect((await failing.create("ext:e#1", trivial)).messageType).toBe("ready");
    } finally {
      await failing.stop();
    }
  });
});

describe("malformed results", () => {
  const source = `defineExtension({ id: "bad" }, { capabilities: {
    cycle: () => { const v = {}; v.v = v; return v; },
    bigint: async () => ({ n: 10n }),
    streamed: async function* () { yield 1n; },
    ok: () => "ok",
  } });`;
  it.each([
    ["cycle", false],
    ["bigint", false],
    ["streamed", true],
  ])("%s fails its call and the VM keeps answering", async (capabilityId, streamed) => {
    await sandbox.create("ext:bad#1", source);
    const answer = await sandbox.call("ext:bad#1", "capability.run", { capabilityId }, streamed);
    expect(answer.messageType).toBe("call-error");
    expect(errorMessage(answer)).toMatch(
      /^(ExtensionContractError: Extension result could not be copied out of the sandbox|TypeError): /,
    );
    expect((await sandbox.call("ext:bad#1", "capability.run", { capabilityId: "ok" })).result).toBe("ok");
  });
});

describe("VM destruction", () => {
  it("frees a VM that used blobs, timers, controllers and streams, and runs onunload", async () => {
    const source = `defineExtension({ id: "used" }, {
      onunload: () => console.log("unloading"),
      capabilities: {
        use: async () => { const b = new Blob(["x"]); new AbortController(); setTimeout(() => {}, 5); return [await new Response("hi").text(), await b.text()]; },
        gen: async function* () { yield 1; },
      },
    });`;
    const from = sandbox.log.length;
    for (let round = 0; round < 3; round++) {
      await sandbox.create("ext:used#1", source);
      expect((await sandbox.call("ext:used#1", "capability.run", { capabilityId: "use" })).result).toEqual(["hi", "x"]);
      await sandbox.call("ext:used#1", "capability.run", { capabilityId: "gen" }, true);
      sandbox.post({ messageType: "destroy-vm", extensionId: "ext:used#1" });
    }
    await sandbox.create("ext:after#1", trivial);
    const logs = sandbox.log
      .slice(from)
      .filter((m) => m.messageType === "log")
      .map((m) => m.args);
    expect(logs).toEqual([["unloading"], ["unloading"], ["unloading"]]);
  });
});
