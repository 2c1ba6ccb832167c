// Messages between the renderer and a sandbox worker, and the host RPC shapes a VM sends.
// Every message names its VM by `extensionId`, which is the instance id.

// ---------------------------------------------------------------------------------------------
// Permissions and host information

export const sandbox_permissions = [
  "network",
  "clipboard-read",
  "clipboard-write",
  "open-url",
  "audio",
  "local-process",
] as const;
export type SandboxPermission = (typeof sandbox_permissions)[number];

// What a VM learns about its host, as `ctx.host`.
export interface HostInfo {
  locale: string;
  platform: string;
  version: string;
}

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

// Byte payloads travel as typed arrays through postMessage; some answers use plain number lists.
export type WireBytes = Uint8Array | number[];

// ---------------------------------------------------------------------------------------------
// Failure wire format: a bounded JSON tree.

export const failure_max_bytes = 65536;
export const failure_max_nodes = 512;
export const failure_max_depth = 8;

export type FailureMarkerReason = "redacted" | "cycle" | "accessor" | "unsupported" | "truncated";

export interface FailureEntry {
  key: string;
  value: FailureNode;
}

export type FailureNode =
  | { kind: "undefined" }
  | { kind: "null" }
  | { kind: "boolean"; value: boolean }
  | { kind: "string"; value: string }
  | { kind: "bigint"; value: string }
  | { kind: "number"; value: number | "NaN" | "Infinity" | "-Infinity" }
  | { kind: "marker"; reason: FailureMarkerReason; valueType?: string }
  | { kind: "object"; tag?: string; entries: FailureEntry[] }
  | { kind: "array"; items: FailureNode[]; entries: FailureEntry[] }
  | { kind: "error"; name: string; message: string; entries: FailureEntry[]; cause?: FailureNode };

export type ExtensionFailureSnapshot = FailureNode;

export const failure_contract_codes = {
  oversized: "extension_failure_contract_oversized",
  mismatch: "extension_failure_contract_mismatch",
  serializer_failed: "extension_failure_serializer_failed",
} as const;

// ---------------------------------------------------------------------------------------------
// Renderer -> worker

export interface CreateVmMessage {
  messageType: "create-vm";
  extensionId: string;
  source: string;
  config: Record<string, unknown>;
  host: HostInfo;
  translations: Record<string, unknown>;
  permissions: unknown[];
  rpcSecret: string;
  persistent: boolean;
}

export interface CallMessage {
  messageType: "call";
  extensionId: string;
  id: string;
  method: string;
  params: Record<string, unknown>;
  streamResult?: boolean;
  diagnosticTrace?: boolean;
}

export interface CancelMessage {
  messageType: "cancel";
  extensionId: string;
  id: string;
}

export interface UpdateConfigMessage {
  messageType: "update-config";
  extensionId: string;
  config: Record<string, unknown>;
}

export interface DebugEvictVmMessage {
  messageType: "debug-evict-vm";
  extensionId: string;
  id: string;
}

export interface DestroyVmMessage {
  messageType: "destroy-vm";
  extensionId: string;
}

export interface GetMemoryMessage {
  messageType: "get-memory";
  extensionId: string;
  id: string;
}

export interface GetAllMemoryMessage {
  messageType: "get-all-memory";
  extensionId?: string;
  id: string;
}

export type RpcResponseMessage =
  | { messageType: "rpc-response"; extensionId: string; id: string; ok: true; value: unknown }
  | { messageType: "rpc-response"; extensionId: string; id: string; ok: false; failure: ExtensionFailureSnapshot };

export type WorkerInMessage =
  | CreateVmMessage
  | CallMessage
  | CancelMessage
  | UpdateConfigMessage
  | DebugEvictVmMessage
  | DestroyVmMessage
  | GetMemoryMessage
  | GetAllMemoryMessage
  | RpcResponseMessage;

// ---------------------------------------------------------------------------------------------
// Worker -> renderer

export interface ReadyMetadataPreference {
  deps: unknown[];
  refreshDeps?: unknown[];
  hasPreview?: boolean;
  hasWhen?: boolean;
}

