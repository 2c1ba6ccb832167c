import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { errorMessage, TestSandbox } from "./sandboxHarness";

let sandbox: TestSandbox;
beforeAll(async () => {
  sandbox = await TestSandbox.start();
}, 60000);
afterAll(async () => {
  await sandbox.stop();
});

const busy = `defineExtension({ id: "busy" }, { capabilities: {
  until: (ctx) => { const t0 = performance.now(); console.log("started"); while (performance.now() - t0 < ctx.params.ms) {} return "done"; },
  forever: () => { console.log("started"); for (;;) {} },
  caught: () => { console.log("started"); try { for (;;) {} } catch (e) { return "escaped"; } },
  flood: () => { let n = 0; const f = () => { if (++n === 1000) console.log("flooding"); return Promise.resolve().then(f); }; f(); return new Promise(() => {}); },
  ok: () => "still here",
  big: () => { const bytes = new Uint8Array(80 * 1024 * 1024); return bytes.length; },
  small: () => { const bytes = new Uint8Array(8 * 1024 * 1024); return bytes.length; },
} });`;

async function started(id: string, text: string, from: number) {
  await sandbox.waitFor((m) => m.messageType === "log" && m.extensionId === id && (m.args as unknown[])[0] === text, from);
}

describe("watchdog", () => {
  it("lets a handler run 4999 ms", async () => {
    await sandbox.create("ext:w1#1", busy);
    const from = sandbox.log.length;
    const base = sandbox.nowMs;
    const id = sandbox.nextCallId();
    sandbox.post({ messageType: "call", extensionId: "ext:w1#1", id, method: "capability.run", params: { capabilityId: "until", params: { ms: 4999 } } });
    await started("ext:w1#1", "started", from);
    sandbox.setClock(base + 4999);
    const answer = await sandbox.waitForId("ext:w1#1", id, ["call-result", "call-error"], from);
    expect(answer.messageType).toBe("call-result");
    expect(answer.result).toBe("done");
  });

  it.each(["forever", "caught"])("stops the %s loop at 5000 ms, tears the VM down and tells the renderer", async (capabilityId) => {
    const instance = `ext:w-${capabilityId}#1`;
    await sandbox.create(instance, busy);
    const from = sandbox.log.length;
    const base = sandbox.nowMs;
    const id = sandbox.nextCallId();
    sandbox.post({ messageType: "call", extensionId: instance, id, method: "capability.run", params: { capabilityId } });
    await started(instance, "started", from);
    sandbox.setClock(base + 5000);
    const failed = await sandbox.waitForId(instance, id, ["call-result", "call-error"], from);
    expect(errorMessage(failed)).toBe(`SandboxWatchdogTimeoutError: Extension ${instance} exceeded sandbox execution timeout`);
    const flood = await sandbox.waitForId(instance, "microtask-flood", ["call-error"], from);
    expect(errorMessage(flood)).toContain("exceeded sandbox execution timeout");
    const after = await sandbox.call(instance, "capability.run", { capabilityId: "ok" });
    expect(errorMessage(after)).toBe(`Error: Extension ${instance} is not active`);
    await sandbox.create(instance, busy);
    const fresh = await sandbox.call(instance, "capability.run", { capabilityId: "ok" });
    expect(fresh.result).toBe("still here");
  });

  it("sends a promise chain that keeps the job queue busy down the flood path, and only that VM", async () => {
    await sandbox.create("ext:f#1", busy);
    await sandbox.create("ext:f#2", busy);
    const from = sandbox.log.length;
    const base = sandbox.nowMs;
    const id = sandbox.nextCallId();
    sandbox.post({ messageType: "call", extensionId: "ext:f#1", id, method: "capability.run", params: { capabilityId: "flood" } });
    await started("ext:f#1", "flooding", from);
    sandbox.setClock(base + 5000);
    const flood = await sandbox.waitForId("ext:f#1", "microtask-flood", ["call-error"], from);
    expect(errorMessage(flood)).toBe("SandboxWatchdogTimeoutError: Extension ext:f#1 exceeded sandbox async execution timeout");
    const call_failed = await sandbox.waitForId("ext:f#1", id, ["call-error"], from);
    expect(errorMessage(call_failed)).toContain("SandboxWatchdogTimeoutError");
    const other = await sandbox.call("ext:f#2", "capability.run", { capabilityId: "ok" });
    expect(other.result).toBe("still here");
  });
});

