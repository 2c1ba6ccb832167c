import { afterEach, describe, expect, it, vi } from "vitest";
import { hostFailureSnapshot, maxPresentedBytes, presentCallFailure } from "../../../src/extensions/host/callFailure";
import { formatBundleSize, readyTimingLine } from "../../../src/extensions/host/hostLog";
import {
  classifyCallFailure,
  failureLogFields,
  invocationTimedOutCode,
  markTimedOut,
} from "../../../src/extensions/host/outcomeRecords";
import { processHeartbeatIntervalMs, ProcessSession } from "../../../src/extensions/host/processSession";
import {
  MemoryVersionCheckpoints,
  StoredVersionCheckpoints,
  versionCheckpointsKey,
} from "../../../src/extensions/host/versionCheckpoints";
import { createHarness, nextLog, script, type Harness } from "./harness";
import { BodyReaders } from "../../../src/extensions/host_services/bodyReaders";

let harness: Harness | undefined;
afterEach(async () => {
  vi.useRealTimers();
  await harness?.close();
  harness = undefined;
});

describe("presented call failures", () => {
  it("derives message, details and carried fields from the snapshot", () => {
    const error = Object.assign(new Error("Quota reached"), {
      code: "QUOTA",
      status: 429,
      retryable: true,
      diagnosticId: "d-1",
      details: "try later",
      action: { type: "open-url", label: "Plans", target: "https://example.test/plans" },
      cause: new RangeError("inner"),
    });
    const presented = presentCallFailure(hostFailureSnapshot(error));
    expect(presented.name).toBe("Error");
    expect(presented.message).toBe("Quota reached");
    expect(presented.details).toBe("code: QUOTA\nstatus: 429\ntry later\ncause: RangeError: inner");
    expect([presented.code, presented.status, presented.retryable]).toEqual(["QUOTA", 429, true]);
    expect(presented.action).toEqual({ type: "open-url", label: "Plans", target: "https://example.test/plans" });

    const object = presentCallFailure(hostFailureSnapshot({ message: "plain object", reason: "x" }));
    expect([object.name, object.message, object.details]).toEqual([
      "ExtensionOperationError",
      "plain object",
      "reason: x",
    ]);
    expect(presentCallFailure(hostFailureSnapshot("just text")).message).toBe("just text");

    const broken = presentCallFailure({ kind: "error", name: "E" });
    expect([broken.name, broken.code, broken.message]).toEqual([
      "ExtensionFailureContractError",
      "extension_failure_contract_mismatch",
      "Expected a bounded serialized extension failure.",
    ]);
  });

  it("leaves out a cause that only repeats the message or a detail line", () => {
    const transport = new TypeError("Extension HTTP request failed: error sending request");
    const cases = [
      {
        name: "cause copied into details",
        error: Object.assign(new Error("Network error"), { details: transport.message, cause: transport }),
        details: transport.message,
      },
      {
        name: "cause copied into the message",
        error: Object.assign(new Error(`Failed: ${transport.message}`), { cause: transport }),
        details: undefined,
      },
      {
        name: "a cause of its own",
        error: Object.assign(new Error("Network error"), { details: "HTTP 502", cause: transport }),
        details: `HTTP 502\ncause: TypeError: ${transport.message}`,
      },
    ];
    for (const c of cases) {
      expect(presentCallFailure(hostFailureSnapshot(c.error)).details, c.name).toBe(c.details);
    }
  });

  it("keeps message and details within the byte cap and refuses an oversized snapshot", () => {
    const node = {
      kind: "error",
      name: "Error",
      message: "big",
      entries: Array.from({ length: 4 }, (_, index) => ({
        key: `k${index}`,
        value: { kind: "string", value: "é".repeat(8000) },
      })),
    };
    const presented = presentCallFailure(node);
    const size = new TextEncoder().encode(`${presented.message}\n${presented.details}`).length;
    expect(size).toBeGreaterThan(30000);
    expect(size).toBeLessThanOrEqual(maxPresentedBytes);
    const long = {
      ...node,
      entries: Array.from({ length: 9 }, (_, index) => ({
        key: `k${index}`,
        value: { kind: "string", value: "é".repeat(7000) },
      })),
    };
    const oversized = presentCallFailure(long);
    expect([oversized.name, oversized.code]).toEqual([
      "ExtensionFailureContractError",
      "extension_failure_contract_oversized",
    ]);
  });
});