export interface ReadyMetadata {
  service?: { preferences: Record<string, ReadyMetadataPreference> };
  capabilities?: { id: string; preferences: Record<string, ReadyMetadataPreference> }[];
}

// Cumulative milliseconds from the start of creation; total equals metadata.
export interface ReadyTiming {
  wasm: number;
  context: number;
  inject: number;
  eval: number;
  metadata: number;
  total: number;
}

export interface ReadyMessage {
  messageType: "ready";
  extensionId: string;
  metadata: ReadyMetadata;
  timing: ReadyTiming;
  bundleSize: number;
}

// A capability run's closing note for the user (`ctx.setCompletion`).
export interface CapabilityCompletion {
  message: string;
  level: "success" | "info" | "warning";
}

export type TranslationCompleteness = "incomplete" | "possibly-incomplete";

export interface CallResultMessage {
  messageType: "call-result";
  extensionId: string;
  id: string;
  result: unknown;
  completion?: CapabilityCompletion;
  translationCompleteness?: TranslationCompleteness;
}

export interface CallStreamSnapshotMessage {
  messageType: "call-stream-snapshot";
  extensionId: string;
  id: string;
  data: unknown;
}

export interface CallStreamDeltaMessage {
  messageType: "call-stream-delta";
  extensionId: string;
  id: string;
  data: unknown;
}

export interface CallStreamDoneMessage {
  messageType: "call-stream-done";
  extensionId: string;
  id: string;
  completion?: CapabilityCompletion;
  translationCompleteness?: TranslationCompleteness;
}

// Ids that are not call ids: creation failures, watchdog floods and engine faults.
export const init_call_id = "init";
export const microtask_flood_call_id = "microtask-flood";
export const engine_fault_call_id = "engine-fault";

export interface CallErrorMessage {
  messageType: "call-error";
  extensionId: string;
  id: string;
  failure: ExtensionFailureSnapshot;
}

export type TimingMilestone = "extension-run-start" | "upstream-request-start";

export interface CallTimingMilestoneMessage {
  messageType: "call-timing-milestone";
  extensionId: string;
  id: string;
  milestone: TimingMilestone;
  observedAtMs: number;
}

export interface RpcRequestMessage<M extends RpcMethod = RpcMethod> {
  messageType: "rpc-request";
  extensionId: string;
  id: string;
  invocationId?: string;
  method: M;
  params: RpcParams[M];
  secret: string;
}

export interface RpcCancelMessage {
  messageType: "rpc-cancel";
  extensionId: string;
  id: string;
  secret: string;
}

export interface EvictedMessage {
  messageType: "evicted";
  extensionId: string;
  reason?: "diagnostic";
  id?: string;
}

export type WorkerEvictionBlocker =
  | "vm-not-active"
  | "active-stream-call"
  | "timer"
  | "websocket"
  | "pending-promise"
  | "native-controller"
  | "native-blob";

export interface DiagnosticEvictionResultMessage {
  messageType: "diagnostic-eviction-result";
  extensionId: string;
  id: string;
  status: "skipped";
  blockers: WorkerEvictionBlocker[];
}

export interface MemoryReportMessage {
  messageType: "memory-report";
  extensionId: string;
  id: string;
  dump: string | null;
}

export interface AllMemoryReportMessage {
  messageType: "all-memory-report";
  extensionId: string;
  id: string;
  reports: { extensionId: string; dump: string | null }[];
}

export type LogLevel = "info" | "warn" | "error";

export interface LogMessage {
  messageType: "log";
  extensionId: string;
  level: LogLevel;
  args: unknown[];
}

// Accepted by the renderer; this worker never sends it.
export interface LatencyTraceMessage {
  messageType: "latency-trace";
  extensionId: string;
  invocationId: string;
  completionPresent?: boolean;
  observedAtMs: number;
  phase: string;
  trace: unknown;
}

