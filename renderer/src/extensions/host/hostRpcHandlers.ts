// The table of host capability handlers the sandbox's RPCs reach. The
// services behind them are plugged in by their own modules; a method whose
// service is not in the table answers a capability error, never a result.
import type { RpcMethod, RpcParams } from "../sandbox/protocol";

export type ProcessContext = "runtime" | "settings";

// The pending call an RPC belongs to, when it carried a call id that is still running.
export interface RpcInvocation {
  callId: string;
  extensionRuntimeId: string;
  processContext: ProcessContext;
}

export interface HostRpcRequest<M extends RpcMethod = RpcMethod> {
  instanceId: string;
  rpcId: string;
  method: M;
  params: RpcParams[M];
  invocationId?: string;
  invocation?: RpcInvocation;
  permissions: readonly string[];
  // Aborted by `rpc-cancel` and by the instance's clean-up.
  signal: AbortSignal;
}

export type HostRpcHandler<M extends RpcMethod = RpcMethod> = (request: HostRpcRequest<M>) => Promise<unknown>;

export type HostRpcHandlerTable = { [M in RpcMethod]?: HostRpcHandler<M> };

// Hooks of the host services that hold per-instance or per-call resources.
export interface HostServiceHooks {
  // A call ended: its audio stream is aborted.
  onCallEnded?(instanceId: string, callId: string): void;
  // The VM went away: response bodies, SQL connections and the like are released.
  onInstanceReleased?(instanceId: string): void;
  // Only the SQL connections close on a worker-side eviction.
  onInstanceEvicted?(instanceId: string): void;
  // A response body of the instance is still unread.
  holdsUnreadBody?(instanceId: string): boolean;
}

const methods: { [M in RpcMethod]: true } = {
  "http.request": true,
  "http.body.read": true,
  "http.body.cancel": true,
  "storage.get": true,
  "storage.getMany": true,
  "storage.set": true,
  "storage.delete": true,
  "storage.list": true,
  "storage.clear": true,
  "storage.getQuota": true,
  "files.stat": true,
  "files.realpath": true,
  "files.readFile": true,
  "files.readTextFile": true,
  "files.readDirectory": true,
  "files.writeFile": true,
  "files.writeTextFile": true,
  "files.createDirectory": true,
  "files.delete": true,
  "files.rename": true,
  "files.copy": true,
  "db.query": true,
  "db.execute": true,
  "clipboard.read": true,
  "clipboard.write": true,
  openURL: true,
  "audio.play": true,
  "audio.stream.open": true,
  "audio.stream.chunk": true,
  "audio.stream.end": true,
  "audio.stream.abort": true,
  "platform.ttsVoices": true,
  "process.spawn": true,
  "process.write": true,
  "process.closeStdin": true,
  "process.readStdout": true,
  "process.readStderr": true,
  "process.wait": true,
  "process.terminate": true,
};

export const hostRpcMethods = Object.keys(methods) as RpcMethod[];

export function isHostRpcMethod(method: unknown): method is RpcMethod {
  return typeof method === "string" && Object.prototype.hasOwnProperty.call(methods, method);
}

export function isProcessMethod(method: string): boolean {
  return method.startsWith("process.");
}

export const hostCapabilityUnavailableCode = "HOST_CAPABILITY_UNAVAILABLE";

export class HostCapabilityUnavailableError extends Error {
  override name = "HostCapabilityUnavailableError";
  readonly code = hostCapabilityUnavailableCode;
  constructor(readonly method: string) {
    super(`Host capability ${method} is not available in this build.`);
  }
}

// Local-process failures reach the script as this record and one of its codes.
export class LocalProcessError extends Error {
  override name = "LocalProcessError";
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}
