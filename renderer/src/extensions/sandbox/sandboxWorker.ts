// The sandbox worker: hosts QuickJS VMs, one per extension instance, and speaks the message
// protocol of protocol.ts with the renderer. One worker thread runs all its VMs one at a time.

import type { QuickJSContext, QuickJSHandle, QuickJSRuntime, QuickJSWASMModule } from "quickjs-emscripten-core";
import { placeholderValuesFrom, resolveDynamicPlaceholders } from "../model/dynamicPlaceholders";
import {
  acceptRpcFailure,
  acceptVmFailure,
  cleanFailureSnapshot,
  encodeFailureValue,
  failureOf,
  rebuildFailureValue,
} from "./failureCodec";
import {
  idle_eviction_ms,
  blob_record_overhead_bytes,
  idle_sweep_interval_ms,
  init_call_id,
  max_abort_controllers,
  max_crypto_keys,
  max_pending_timers,
  microtask_flood_call_id,
  sandbox_permissions,
  vm_memory_limit_bytes,
  watchdog_limit_ms,
  type CallMessage,
  type CreateVmMessage,
  type FailureNode,
  type LogLevel,
  type RpcMethod,
  type HostInfo,
  type SandboxPermission,
  type SandboxWorkerPort,
  type WorkerEvictionBlocker,
  type WorkerInMessage,
  type WorkerOutMessage,
} from "./protocol";
import polyfill_source from "./vmPolyfill.js?raw";
import { fromWire, toWire } from "./wire";

export interface SandboxClock {
  // Monotonic milliseconds: the watchdog, idle times and performance.now in the VMs.
  now(): number;
  // Wall-clock milliseconds with sub-millisecond precision, for timing milestones.
  wallNow(): number;
}

export interface SandboxTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface SandboxWebSocket {
  binaryType: string;
  send(data: string | ArrayBufferLike | Uint8Array): void;
  close(): void;
  addEventListener(type: string, listener: (event: unknown) => void): void;
}

export interface SandboxWorkerOptions {
  loadEngine: () => Promise<QuickJSWASMModule>;
  clock?: SandboxClock;
  timers?: SandboxTimers;
  webSocket?: new (url: string) => SandboxWebSocket;
  watchdogLimitMs?: number;
}

export interface SandboxWorker {
  // Stops the idle sweep and destroys every VM (benchmarks and tests).
  shutdown(): void;
}

interface WatchdogFrame {
  start: number;
  limit: number;
  marked: boolean;
}

interface VmRecord {
  extensionId: string;
  runtime: QuickJSRuntime;
  vm: QuickJSContext;
  internals: QuickJSHandle;
  handles: QuickJSHandle[];
  alive: boolean;
  lastActiveTime: number;
  config: Record<string, unknown>;
  hostInfo: HostInfo;
  permissions: SandboxPermission[];
  translations: Record<string, unknown>;
  rpcSecret: string;
  persistent: boolean;
  calls: Map<string, { streamed: boolean }>;
  pendingTimers: Map<number, { handle: unknown; repeat: boolean }>;
  pendingPromises: Map<string, "rpc" | "host">;
  activeWebSockets: Map<number, SandboxWebSocket>;
  nativeControllers: Map<number, AbortController>;
  nativeControllerInvocations: Map<number, string>;
  abortControllerIdCounter: number;
  nativeBlobs: Map<number, { bytes: Uint8Array; type: string }>;
  blobIdCounter: number;
  // Bytes of the live Blobs, records included.
  blobBytes: number;
  cryptoKeys: Map<string, CryptoKey>;
  cryptoKeyImports: number;
  webSocketIdCounter: number;
}

const default_clock: SandboxClock = {
  now: () => performance.now(),
  wallNow: () => performance.timeOrigin + performance.now(),
};

const default_timers: SandboxTimers = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

// The engine's own stack check must trip before the host's stack runs out inside the
// WebAssembly code (deeply nested JSON, for one), or the engine would be left half-unwound.
const vm_stack_limit_bytes = 262144;

const define_extension_missing = "defineExtension(manifest, handlers) was not called — expected two arguments";

// The error a script sees when one of its host-side resources is used up.
function quota_error(message: string): Error {
  const error = new Error(message);
  error.name = "QuotaExceededError";
  return error;
}

function error_text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function bytes_to_binary(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i < bytes.length; i += 32768) out += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return out;
}

function url_parts(url: URL): string {
  return JSON.stringify({
    href: url.href,
    origin: url.origin,
    protocol: url.protocol,
    username: url.username,
    password: url.password,
    host: url.host,
    hostname: url.hostname,
    port: url.port,
    pathname: url.pathname,
    search: url.search,
    hash: url.hash,
  });
}

function compression_format(format: string): CompressionFormat {
  if (format === "gzip") return "gzip";
  if (format === "deflate") return "deflate";
  return "deflate-raw";
}

async function transform_bytes(bytes: Uint8Array, stream: CompressionStream | DecompressionStream): Promise<Uint8Array> {
  const source = new Blob([bytes as BlobPart]).stream().pipeThrough(stream as unknown as ReadableWritablePair<Uint8Array, Uint8Array>);
  return new Uint8Array(await new Response(source).arrayBuffer());
}