export type WorkerOutMessage =
  | ReadyMessage
  | CallResultMessage
  | CallStreamSnapshotMessage
  | CallStreamDeltaMessage
  | CallStreamDoneMessage
  | CallErrorMessage
  | CallTimingMilestoneMessage
  | RpcRequestMessage
  | RpcCancelMessage
  | EvictedMessage
  | DiagnosticEvictionResultMessage
  | MemoryReportMessage
  | AllMemoryReportMessage
  | LogMessage
  | LatencyTraceMessage;

// ---------------------------------------------------------------------------------------------
// Host RPC: method -> parameters as the VM sends them.

export type FetchBody =
  | { bodyType: "empty" }
  | { bodyType: "text"; text: string }
  | { bodyType: "urlsearchparams"; text: string }
  | { bodyType: "json"; text: string }
  | { bodyType: "bytes"; bytes: WireBytes }
  // After the worker resolved the blob id: bytes replace blobId.
  | { bodyType: "blob"; bytes: WireBytes; type: string }
  | {
      bodyType: "formdata";
      fields: (
        | { fieldType: "text"; name: string; value: string }
        | { fieldType: "blob"; name: string; bytes: WireBytes; type: string; filename: string }
      )[];
    };

export interface FetchRequestDescriptor {
  url: string;
  method: string;
  headers: [string, string][];
  body: FetchBody;
}

export interface HttpRequestAnswer {
  status: number;
  statusText: string;
  headers: [string, string][];
  bodyStreamId?: string;
  finalUrl?: string;
}

export type HttpBodyReadAnswer = { done: true } | { done: false; value: WireBytes };

export interface StorageListOptions {
  limit?: number;
  cursor?: string;
  order?: "asc" | "desc";
  includeValues?: boolean;
}

export type LocalProcessScope = "invocation" | "instance";

export interface LocalProcessSpawnOptions {
  scope: LocalProcessScope;
  [key: string]: unknown;
}

export interface LocalProcessHandleParams {
  processId: string;
}

export interface RpcParams {
  "http.request": FetchRequestDescriptor;
  "http.body.read": { bodyStreamId: string };
  "http.body.cancel": { bodyStreamId: string };
  "storage.get": string;
  "storage.getMany": string[];
  "storage.set": [string, unknown, { ttl?: number }?];
  "storage.delete": string;
  "storage.list": [string?, StorageListOptions?];
  "storage.clear": null;
  "storage.getQuota": null;
  "files.stat": string;
  "files.realpath": string;
  "files.readFile": string;
  "files.readTextFile": string;
  "files.readDirectory": string;
  "files.writeFile": [string, WireBytes];
  "files.writeTextFile": [string, string];
  "files.createDirectory": string;
  "files.delete": [string, { recursive?: boolean; useTrash?: boolean }?];
  "files.rename": [string, string, { overwrite?: boolean }?];
  "files.copy": [string, string, { overwrite?: boolean }?];
  "db.query": { path: string; sql: string; params: unknown[]; readonly: boolean };
  "db.execute": { path: string; sql: string; params: unknown[] };
  "clipboard.read": null;
  "clipboard.write": { text: string };
  openURL: { url: string };
  "audio.play": { kind: string; payload: unknown };
  "audio.stream.open": { format: "pcm-s16le"; sampleRate: number; channels: 1 };
  "audio.stream.chunk": { bytes: WireBytes };
  "audio.stream.end": null;
  "audio.stream.abort": null;
  "platform.ttsVoices": null;
  "process.spawn": LocalProcessSpawnOptions;
  "process.write": LocalProcessHandleParams & { bytes: WireBytes };
  "process.closeStdin": LocalProcessHandleParams;
  "process.readStdout": LocalProcessHandleParams & { maxBytes?: number };
  "process.readStderr": LocalProcessHandleParams & { maxBytes?: number };
  "process.wait": LocalProcessHandleParams;
  "process.terminate": LocalProcessHandleParams;
}

export type RpcMethod = keyof RpcParams;

