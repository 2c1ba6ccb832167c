// The process host methods over a stand-in for the native process commands
// (those commands are native code, built and tested with real children on
// that side): what each sends, and what a script sees when they fail.
import { describe, expect, it } from "vitest";
import { LocalProcessError, type HostRpcRequest } from "../../../src/extensions/host/hostRpcHandlers";
import { ProcessSession } from "../../../src/extensions/host/processSession";
import { createHostServices } from "../../../src/extensions/host_services/hostServices";
import { localProcessErrorOf } from "../../../src/extensions/host_services/processService";
import type { RpcMethod } from "../../../src/extensions/sandbox/protocol";
import { FakeNativeHttp, rpcRequest } from "./loopbackHttp";

const instanceId = "local-agent-translator#default";

function setUp() {
  const fake = new FakeNativeHttp();
  const sessionCalls: string[] = [];
  const session = new ProcessSession(
    async (command) => {
      sessionCalls.push(command);
      return null;
    },
    () => {},
    "session-1",
  );
  const lines: string[] = [];
  const services = createHostServices({
    native: fake.native,
    plugin: fake.plugin,
    processSession: session,
    log: (entry) => {
      if (entry.message) lines.push(entry.message);
    },
  });
  const call = (
    method: RpcMethod,
    params: unknown,
    invocation: HostRpcRequest["invocation"] | null = {
      callId: "call-1",
      extensionRuntimeId: "runtime-1",
      processContext: "runtime",
    },
  ) => {
    const request = rpcRequest(method, params as never, { instanceId, permissions: ["local-process"] });
    return services.handlers[method]!({
      ...request,
      invocationId: invocation ? invocation.callId : undefined,
      invocation: invocation ?? undefined,
    } as never);
  };
  return { fake, sessionCalls, call, lines };
}

describe("local process host methods", () => {
  it("register the session once and send each method with its owner", async () => {
    const { fake, sessionCalls, call, lines } = setUp();
    fake.commands.set("extensionProcessSpawn", () => ({ processId: "process_1" }));
    fake.commands.set("extensionProcessStdinWrite", () => null);
    fake.commands.set("extensionProcessReadStdout", () => [104, 105]);
    expect(await call("process.spawn", { command: "tool", args: ["-v"], scope: "invocation" })).toEqual({
      processId: "process_1",
    });
    await call("process.write", { processId: "process_1", bytes: new Uint8Array([1, 2]) });
    expect(await call("process.readStdout", { processId: "process_1", maxBytes: 5 })).toEqual([104, 105]);
    expect(sessionCalls).toEqual(["extensionProcessRegisterSession"]);
    const owner = {
      rendererSessionId: "session-1",
      extensionInstanceId: instanceId,
      extensionRuntimeId: "runtime-1",
      invocationId: "call-1",
    };
    expect(fake.callsNamed("extensionProcessSpawn")[0].args).toEqual({
      input: { command: "tool", args: ["-v"], scope: "invocation", ...owner },
    });
    expect(fake.callsNamed("extensionProcessStdinWrite")[0].args).toEqual({
      input: { processId: "process_1", bytes: [1, 2], ...owner },
    });
    expect(lines[0]).toMatch(
      /^\[extension-process-rpc\] event=operation operation=spawn outcome=success context=runtime invocation_id=call-1 elapsed_ms=\d+$/,
    );
  });

  it("refuse before any native call what the call may not do", async () => {
    const { fake, sessionCalls, call } = setUp();
    const cases: [unknown, HostRpcRequest["invocation"] | null, string, string][] = [
      [
        { command: "tool", scope: "forever" },
        undefined,
        "INVALID_OPTIONS",
        "Process scope must be invocation or instance.",
      ],
      [
        { command: "tool", scope: "instance" },
        { callId: "call-1", extensionRuntimeId: "runtime-1", processContext: "settings" },
        "SCOPE_NOT_ALLOWED",
        "Settings callbacks may only spawn invocation-scoped processes.",
      ],
      [
        { command: "tool", scope: "invocation" },
        null,
        "INVOCATION_CLOSED",
        "Local process RPC is missing its invocation owner.",
      ],
    ];
    for (const [params, invocation, code, message] of cases) {
      const failure = await call("process.spawn", params, invocation).catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(LocalProcessError);
      expect(failure).toMatchObject({ code, message });
    }
    expect(fake.callsNamed("extensionProcessSpawn")).toHaveLength(0);
    expect(sessionCalls).toEqual([]);
  });

  it("map the native error records to the codes a script sees", () => {
    const cases: [unknown, string, string][] = [
      [{ code: "invalid_options", message: "m" }, "INVALID_OPTIONS", "m"],
      [{ code: "command_not_found", message: "m" }, "COMMAND_NOT_FOUND", "m"],
      [{ code: "spawn_failed", message: "m" }, "SPAWN_FAILED", "m"],
      [{ code: "process_not_found", message: "m" }, "INVALID_HANDLE", "m"],
      [{ code: "owner_mismatch", message: "m" }, "CROSS_INSTANCE", "m"],
      [{ code: "session_inactive", message: "m" }, "INVOCATION_CLOSED", "m"],
      [{ code: "invocation_closed", message: "m" }, "INVOCATION_CLOSED", "m"],
      [{ code: "stdin_closed", message: "m" }, "PROCESS_CLOSED", "m"],
      [{ code: "io_failed", message: "m" }, "IO_FAILED", "m"],
      [{ code: "wait_failed", message: "m" }, "IO_FAILED", "m"],
      [{ code: "termination_failed", message: "m" }, "TERMINATION_FAILED", "m"],
      [{ code: "something_new", message: "m" }, "IO_FAILED", "m"],
      [{}, "IO_FAILED", "Local process operation failed."],
    ];
    for (const [native, code, message] of cases) {
      expect(localProcessErrorOf(native)).toMatchObject({ name: "LocalProcessError", code, message });
    }
  });
});