describe("outcome classification", () => {
  it("tells cancelled, timed-out and failed calls apart", () => {
    const named = (name: string, message = "x", code?: string) => Object.assign(new Error(message), { name, code });
    const cases: Array<[unknown, boolean, string]> = [
      [named("Error", "anything"), true, "cancelled"],
      [named("AbortError", "The operation was aborted."), false, "cancelled"],
      [named("Error", "stop", "CAPABILITY_INVOCATION_CANCELLED"), false, "cancelled"],
      [named("Error", "Call timeout: run (30000ms)"), false, "timed_out"],
      [named("Error", "Stream maximum duration exceeded (600000ms)"), false, "timed_out"],
      [named("Error", "Stream inactivity TIMEOUT"), false, "timed_out"],
      [named("TypeError", "boom"), false, "failed"],
    ];
    for (const [error, aborted, outcome] of cases) expect(classifyCallFailure(error, aborted).outcome).toBe(outcome);
    const timedOut = new Error("Call timeout");
    markTimedOut(timedOut);
    expect((timedOut as Error & { diagnostics: { code: string } }).diagnostics.code).toBe(invocationTimedOutCode);
  });

  it("reads network refusals and HTTP statuses for the log", () => {
    expect(failureLogFields(new Error('Extension e#1 requires "network" permission to call http.request'))).toEqual({
      reason: "network-permission-missing",
    });
    expect(failureLogFields(Object.assign(new Error("blocked"), { kind: "NetworkPermissionBlocked" }))).toEqual({
      reason: "network-host-blocked",
    });
    expect(failureLogFields(new Error("extension is not allowed to connect host 10.0.0.1"))).toEqual({
      reason: "network-host-blocked",
    });
    expect(failureLogFields(Object.assign(new Error("x"), { statusCode: 503 }))).toEqual({ status: 503 });
    expect(failureLogFields(Object.assign(new Error("x"), { status: 1000 }))).toEqual({});
  });

  it("writes the ready timings as phase differences", () => {
    const line = readyTimingLine(
      "ext#1",
      { wasm: 10.4, context: 12, inject: 20, eval: 21, metadata: 23.6, total: 23.6 },
      1536,
    );
    expect(line).toBe("[sandbox] ext#1 VM: wasm=10ms ctx=2ms inject=8ms eval=1ms meta=3ms total=24ms bundle=1.5KB");
    expect([formatBundleSize(900), formatBundleSize(3 * 1024 * 1024), formatBundleSize(2.5 * 1024 ** 3)]).toEqual([
      "900B",
      "3.0MB",
      "2.50GB",
    ]);
  });
});

describe("process session and version checkpoints", () => {
  it("shares one registration, beats every 10000 ms and registers again after a failed beat", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    const calls: string[] = [];
    let beatFails = false;
    const failures: unknown[] = [];
    const session = new ProcessSession(
      async (command) => {
        calls.push(command);
        if (command === "extensionProcessHeartbeatSession" && beatFails) throw new Error("service gone");
        return null;
      },
      (error) => failures.push(error),
      "session-1",
    );
    await Promise.all([session.ensureRegistered(), session.ensureRegistered()]);
    expect(calls).toEqual(["extensionProcessRegisterSession"]);
    await vi.advanceTimersByTimeAsync(processHeartbeatIntervalMs * 2);
    expect(calls.filter((command) => command === "extensionProcessHeartbeatSession")).toHaveLength(2);
    beatFails = true;
    await vi.advanceTimersByTimeAsync(processHeartbeatIntervalMs);
    expect(session.isRegistered).toBe(false);
    expect(failures).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(processHeartbeatIntervalMs * 3);
    expect(calls.filter((command) => command === "extensionProcessHeartbeatSession")).toHaveLength(3);
    await session.ensureRegistered();
    expect(calls.filter((command) => command === "extensionProcessRegisterSession")).toHaveLength(2);
  });

  it("drops a checkpoint write from before the extension's removal", async () => {
    const store = new MemoryVersionCheckpoints();
    const before = await store.read("e");
    await store.remove("e");
    await store.write("e", "2.0.0", before.generation);
    expect((await store.read("e")).previousVersion).toBeNull();
    const now = await store.read("e");
    await store.write("e", "2.0.0", now.generation);
    expect(await store.read("e")).toEqual({ generation: 1, previousVersion: "2.0.0" });
  });
});