export interface RpcResults {
  "http.request": HttpRequestAnswer;
  "http.body.read": HttpBodyReadAnswer;
  "http.body.cancel": null;
  "storage.get": unknown;
  "storage.getMany": unknown[];
  "storage.set": null;
  "storage.delete": null;
  "storage.list": { keys: string[]; cursor?: string; entries?: { key: string; value: unknown }[] };
  "storage.clear": null;
  "storage.getQuota": { used: number; total: number };
  "files.stat": { type: number; ctime: number; mtime: number; size: number } | null;
  "files.realpath": string;
  "files.readFile": WireBytes;
  "files.readTextFile": string;
  "files.readDirectory": unknown;
  "files.writeFile": unknown;
  "files.writeTextFile": unknown;
  "files.createDirectory": unknown;
  "files.delete": unknown;
  "files.rename": unknown;
  "files.copy": unknown;
  "db.query": unknown[];
  "db.execute": { lastInsertId: number | null; rowsAffected: number };
  "clipboard.read": string;
  "clipboard.write": null;
  openURL: null;
  "audio.play": null;
  "audio.stream.open": null;
  "audio.stream.chunk": null;
  "audio.stream.end": null;
  "audio.stream.abort": null;
  "platform.ttsVoices": { voiceURI: string; name: string; lang: string; default: boolean }[];
  "process.spawn": { processId: string; [key: string]: unknown };
  "process.write": unknown;
  "process.closeStdin": unknown;
  "process.readStdout": WireBytes | null;
  "process.readStderr": WireBytes | null;
  "process.wait": unknown;
  "process.terminate": unknown;
}

// Methods whose RPCs carry the call id as `invocationId`.
export const invocation_scoped_rpc_methods: readonly RpcMethod[] = [
  "audio.stream.open",
  "audio.stream.chunk",
  "audio.stream.end",
  "audio.stream.abort",
  "process.spawn",
  "process.write",
  "process.closeStdin",
  "process.readStdout",
  "process.readStderr",
  "process.wait",
  "process.terminate",
];

// The permission each guarded method needs; methods absent here need none.
export const rpc_method_permissions: Partial<Record<RpcMethod, SandboxPermission>> = {
  "http.request": "network",
  "http.body.read": "network",
  "http.body.cancel": "network",
  "clipboard.read": "clipboard-read",
  "clipboard.write": "clipboard-write",
  openURL: "open-url",
  "audio.play": "audio",
  "audio.stream.open": "audio",
  "audio.stream.chunk": "audio",
  "audio.stream.end": "audio",
  "audio.stream.abort": "audio",
  "process.spawn": "local-process",
  "process.write": "local-process",
  "process.closeStdin": "local-process",
  "process.readStdout": "local-process",
  "process.readStderr": "local-process",
  "process.wait": "local-process",
  "process.terminate": "local-process",
};

// ---------------------------------------------------------------------------------------------
// The worker as the renderer sees it: a browser Worker or, in tests, a Node worker thread behind
// the same surface.

export interface SandboxWorkerHandle {
  post(message: WorkerInMessage): void;
  onMessage(handler: (message: WorkerOutMessage) => void): void;
  // A crashed worker (uncaught error, wasm trap, exit) reports once here.
  onError(handler: (message: string) => void): void;
  terminate(): void;
}

// The worker's side of the channel.
export interface SandboxWorkerPort {
  post(message: WorkerOutMessage): void;
  onMessage(handler: (message: WorkerInMessage) => void): void;
}

// The local-process handle parameter: the process id the host returned from spawn. The VM keeps
// handles private; only ids cross the boundary.
export const local_process_write_slice_bytes = 262144;
export const audio_stream_frame_bytes = 16384;

export const vm_memory_limit_bytes = 67108864;
// Host-side resources of one instance. Blob bytes share the VM's memory limit; each Blob record
// also costs its overhead, so that many empty Blobs cannot fill the host either.
export const max_pending_timers = 1024;
export const max_abort_controllers = 1024;
export const max_crypto_keys = 256;
export const blob_record_overhead_bytes = 64;
export const watchdog_limit_ms = 5000;
export const idle_sweep_interval_ms = 60000;
export const idle_eviction_ms = 600000;