function as_record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export function startSandboxWorker(port: SandboxWorkerPort, options: SandboxWorkerOptions): SandboxWorker {
  const clock = options.clock ?? default_clock;
  const timers = options.timers ?? default_timers;
  const limit_ms = options.watchdogLimitMs ?? watchdog_limit_ms;
  const vms = new Map<string, VmRecord>();
  const frames: WatchdogFrame[] = [];
  let engine: Promise<QuickJSWASMModule> | null = null;
  let timer_id_counter = 0;
  let queue: Promise<void> = Promise.resolve();
  let faulted = false;

  const post = (message: WorkerOutMessage) => port.post(message);
  const log = (extensionId: string, level: LogLevel, args: unknown[]) => post({ messageType: "log", extensionId, level, args });
  const log_event = (record: VmRecord, event: string, fields: Record<string, unknown>) =>
    log(record.extensionId, event.endsWith("failed") ? "error" : event.endsWith("degraded") ? "warn" : "info", [
      { event, kind: event.slice("extension.runtime.".length), extensionId: record.extensionId, ...fields },
    ]);

  function load_engine(): Promise<QuickJSWASMModule> {
    if (!engine) {
      engine = options.loadEngine().catch((error: unknown) => {
        engine = null;
        throw error;
      });
    }
    return engine;
  }

  // --- watchdog --------------------------------------------------------------------------------
  function interrupt(): boolean {
    const frame = frames[frames.length - 1];
    if (!frame) return false;
    if (frame.marked) return true;
    if (clock.now() - frame.start >= frame.limit) {
      frame.marked = true;
      return true;
    }
    return false;
  }

  function in_frame<T>(body: () => T): { value: T; timedOut: boolean } {
    const frame: WatchdogFrame = { start: clock.now(), limit: limit_ms, marked: false };
    frames.push(frame);
    try {
      const value = guest(body);
      return { value, timedOut: frame.marked };
    } finally {
      frames.pop();
    }
  }

  // Guest code that throws out of the engine as a host exception (the host's own stack ran
  // out inside the WebAssembly code, or the engine trapped) leaves the engine, which every VM
  // of this worker shares, in an unknown state: the worker stops taking messages and fails as
  // a whole, so that the renderer replaces it.
  function guest<T>(body: () => T): T {
    try {
      return body();
    } catch (error) {
      if (!faulted) {
        faulted = true;
        const text = `Sandbox engine fault: ${error_text(error)}`;
        log("__system", "error", [`[sandbox] ${text}`]);
        setTimeout(() => {
          throw new Error(text);
        }, 0);
      }
      throw error;
    }
  }

  // --- VM helpers ------------------------------------------------------------------------------
  function vm_buffers(record: VmRecord, buffers: Uint8Array[]): QuickJSHandle {
    const { vm } = record;
    const array = vm.newArray();
    buffers.forEach((bytes, index) => {
      const buffer = vm.newArrayBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
      vm.setProp(array, index, buffer);
      buffer.dispose();
    });
    return array;
  }

  function read_buffers(vm: QuickJSContext, handle: QuickJSHandle | undefined): Uint8Array[] {
    if (!handle || vm.typeof(handle) !== "object") return [];
    const length_handle = vm.getProp(handle, "length");
    const length = vm.getNumber(length_handle);
    length_handle.dispose();
    const out: Uint8Array[] = [];
    for (let i = 0; i < length; i++) {
      const item = vm.getProp(handle, i);
      const lifetime = vm.getArrayBuffer(item);
      out.push(lifetime.value.slice());
      lifetime.dispose();
      item.dispose();
    }
    return out;
  }

  // Calls one internals function inside a watchdog frame; answers the string result when any.
  function call_internal(record: VmRecord, name: string, args: (string | number | boolean | Uint8Array[] | null)[]) {
    const { vm } = record;
    const handles = args.map((arg) => {
      if (arg === null) return vm.null;
      if (typeof arg === "string") return vm.newString(arg);
      if (typeof arg === "number") return vm.newNumber(arg);
      if (typeof arg === "boolean") return arg ? vm.true : vm.false;
      return vm_buffers(record, arg);
    });
    const fn = vm.getProp(record.internals, name);
    try {
      const { value: result, timedOut } = in_frame(() => vm.callFunction(fn, record.internals, ...handles));
      let text: string | undefined;
      let error: unknown;
      if (result.error) {
        error = vm.dump(result.error);
        result.error.dispose();
      } else {
        if (vm.typeof(result.value) === "string") text = vm.getString(result.value);
        else if (vm.typeof(result.value) === "boolean") text = vm.dump(result.value) ? "true" : "false";
        result.value.dispose();
      }
      return { text, error, timedOut };
    } finally {
      fn.dispose();
      for (const handle of handles) if (handle !== vm.null && handle !== vm.true && handle !== vm.false) handle.dispose();
    }
  }

  // Runs every pending job inside one frame; false when the VM is gone afterwards.
  function drain(record: VmRecord): boolean {
    if (!record.alive) return false;
    const { timedOut } = in_frame(() => {
      for (;;) {
        const result = record.runtime.executePendingJobs(-1);
        if (result.error) {
          const frame = frames[frames.length - 1];
          if (frame?.marked) {
            result.error.dispose();
            return;
          }
          const dumped: unknown = record.vm.dump(result.error);
          result.error.dispose();
          log_event(record, "extension.runtime.degraded", { stage: "unhandled-promise", cause: error_text(as_record(dumped).message ?? dumped).slice(0, 8192) });
          continue;
        }
        return;
      }
    });
    if (timedOut) {
      flood(record, "async");
      return false;
    }
    return record.alive;
  }

  function timeout_failure(record: VmRecord, kind: "sync" | "async"): FailureNode {
    const text = kind === "sync" ? "exceeded sandbox execution timeout" : "exceeded sandbox async execution timeout";
    return failureOf("SandboxWatchdogTimeoutError", `Extension ${record.extensionId} ${text}`);
  }

  // The watchdog's tear-down: every running call fails, the renderer hears "microtask-flood",
  // and the VM goes without onunload, without a drain and with its streams only disposed.
  function flood(record: VmRecord, kind: "sync" | "async"): void {
    if (!record.alive) return;
    const failure = timeout_failure(record, kind);
    for (const id of record.calls.keys()) {
      post({ messageType: "call-error", extensionId: record.extensionId, id, failure: timeout_failure(record, "sync") });
    }
    record.calls.clear();
    post({ messageType: "call-error", extensionId: record.extensionId, id: microtask_flood_call_id, failure });
    destroy(record, { unload: false, drain: false, cancelStreams: false });
  }

  function destroy(record: VmRecord, how: { unload: boolean; drain: boolean; cancelStreams: boolean }): void {
    if (!record.alive) return;
    if (how.unload) call_internal(record, "unload", []);
    record.alive = false;
    if (how.drain || how.cancelStreams) call_internal(record, "release", [how.cancelStreams]);
    for (const timer of record.pendingTimers.values()) {
      if (timer.repeat) timers.clearInterval(timer.handle);
      else timers.clearTimeout(timer.handle);
    }
    record.pendingTimers.clear();
    record.pendingPromises.clear();
    for (const socket of record.activeWebSockets.values()) {
      try {
        socket.close();
      } catch {
        // Closing a failed socket is allowed to fail.
      }
    }
    record.activeWebSockets.clear();
    for (const controller of record.nativeControllers.values()) controller.abort();
    record.nativeControllers.clear();
    record.nativeControllerInvocations.clear();
    record.nativeBlobs.clear();
    record.blobBytes = 0;
    record.cryptoKeys.clear();
    record.calls.clear();
    if (how.drain) {
      in_frame(() => {
        const result = record.runtime.executePendingJobs(-1);
        result.error?.dispose();
      });
    }
    try {
      record.internals.dispose();
      for (const handle of record.handles) if (handle.alive) handle.dispose();
      record.vm.dispose();
      record.runtime.dispose();
    } catch (error) {
      log(record.extensionId, "warn", [`[sandbox] VM ${record.extensionId} was not freed cleanly: ${error_text(error)}`]);
    }
    if (vms.get(record.extensionId) === record) vms.delete(record.extensionId);
  }

  // --- host functions given to each VM ---------------------------------------------------------
  function install_host(record: VmRecord): QuickJSHandle {
    const { vm } = record;
    const host = vm.newObject();
    const str = (handle: QuickJSHandle | undefined) => (handle && vm.typeof(handle) === "string" ? vm.getString(handle) : "");
    const num = (handle: QuickJSHandle | undefined) => (handle && vm.typeof(handle) === "number" ? vm.getNumber(handle) : 0);
    const buffer_handle = (bytes: Uint8Array) => vm.newArrayBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
    const add = (name: string, body: (...args: QuickJSHandle[]) => QuickJSHandle | undefined | void) => {
      // A thrown host error reaches the script as an error of the same name and message.
      const fn = vm.newFunction(name, (...args) => body(...args) ?? undefined);
      vm.setProp(host, name, fn);
      fn.dispose();
    };
    const settle_later = (id: string, work: Promise<unknown>) => {
      record.pendingPromises.set(id, "host");
      work.then(
        (value) => settle(record, id, true, value),
        (error: unknown) => settle(record, id, false, cleanFailureSnapshot(encodeFailureValue(error))),
      );
    };

    add("instanceId", () => vm.newString(record.extensionId));
    add("translations", () => vm.newString(JSON.stringify(record.translations)));
    add("hostInfo", () => vm.newString(JSON.stringify(record.hostInfo)));
    add("config", () => vm.newString(JSON.stringify(record.config)));
    add("permissions", () => vm.newString(JSON.stringify(record.permissions)));
    add("now", () => vm.newNumber(clock.now()));
    add("log", (level, json) => {
      const text = str(level);
      const args = fromWire(str(json) || "[]", []) as unknown[];
      log(record.extensionId, text === "warn" || text === "error" ? text : "info", Array.isArray(args) ? args : [args]);
    });
    add("emit", (kind, call_id, json, buffers) => emit(record, str(kind), str(call_id), str(json), read_buffers(vm, buffers)));
    add("milestone", (call_id, name) => {
      const milestone = str(name);
      if (milestone !== "extension-run-start" && milestone !== "upstream-request-start") return;
      post({ messageType: "call-timing-milestone", extensionId: record.extensionId, id: str(call_id), milestone, observedAtMs: clock.wallNow() });
    });
    add("rpc", (method, json, buffers, invocation) => {
      const name = str(method) as RpcMethod;
      let params = fromWire(str(json), read_buffers(vm, buffers));
      if (name === "http.request") params = resolve_fetch_blobs(record, params);
      const id = crypto.randomUUID();
      record.pendingPromises.set(id, "rpc");
      const invocation_id = str(invocation);
      post({
        messageType: "rpc-request",
        extensionId: record.extensionId,
        id,
        ...(invocation_id ? { invocationId: invocation_id } : {}),
        method: name,
        params: params as never,
        secret: record.rpcSecret,
      });
      return vm.newString(id);
    });
    add("rpcCancel", (id) => post({ messageType: "rpc-cancel", extensionId: record.extensionId, id: str(id), secret: record.rpcSecret }));
    add("async", (op, json, buffers) => {
      const id = crypto.randomUUID();
      settle_later(id, host_async(record, str(op), as_record(fromWire(str(json), read_buffers(vm, buffers)))));
      return vm.newString(id);
    });
    add("timerSet", (delay, repeat) => {
      if (record.pendingTimers.size >= max_pending_timers) {
        throw quota_error(`Extension ${record.extensionId} cannot keep more than ${max_pending_timers} pending timers`);
      }
      const id = ++timer_id_counter;
      const repeating = vm.typeof(repeat) === "boolean" && vm.dump(repeat) === true;
      const fire = () => fire_timer(record, id);
      const handle = repeating ? timers.setInterval(fire, num(delay)) : timers.setTimeout(fire, num(delay));
      record.pendingTimers.set(id, { handle, repeat: repeating });
      return vm.newNumber(id);
    });
    add("timerClear", (id) => {
      const timer = record.pendingTimers.get(num(id));
      if (!timer) return;
      if (timer.repeat) timers.clearInterval(timer.handle);
      else timers.clearTimeout(timer.handle);
      record.pendingTimers.delete(num(id));
    });
    add("randomUUID", () => vm.newString(crypto.randomUUID()));
    add("randomBytes", (size) => {
      const bytes = new Uint8Array(Math.max(0, Math.min(num(size), 65536)));
      for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
      return buffer_handle(bytes);
    });
    add("atob", (text) => {
      const binary = atob(str(text));
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      return buffer_handle(bytes);
    });
    add("base64", (buffer) => {
      const lifetime = vm.getArrayBuffer(buffer!);
      const bytes = lifetime.value.slice();
      lifetime.dispose();
      let out = "";
      // Chunks of a multiple of 3 bytes, so that no padding lands inside the joined text.
      for (let i = 0; i < bytes.length; i += 32769) out += btoa(bytes_to_binary(bytes.subarray(i, i + 32769)));
      return vm.newString(out);
    });
    add("utf8Encode", (text) => buffer_handle(new TextEncoder().encode(str(text))));
    add("utf8Decode", (buffer) => {
      const lifetime = vm.getArrayBuffer(buffer!);
      const text = new TextDecoder().decode(lifetime.value);
      lifetime.dispose();
      return vm.newString(text);
    });
    add("urlParse", (input, base, has_base) => {
      const parsed = vm.dump(has_base!) === true ? new URL(str(input), str(base)) : new URL(str(input));
      return vm.newString(url_parts(parsed));
    });
    add("urlSet", (href, field, value) => {
      const url = new URL(str(href));
      (url as unknown as Record<string, string>)[str(field)] = str(value);
      return vm.newString(url_parts(url));
    });
    add("searchParse", (text) => vm.newString(JSON.stringify([...new URLSearchParams(str(text))])));
    add("searchSerialize", (json) => vm.newString(new URLSearchParams(JSON.parse(str(json)) as [string, string][]).toString()));
    add("intl", (kind, ctor_json, method, args_json) => {
      const [locales, intl_options] = JSON.parse(str(ctor_json)) as [string | string[] | null, Record<string, unknown> | null];
      const args = (JSON.parse(str(args_json)) as unknown[]).map((arg) => {
        const date = as_record(arg).$date;
        return typeof date === "number" ? new Date(date) : arg;
      });
      const ctor = (Intl as unknown as Record<string, new (locales?: unknown, options?: unknown) => Record<string, (...a: unknown[]) => unknown>>)[str(kind)];
      if (!ctor || !["NumberFormat", "DateTimeFormat", "PluralRules", "Collator"].includes(str(kind))) throw new TypeError("Unsupported Intl formatter");
      const formatter = new ctor(locales ?? undefined, intl_options ?? undefined);
      const member = formatter[str(method)];
      if (typeof member !== "function") throw new TypeError("Unsupported Intl method");
      return vm.newString(JSON.stringify(member.apply(formatter, args)));
    });
    add("blobCreate", (parts_json, buffers, type) => {
      const parts = JSON.parse(str(parts_json)) as { text?: string; bytes?: number; blob?: number }[];
      const byte_parts = read_buffers(vm, buffers);
      const chunks: Uint8Array[] = [];
      for (const part of parts) {
        if (part.text !== undefined) chunks.push(new TextEncoder().encode(part.text));
        else if (part.bytes !== undefined) chunks.push(byte_parts[part.bytes] ?? new Uint8Array(0));
        else if (part.blob !== undefined) {
          const blob = record.nativeBlobs.get(part.blob);
          if (!blob) throw new TypeError(`Unknown Blob part id=${part.blob}`);
          chunks.push(blob.bytes);
        }
      }
      const size = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
      reserve_blob_bytes(record, size + blob_record_overhead_bytes);
      const bytes = new Uint8Array(size);
      let offset = 0;
      for (const chunk of chunks) {
        bytes.set(chunk, offset);
        offset += chunk.length;
      }
      const id = ++record.blobIdCounter;
      record.nativeBlobs.set(id, { bytes, type: str(type) });
      return vm.newString(JSON.stringify({ id, size }));
    });
    add("blobFree", (ids_json) => {
      for (const id of JSON.parse(str(ids_json)) as number[]) {
        const blob = record.nativeBlobs.get(id);
        if (!blob) continue;
        record.nativeBlobs.delete(id);
        record.blobBytes -= blob.bytes.length + blob_record_overhead_bytes;
      }
    });
    add("blobBytes", (id) => {
      const blob = record.nativeBlobs.get(num(id));
      if (!blob) throw new TypeError(`Unknown Blob id=${num(id)}`);
      return buffer_handle(blob.bytes);
    });
    add("abortCreate", () => {
      if (record.nativeControllers.size >= max_abort_controllers) {
        throw quota_error(`Extension ${record.extensionId} cannot keep more than ${max_abort_controllers} abort controllers`);
      }
      const id = ++record.abortControllerIdCounter;
      record.nativeControllers.set(id, new AbortController());
      return vm.newNumber(id);
    });
    add("abortFire", (id) => record.nativeControllers.get(num(id))?.abort());
    add("abortFree", (ids_json) => {
      for (const id of JSON.parse(str(ids_json)) as number[]) {
        record.nativeControllers.delete(id);
        record.nativeControllerInvocations.delete(id);
      }
    });
    add("keyFree", (ids_json) => {
      for (const id of JSON.parse(str(ids_json)) as string[]) record.cryptoKeys.delete(id);
    });
    add("abortBind", (id, call_id) => void record.nativeControllerInvocations.set(num(id), str(call_id)));
    add("fetchPrepare", (id) => {
      const call_id = record.nativeControllerInvocations.get(num(id));
      if (call_id) {
        post({ messageType: "call-timing-milestone", extensionId: record.extensionId, id: call_id, milestone: "upstream-request-start", observedAtMs: clock.wallNow() });
      }
      return vm.newString(call_id ?? "");
    });
    add("resolvePlaceholders", (json) => vm.newString(JSON.stringify({ value: resolve_placeholders(record, JSON.parse(str(json))) })));
    add("wsConnect", (url) => vm.newNumber(ws_connect(record, str(url))));
    add("wsSend", (id, text, buffers) => {
      const socket = record.activeWebSockets.get(num(id));
      if (!socket) throw new Error("WebSocket is not open");
      const bytes = read_buffers(vm, buffers);
      socket.send(bytes.length ? bytes[0]! : str(text));
    });
    add("wsClose", (id) => record.activeWebSockets.get(num(id))?.close());
    return host;
  }

  // Blob bytes live outside the VM heap but count against the same limit: a Blob that does not
  // fit beside the heap and the live Blobs is refused.
  function reserve_blob_bytes(record: VmRecord, bytes: number): void {
    const heap = Number(memory_dump(record) ?? 0);
    if (heap + record.blobBytes + bytes > vm_memory_limit_bytes) {
      throw quota_error(
        `Extension ${record.extensionId} cannot keep a Blob of ${bytes - blob_record_overhead_bytes} more bytes within its ${vm_memory_limit_bytes}-byte memory limit`,
      );
    }
    record.blobBytes += bytes;
  }

  function resolve_fetch_blobs(record: VmRecord, params: unknown): unknown {
    const descriptor = as_record(params);
    const body = as_record(descriptor.body);
    if (body.bodyType === "blob") {
      const blob = record.nativeBlobs.get(body.blobId as number);
      if (!blob) throw new Error(`Unknown Blob body id=${String(body.blobId)}`);
      return { ...descriptor, body: { bodyType: "blob", bytes: blob.bytes, type: body.type ?? blob.type } };
    }
    if (body.bodyType === "formdata" && Array.isArray(body.fields)) {
      const fields = body.fields.map((raw: unknown) => {
        const field = as_record(raw);
        if (field.fieldType !== "blob") return field;
        const blob = record.nativeBlobs.get(field.blobId as number);
        if (!blob) throw new Error(`Unknown FormData Blob field=${String(field.name)}`);
        return { fieldType: "blob", name: field.name, bytes: blob.bytes, type: field.type ?? blob.type, filename: field.filename };
      });
      return { ...descriptor, body: { bodyType: "formdata", fields } };
    }
    return descriptor;
  }

  function resolve_placeholders(record: VmRecord, request: unknown): unknown {
    const { value, keys, context, input } = as_record(request);
    const config = as_record(value);
    const values = placeholderValuesFrom({
      input: as_record(input),
      placeholderContext: as_record(context),
      locale: record.hostInfo.locale,
    });
    let changed = false;
    const out: Record<string, unknown> = { ...config };
    for (const key of Array.isArray(keys) ? (keys as string[]) : []) {
      if (!(key in config)) continue;
      const next = resolveDynamicPlaceholders(config[key], values);
      if (next !== config[key]) {
        out[key] = next;
        changed = true;
      }
    }
    return changed ? out : value;
  }

  async function import_key(record: VmRecord, params: Record<string, unknown>): Promise<unknown> {
    const format = String(params.format);
    const key_data = format === "jwk" ? (params.keyData as JsonWebKey) : (params.keyData as Uint8Array);
    const key = await crypto.subtle.importKey(
      format as "raw",
      key_data as BufferSource,
      params.algorithm as AlgorithmIdentifier,
      params.extractable === true,
      (params.usages as KeyUsage[]) ?? [],
    );
    const id = crypto.randomUUID();
    if (record.alive) record.cryptoKeys.set(id, key);
    return { _keyId: id, type: key.type };
  }

  async function host_async(record: VmRecord, op: string, params: Record<string, unknown>): Promise<unknown> {
    const bytes = params.bytes instanceof Uint8Array ? params.bytes : new Uint8Array(0);
    switch (op) {
      case "digest":
        return new Uint8Array(await crypto.subtle.digest(params.algorithm as AlgorithmIdentifier, bytes as BufferSource));
      case "importKey": {
        if (record.cryptoKeys.size + record.cryptoKeyImports >= max_crypto_keys) {
          throw quota_error(`Extension ${record.extensionId} cannot keep more than ${max_crypto_keys} crypto keys`);
        }
        record.cryptoKeyImports++;
        try {
          return await import_key(record, params);
        } finally {
          record.cryptoKeyImports--;
        }
      }
      case "sign": {
        const key = record.cryptoKeys.get(String(params.keyId));
        if (!key) throw new TypeError("Invalid CryptoKey");
        return new Uint8Array(await crypto.subtle.sign(params.algorithm as AlgorithmIdentifier, key, bytes as BufferSource));
      }
      case "verify": {
        const key = record.cryptoKeys.get(String(params.keyId));
        if (!key) throw new TypeError("Invalid CryptoKey");
        const signature = params.signature instanceof Uint8Array ? params.signature : new Uint8Array(0);
        return crypto.subtle.verify(params.algorithm as AlgorithmIdentifier, key, signature as BufferSource, bytes as BufferSource);
      }
      case "compress":
        return transform_bytes(bytes, new CompressionStream(compression_format(String(params.format))));
      case "decompress":
        return transform_bytes(bytes, new DecompressionStream(compression_format(String(params.format))));
    }
    throw new Error(`Unknown host operation: ${op}`);
  }

  function ws_connect(record: VmRecord, url: string): number {
    // Checked here as well as in the VM: the script can reshape every built-in the VM-side
    // check relies on, and the worker opens this socket itself.
    if (!record.permissions.includes("network")) {
      throw new Error(`Extension ${record.extensionId} requires "network" permission to use ctx.ws.connect`);
    }
    if (!/^wss?:\/\//i.test(url)) throw new Error(`Extension ${record.extensionId} requires a ws or wss URL to use ctx.ws.connect`);
    const id = ++record.webSocketIdCounter;
    const deliver = (type: string, json: string, buffers: Uint8Array[]) => {
      if (!record.alive) return;
      const { timedOut } = call_internal(record, "wsEvent", [id, type, json, buffers]);
      if (timedOut) return flood(record, "sync");
      drain(record);
    };
    const ctor = options.webSocket ?? (globalThis as { WebSocket?: new (url: string) => SandboxWebSocket }).WebSocket;
    if (!ctor) {
      queueMicrotask(() => deliver("fail", "null", []));
      return id;
    }
    let socket: SandboxWebSocket;
    try {
      socket = new ctor(url);
    } catch {
      queueMicrotask(() => deliver("fail", "null", []));
      return id;
    }
    socket.binaryType = "arraybuffer";
    let opened = false;
    record.activeWebSockets.set(id, socket);
    socket.addEventListener("open", () => {
      opened = true;
      deliver("open", "null", []);
    });
    socket.addEventListener("message", (event) => {
      const data = (event as { data: unknown }).data;
      if (typeof data === "string") deliver("message", JSON.stringify(data), []);
      else deliver("message", "null", [new Uint8Array(data as ArrayBuffer)]);
    });
    socket.addEventListener("error", () => {
      if (!opened) {
        record.activeWebSockets.delete(id);
        deliver("fail", "null", []);
      } else deliver("error", "null", []);
    });
    socket.addEventListener("close", (event) => {
      const was_open = record.activeWebSockets.delete(id);
      const { code, reason } = event as { code: number; reason: string };
      if (opened && was_open) deliver("close", JSON.stringify({ code, reason }), []);
      else if (!opened && was_open) deliver("fail", "null", []);
    });
    return id;
  }

  function fire_timer(record: VmRecord, id: number): void {
    const timer = record.pendingTimers.get(id);
    if (!record.alive || !timer) return;
    if (!timer.repeat) record.pendingTimers.delete(id);
    const { timedOut } = call_internal(record, "fireTimer", [id]);
    if (timedOut) return flood(record, "sync");
    drain(record);
  }

  function settle(record: VmRecord, id: string, ok: boolean, value: unknown): void {
    if (!record.alive || !record.pendingPromises.delete(id)) return;
    const wire = ok ? toWire(value) : { json: JSON.stringify(value), buffers: [] };
    const { timedOut } = call_internal(record, "settle", [id, ok, wire.json, wire.buffers]);
    if (timedOut) return flood(record, "sync");
    drain(record);
  }

  function emit(record: VmRecord, kind: string, id: string, json: string, buffers: Uint8Array[]): void {
    const extensionId = record.extensionId;
    const terminal = kind === "result" || kind === "done" || kind === "error";
    if (terminal) {
      if (!record.calls.delete(id)) return;
      record.lastActiveTime = clock.now();
      for (const [controller_id, call_id] of record.nativeControllerInvocations) {
        if (call_id !== id) continue;
        record.nativeControllerInvocations.delete(controller_id);
        record.nativeControllers.delete(controller_id);
      }
    } else if (!record.calls.has(id)) return;
    if (kind === "error") {
      let failure: unknown;
      try {
        failure = JSON.parse(json);
      } catch {
        failure = null;
      }
      post({ messageType: "call-error", extensionId, id, failure: acceptVmFailure(failure) });
      return;
    }
    const payload = as_record(fromWire(json, buffers));
    const extras = {
      ...(payload.completion !== undefined ? { completion: payload.completion as never } : {}),
      ...(payload.translationCompleteness !== undefined ? { translationCompleteness: payload.translationCompleteness as never } : {}),
    };
    if (kind === "result") post({ messageType: "call-result", extensionId, id, result: payload.result ?? null, ...extras });
    else if (kind === "done") post({ messageType: "call-stream-done", extensionId, id, ...extras });
    else if (kind === "snapshot") post({ messageType: "call-stream-snapshot", extensionId, id, data: fromWire(json, buffers) });
    else if (kind === "delta") post({ messageType: "call-stream-delta", extensionId, id, data: fromWire(json, buffers) });
  }

  // --- messages --------------------------------------------------------------------------------
  async function create_vm(message: CreateVmMessage): Promise<void> {
    const extensionId = message.extensionId;
    const started = clock.now();
    const fail_init = (failure: FailureNode) => post({ messageType: "call-error", extensionId, id: init_call_id, failure });
    let module: QuickJSWASMModule;
    try {
      module = await load_engine();
    } catch (error) {
      fail_init(cleanFailureSnapshot(encodeFailureValue(error)));
      return;
    }
    const wasm = clock.now() - started;
    const previous = vms.get(extensionId);
    if (previous) destroy(previous, { unload: false, drain: false, cancelStreams: true });
    const runtime = module.newRuntime();
    runtime.setMemoryLimit(vm_memory_limit_bytes);
    runtime.setMaxStackSize(vm_stack_limit_bytes);
    const vm = runtime.newContext();
    const context = clock.now() - started;
    runtime.setInterruptHandler(interrupt);
    const permissions = (Array.isArray(message.permissions) ? message.permissions : []).filter(
      (item): item is SandboxPermission => typeof item === "string" && (sandbox_permissions as readonly string[]).includes(item),
    );
    const record: VmRecord = {
      extensionId,
      runtime,
      vm,
      internals: vm.undefined,
      handles: [],
      alive: true,
      lastActiveTime: clock.now(),
      config: as_record(message.config),
      hostInfo: message.host,
      permissions,
      translations: as_record(message.translations),
      rpcSecret: message.rpcSecret,
      persistent: message.persistent === true,
      calls: new Map(),
      pendingTimers: new Map(),
      pendingPromises: new Map(),
      activeWebSockets: new Map(),
      nativeControllers: new Map(),
      nativeControllerInvocations: new Map(),
      abortControllerIdCounter: 0,
      nativeBlobs: new Map(),
      blobIdCounter: 0,
      blobBytes: 0,
      cryptoKeys: new Map(),
      cryptoKeyImports: 0,
      webSocketIdCounter: 0,
    };
    const free_now = (failure: FailureNode) => {
      try {
        if (record.internals !== vm.undefined) record.internals.dispose();
        vm.dispose();
        runtime.dispose();
      } catch {
        // The VM is dropped either way.
      }
      fail_init(failure);
    };

    // The in-VM failure codec, the host functions and the globals.
    const codec = guest(() => vm.evalCode(
      `globalThis.__velquist_encode_failure = (${encodeFailureValue.toString()});\nglobalThis.__velquist_rebuild_failure = (${rebuildFailureValue.toString()});`,
      "velquist:thrown-value-codec",
      { type: "global" },
    ));
    if (codec.error) {
      const dumped: unknown = vm.dump(codec.error);
      codec.error.dispose();
      return free_now(failureOf("Error", `Velquist could not prepare the sandbox: ${error_text(as_record(dumped).message ?? dumped)}`));
    }
    codec.value.dispose();
    const host = install_host(record);
    vm.setProp(vm.global, "__velquist_host", host);
    host.dispose();
    const injected = guest(() => vm.evalCode(polyfill_source, "polyfill.js", { type: "global" }));
    if (injected.error) {
      const dumped: unknown = vm.dump(injected.error);
      injected.error.dispose();
      return free_now(failureOf("Error", `Velquist could not prepare the sandbox: ${error_text(as_record(dumped).message ?? dumped)}`));
    }
    record.internals = injected.value;
    const inject = clock.now() - started;

    vms.set(extensionId, record);
    const evaluated = in_frame(() => vm.evalCode(message.source, `extension:${extensionId}`, { type: "global" }));
    if (evaluated.value.error) {
      const thrown = evaluated.value.error;
      let failure: FailureNode;
      if (evaluated.timedOut) failure = timeout_failure(record, "sync");
      else {
        const encode = vm.getProp(record.internals, "encodeFailure");
        const encoded = in_frame(() => vm.callFunction(encode, record.internals, thrown));
        encode.dispose();
        if (encoded.value.error) {
          encoded.value.error.dispose();
          failure = failureOf("Error", "Velquist could not serialize the extension failure.", { code: "extension_failure_serializer_failed" });
        } else {
          let parsed: unknown = null;
          try {
            parsed = JSON.parse(vm.getString(encoded.value.value));
          } catch {
            parsed = null;
          }
          encoded.value.value.dispose();
          failure = acceptVmFailure(parsed);
        }
      }
      thrown.dispose();
      destroy(record, { unload: false, drain: false, cancelStreams: false });
      fail_init(failure);
      return;
    }
    evaluated.value.value.dispose();
    if (!drain(record)) return;
    const eval_ms = clock.now() - started;

    const defined = call_internal(record, "defined", []);
    if (defined.text !== "true") {
      destroy(record, { unload: false, drain: false, cancelStreams: false });
      fail_init(failureOf("Error", define_extension_missing));
      return;
    }
    const metadata_text = call_internal(record, "metadata", []).text ?? "{}";
    const metadata_ms = clock.now() - started;
    record.lastActiveTime = clock.now();
    post({
      messageType: "ready",
      extensionId,
      metadata: JSON.parse(metadata_text),
      timing: {
        wasm: Math.round(wasm),
        context: Math.round(context),
        inject: Math.round(inject),
        eval: Math.round(eval_ms),
        metadata: Math.round(metadata_ms),
        total: Math.round(metadata_ms),
      },
      bundleSize: new TextEncoder().encode(message.source).length,
    });
  }

  function handle_call(message: CallMessage): void {
    const record = vms.get(message.extensionId);
    if (!record || !record.alive) {
      post({
        messageType: "call-error",
        extensionId: message.extensionId,
        id: message.id,
        failure: failureOf("Error", `Extension ${message.extensionId} is not active`),
      });
      return;
    }
    record.lastActiveTime = clock.now();
    record.calls.set(message.id, { streamed: message.streamResult === true });
    const wire = toWire(message.params ?? {});
    const { timedOut, error } = call_internal(record, "call", [message.id, message.method, wire.json, wire.buffers, message.streamResult === true]);
    if (timedOut) return flood(record, "sync");
    if (error !== undefined && record.calls.has(message.id)) {
      // Out of memory or another engine failure before the call could answer for itself.
      record.calls.delete(message.id);
      post({ messageType: "call-error", extensionId: record.extensionId, id: message.id, failure: cleanFailureSnapshot(encodeFailureValue(revive_error(error))) });
    }
    drain(record);
  }

  function revive_error(dumped: unknown): unknown {
    const record = as_record(dumped);
    if (typeof record.message !== "string") return dumped;
    const error = new Error(record.message);
    Object.defineProperty(error, "name", { value: typeof record.name === "string" ? record.name : "Error", enumerable: false, configurable: true, writable: true });
    return error;
  }

  function blockers_of(record: VmRecord | undefined): WorkerEvictionBlocker[] {
    if (!record || !record.alive) return ["vm-not-active"];
    const blockers: WorkerEvictionBlocker[] = [];
    const active = JSON.parse(call_internal(record, "activeCalls", []).text ?? "[]") as string[];
    if (active.length) blockers.push("active-stream-call");
    if (record.pendingTimers.size) blockers.push("timer");
    if (record.activeWebSockets.size) blockers.push("websocket");
    if (record.pendingPromises.size) blockers.push("pending-promise");
    if (record.nativeControllers.size) blockers.push("native-controller");
    if (record.nativeBlobs.size) blockers.push("native-blob");
    return blockers;
  }

  function memory_dump(record: VmRecord): string | null {
    try {
      const usage = record.runtime.computeMemoryUsage();
      const dumped = as_record(record.vm.dump(usage));
      usage.dispose();
      const used = dumped.memory_used_size;
      return typeof used === "number" ? String(used) : null;
    } catch {
      return null;
    }
  }

  function handle(message: WorkerInMessage): void | Promise<void> {
    switch (message.messageType) {
      case "create-vm":
        return create_vm(message);
      case "call":
        return handle_call(message);
      case "cancel": {
        const record = vms.get(message.extensionId);
        if (!record || !record.alive) return;
        const { text, timedOut } = call_internal(record, "cancel", [message.id]);
        if (timedOut) return flood(record, "sync");
        if (text === "true") record.calls.delete(message.id);
        drain(record);
        return;
      }
      case "update-config": {
        const record = vms.get(message.extensionId);
        if (!record || !record.alive) return;
        record.config = as_record(message.config);
        const { timedOut } = call_internal(record, "updateConfig", [JSON.stringify(record.config)]);
        if (timedOut) flood(record, "sync");
        return;
      }
      case "debug-evict-vm": {
        const record = vms.get(message.extensionId);
        const blockers = blockers_of(record);
        if (blockers.length || !record) {
          post({ messageType: "diagnostic-eviction-result", extensionId: message.extensionId, id: message.id, status: "skipped", blockers });
          return;
        }
        destroy(record, { unload: true, drain: true, cancelStreams: true });
        post({ messageType: "evicted", extensionId: message.extensionId, reason: "diagnostic", id: message.id });
        return;
      }
      case "destroy-vm": {
        const record = vms.get(message.extensionId);
        if (record) destroy(record, { unload: true, drain: true, cancelStreams: true });
        return;
      }
      case "get-memory": {
        const record = vms.get(message.extensionId);
        post({ messageType: "memory-report", extensionId: message.extensionId, id: message.id, dump: record?.alive ? memory_dump(record) : null });
        return;
      }
      case "get-all-memory": {
        const reports = [...vms.values()].filter((record) => record.alive).map((record) => ({ extensionId: record.extensionId, dump: memory_dump(record) }));
        post({ messageType: "all-memory-report", extensionId: message.extensionId ?? "__system", id: message.id, reports });
        return;
      }
      case "rpc-response": {
        const record = vms.get(message.extensionId);
        if (!record || !record.alive || record.pendingPromises.get(message.id) !== "rpc") return;
        if (message.ok) settle(record, message.id, true, message.value);
        else settle(record, message.id, false, acceptRpcFailure(message.failure));
        return;
      }
    }
  }

  function sweep(): void {
    const now = clock.now();
    for (const record of [...vms.values()]) {
      if (!record.alive || record.persistent) continue;
      if (now - record.lastActiveTime < idle_eviction_ms) continue;
      if (record.pendingTimers.size || record.activeWebSockets.size || record.pendingPromises.size) continue;
      destroy(record, { unload: true, drain: true, cancelStreams: true });
      post({ messageType: "evicted", extensionId: record.extensionId });
      log(record.extensionId, "info", [`[sandbox] VM ${record.extensionId} evicted (idle >10min)`]);
    }
  }
  const sweep_handle = timers.setInterval(sweep, idle_sweep_interval_ms);

  port.onMessage((message) => {
    if (faulted) return;
    queue = queue.then(
      () => handle(message),
      () => handle(message),
    ).catch((error: unknown) => {
      log(message.extensionId ?? "__system", "error", [`[sandbox] message ${message.messageType} failed: ${error_text(error)}`]);
    });
  });

  return {
    shutdown() {
      timers.clearInterval(sweep_handle);
      for (const record of [...vms.values()]) destroy(record, { unload: false, drain: false, cancelStreams: false });
    },
  };
}