describe("stored version checkpoints", () => {
  it("writes only changed versions, in order, and drops a write queued before the removal", async () => {
    const values = new Map<string, unknown>([[versionCheckpointsKey, "not an object"]]);
    const sets: unknown[] = [];
    const store = new StoredVersionCheckpoints({
      get: async (key) => values.get(key),
      set: async (key, value) => {
        sets.push(structuredClone(value));
        values.set(key, value);
      },
    });
    expect(await store.read("a")).toEqual({ generation: 0, previousVersion: null });
    await store.write("a", "1.0.0", 0);
    await store.write("a", "1.0.0", 0);
    expect(sets).toEqual([{ a: "1.0.0" }]);
    const checkpoint = await store.read("b");
    const queued = store.write("b", "2.0.0", checkpoint.generation);
    const removal = store.remove("b");
    await Promise.all([queued, removal]);
    expect(values.get(versionCheckpointsKey)).toEqual({ a: "1.0.0" });
    expect(await store.read("b")).toEqual({ generation: 1, previousVersion: null });
  });
});

describe("memory and diagnostic eviction", { timeout: 30000 }, () => {
  it("reports memory, and null when the instance has no worker", async () => {
    harness = createHarness();
    const host = harness.instance("a", script({ echo: "(ctx) => ctx.input.text" }));
    await host.activate();
    expect(await host.getMemoryUsage()).toBe("1024");
    host.terminate();
    expect(await host.getMemoryUsage()).toBeNull();
  });

  it("skips the eviction while the host has blockers", async () => {
    harness = createHarness();
    const host = harness.instance("a", script({ echo: "(ctx) => ctx.input.text" }), { permissions: ["audio"] });
    expect(await host.evictIfIdleForDiagnostics()).toEqual({
      status: "skipped",
      blockers: ["host-not-active", "audio-permission", "worker-not-assigned"],
    });
    await host.activate();
    expect(await host.evictIfIdleForDiagnostics()).toEqual({ status: "skipped", blockers: ["audio-permission"] });
  });

  it("skips the eviction while a response body of the instance is unread", async () => {
    const bodies = new BodyReaders(() => {});
    harness = createHarness({ hooks: { holdsUnreadBody: (instanceId) => bodies.holdsBodyOf(instanceId) } });
    // The audio permission keeps the worker out of it: only the host's own blockers answer.
    const host = harness.instance("a", script({ echo: "(ctx) => ctx.input.text" }), { permissions: ["audio"] });
    await host.activate();
    let cancelled = 0;
    bodies.register(host.instanceId, {
      read: async () => null,
      cancel: async () => {
        cancelled += 1;
      },
    });
    bodies.register("extension:official/velquist.other#b", { read: async () => null, cancel: async () => {} });
    expect(await host.evictIfIdleForDiagnostics()).toEqual({
      status: "skipped",
      blockers: ["host-fetch-body", "audio-permission"],
    });
    bodies.releaseInstance(host.instanceId);
    expect(cancelled).toBe(1);
    // Another instance's unread body is not this one's.
    expect(await host.evictIfIdleForDiagnostics()).toEqual({ status: "skipped", blockers: ["audio-permission"] });
    bodies.releaseInstance("extension:official/velquist.other#b");
  });
});

describe("parsing again", { timeout: 30000 }, () => {
  it("destroys the live VM before creating the next one and refuses the old VM's answers", async () => {
    harness = createHarness();
    const host = harness.instance("a", script({ echo: "(ctx) => ctx.input.text", wait: "(ctx) => ctx.never()" }), {
      capabilities: [
        { id: "echo", output: "text" },
        { id: "wait", output: "text" },
      ],
    });
    await host.activate();
    const secret = harness.state.rpcSecrets.get(host.instanceId);
    const started = nextLog(host, "call-started");
    const pending = host.call("capability.run", { capabilityId: "wait" }).then(
      () => "answered",
      (error: Error) => error.message,
    );
    await started;
    await host.parse();
    expect(await pending).toBe(`Extension ${host.extensionId} is not active`);
    expect(harness.state.rpcSecrets.get(host.instanceId)).not.toBe(secret);
    await host.activate();
    const reports = await host.getAllMemoryUsage();
    expect(reports?.map((report) => report.extensionId)).toEqual([host.instanceId]);
    expect(await host.call("capability.run", { capabilityId: "echo", input: { type: "text", text: "x" } })).toEqual({
      value: "x",
    });
  });
});
