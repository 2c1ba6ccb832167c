// The local-process host methods: each one names the call that owns it, is
// sent to its native extension_process_* command under the renderer's
// process session, and fails as a LocalProcessError with one of the codes a
// script can see.
import type { HostLog } from "../host/hostLog";
import { LocalProcessError, type HostRpcRequest } from "../host/hostRpcHandlers";
import type { ProcessSession } from "../host/processSession";
import type { RpcMethod } from "../sandbox/protocol";
import type { HostClock, NativeInvoke } from "./nativeBridge";

export type ProcessMethod = Extract<RpcMethod, `process.${string}`>;

const commandOf = {
  "process.spawn": "extensionProcessSpawn",
  "process.write": "extensionProcessStdinWrite",
  "process.closeStdin": "extensionProcessStdinClose",
  "process.readStdout": "extensionProcessReadStdout",
  "process.readStderr": "extensionProcessReadStderr",
  "process.wait": "extensionProcessWait",
  "process.terminate": "extensionProcessTerminate",
} as const satisfies Record<ProcessMethod, string>;

export const processMethods = Object.keys(commandOf) as ProcessMethod[];

const nativeCodes: Readonly<Record<string, string>> = {
  invalid_options: "INVALID_OPTIONS",
  command_not_found: "COMMAND_NOT_FOUND",
  spawn_failed: "SPAWN_FAILED",
  process_not_found: "INVALID_HANDLE",
  owner_mismatch: "CROSS_INSTANCE",
  session_inactive: "INVOCATION_CLOSED",
  invocation_closed: "INVOCATION_CLOSED",
  stdin_closed: "PROCESS_CLOSED",
  io_failed: "IO_FAILED",
  wait_failed: "IO_FAILED",
  termination_failed: "TERMINATION_FAILED",
};

// A native {code, message} record as the script sees it.
export function localProcessErrorOf(error: unknown): LocalProcessError {
  if (error instanceof LocalProcessError) return error;
  const record = (typeof error === "object" && error !== null ? error : {}) as { code?: unknown; message?: unknown };
  const code = typeof record.code === "string" ? (nativeCodes[record.code] ?? "IO_FAILED") : undefined;
  const message = typeof record.message === "string" ? record.message : undefined;
  if (code === undefined && message === undefined) {
    return new LocalProcessError(
      "IO_FAILED",
      typeof error === "string" && error ? error : "Local process operation failed.",
    );
  }
  return new LocalProcessError(code ?? "IO_FAILED", message || "Local process operation failed.");
}

function loggedId(id: string): string {
  return /^[A-Za-z0-9_-]{1,128}$/.test(id) ? id : "unknown";
}

function snakeCase(method: ProcessMethod): string {
  return method.slice("process.".length).replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);
}

function wireBytes(bytes: unknown): number[] {
  if (bytes instanceof Uint8Array) return Array.from(bytes);
  if (Array.isArray(bytes)) return bytes as number[];
  throw new LocalProcessError("INVALID_OPTIONS", "Process input must be a Uint8Array.");
}

export class ProcessService {
  constructor(
    private readonly native: NativeInvoke,
    private readonly session: ProcessSession,
    private readonly log: HostLog,
    private readonly clock: HostClock,
  ) {}

  async handle(method: ProcessMethod, rpc: HostRpcRequest): Promise<unknown> {
    const started = this.clock.now();
    const context = rpc.invocation?.processContext ?? "runtime";
    const invocationId = rpc.invocationId ?? "";
    try {
      const value = await this.run(method, rpc);
      if (method === "process.spawn" || method === "process.terminate")
        this.logOutcome(method, "success", context, invocationId, started);
      return value;
    } catch (error) {
      const failure = localProcessErrorOf(error);
      this.logOutcome(method, "failure", context, invocationId, started, failure.code);
      throw failure;
    }
  }

  private async run(method: ProcessMethod, rpc: HostRpcRequest): Promise<unknown> {
    if (!rpc.invocationId) {
      throw new LocalProcessError("INVOCATION_CLOSED", "Local process RPC is missing its invocation owner.");
    }
    const owner = rpc.invocation;
    if (!owner || !owner.extensionRuntimeId) {
      throw new LocalProcessError("INVOCATION_CLOSED", "The owning extension invocation is closed.");
    }
    const params = { ...((rpc.params ?? {}) as Record<string, unknown>) };
    if (method === "process.spawn") {
      if (params.scope !== "invocation" && params.scope !== "instance") {
        throw new LocalProcessError("INVALID_OPTIONS", "Process scope must be invocation or instance.");
      }
      if (owner.processContext === "settings" && params.scope === "instance") {
        throw new LocalProcessError(
          "SCOPE_NOT_ALLOWED",
          "Settings callbacks may only spawn invocation-scoped processes.",
        );
      }
    }
    if (method === "process.write") params.bytes = wireBytes(params.bytes);
    await this.session.ensureRegistered();
    const input = {
      ...params,
      rendererSessionId: this.session.rendererSessionId,
      extensionInstanceId: rpc.instanceId,
      extensionRuntimeId: owner.extensionRuntimeId,
      invocationId: rpc.invocationId,
    };
    return this.native(commandOf[method], { input });
  }

  private logOutcome(
    method: ProcessMethod,
    outcome: "success" | "failure",
    context: string,
    invocationId: string,
    started: number,
    code?: string,
  ): void {
    const elapsed = Math.max(0, Math.floor(this.clock.now() - started));
    const line =
      `[extension-process-rpc] event=operation operation=${snakeCase(method)} outcome=${outcome} ` +
      `context=${context} invocation_id=${loggedId(invocationId)} elapsed_ms=${elapsed}` +
      (code ? ` error_code=${code}` : "");
    this.log({ kind: "step", message: line });
  }
}