describe("memory limit", () => {
  it("refuses an allocation past 64 MiB and keeps the VM", async () => {
    await sandbox.create("ext:m#1", busy);
    const refused = await sandbox.call("ext:m#1", "capability.run", { capabilityId: "big" });
    expect(refused.messageType).toBe("call-error");
    expect(errorMessage(refused)).toMatch(/out of memory/i);
    const small = await sandbox.call("ext:m#1", "capability.run", { capabilityId: "small" });
    expect(small.result).toBe(8 * 1024 * 1024);
  });
});

describe("stack limit", () => {
  it.each([
    ["deep recursion", "const f = (n) => f(n + 1) + 1; return f(0);"],
    ["deeply nested JSON", "let o = {}; for (let i = 0; i < 100000; i++) o = { o }; return JSON.stringify(o).length;"],
    ["deeply nested parse", "return JSON.parse('['.repeat(100000)).length;"],
  ])("answers %s with the engine's stack overflow and keeps the VM", async (_name, body) => {
    const source = `defineExtension({ id: "deep" }, { capabilities: { deep: () => { ${body} }, ok: () => "ok" } });`;
    await sandbox.create("ext:deep#1", source);
    const failed = await sandbox.call("ext:deep#1", "capability.run", { capabilityId: "deep" });
    expect(errorMessage(failed)).toMatch(/^(Internal|Syntax)Error: stack overflow$/);
    expect((await sandbox.call("ext:deep#1", "capability.run", { capabilityId: "ok" })).result).toBe("ok");
  }, 30000);
});

describe("idle eviction", () => {
  const idle = (persistent: boolean) => ({ persistent });
  it("evicts a VM idle for 600000 ms unless it is persistent or has a pending timer", async () => {
    const source = `defineExtension({ id: "idle" }, { capabilities: { arm: () => { setTimeout(() => {}, 10_000_000); return 1; }, ok: () => 2 } });`;
    await sandbox.create("ext:idle#preview", source, idle(false));
    await sandbox.create("ext:idle#kept", source, idle(true));
    await sandbox.create("ext:idle#timer", source, idle(false));
    await sandbox.call("ext:idle#timer", "capability.run", { capabilityId: "arm" });
    const from = sandbox.log.length;
    await sandbox.advance(599_999);
    expect(sandbox.log.slice(from).some((m) => m.messageType === "evicted")).toBe(false);
    await sandbox.advance(60_000);
    const evicted = sandbox.log.slice(from).filter((m) => m.messageType === "evicted").map((m) => m.extensionId);
    expect(evicted).toEqual(["ext:idle#preview"]);
    const line = sandbox.log.slice(from).find((m) => m.messageType === "log" && m.extensionId === "ext:idle#preview");
    expect(line?.args).toEqual(["[sandbox] VM ext:idle#preview evicted (idle >10min)"]);
    expect((await sandbox.call("ext:idle#kept", "capability.run", { capabilityId: "ok" })).result).toBe(2);
  });
});

describe("containment", () => {
  it("a VM that floods log messages does not stop the others", async () => {
    const noisy = `defineExtension({ id: "noisy" }, { capabilities: { spam: () => { for (let i = 0; i < 10000; i++) console.log("spam", i); return "spammed"; } } });`;
    await sandbox.create("ext:noisy#1", noisy);
    await sandbox.create("ext:quiet#1", busy);
    const spam = sandbox.call("ext:noisy#1", "capability.run", { capabilityId: "spam" });
    const quiet = sandbox.call("ext:quiet#1", "capability.run", { capabilityId: "ok" });
    expect((await spam).result).toBe("spammed");
    expect((await quiet).result).toBe("still here");
  }, 30000);
});
