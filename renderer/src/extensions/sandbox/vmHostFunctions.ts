// The host functions each VM gets as `__velquist_host`: its own data, logging, calls out to the
// renderer (RPC), encoding, URL and Intl work, and the parts' own functions (timers, Blobs,
// fetch, keys, sockets).
import type { QuickJSHandle } from "quickjs-emscripten-core";
import {
  placeholderValuesFrom,
  promptPlaceholderValues,
  resolveDynamicPlaceholders,
} from "../model/dynamicPlaceholders";
import { cleanFailureSnapshot, encodeFailureValue } from "./failureCodec";
import type { RpcMethod } from "./protocol";
import { addKeyFunctions, hostAsync } from "./vmAsyncWork";
import { addBlobFunctions } from "./vmBlobs";
import { hostFunctionKit, readBuffers } from "./vmCalls";
import { emit, settle } from "./vmDelivery";
import { addFetchFunctions, resolveFetchBlobs } from "./vmFetch";
import { addSocketFunctions } from "./vmSockets";
import { contained } from "./vmTeardown";
import { addTimerFunctions } from "./vmTimers";
import { fromWire } from "./wire";
import { asRecord, log, post, type SandboxWorkerState, type VmRecord } from "./workerState";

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

function resolve_placeholders(record: VmRecord, request: unknown): unknown {
  const { value, keys, promptKeys, context, input } = asRecord(request);
  const config = asRecord(value);
  const values = placeholderValuesFrom({
    input: asRecord(input),
    placeholderContext: asRecord(context),
    locale: record.hostInfo.locale,
  });
  const prompts = new Set(Array.isArray(promptKeys) ? (promptKeys as string[]) : []);
  const promptValues = promptPlaceholderValues(values);
  let changed = false;
  const out: Record<string, unknown> = { ...config };
  for (const key of Array.isArray(keys) ? (keys as string[]) : []) {
    if (!(key in config)) continue;
    const next = resolveDynamicPlaceholders(config[key], prompts.has(key) ? promptValues : values);
    if (next !== config[key]) {
      out[key] = next;
      changed = true;
    }
  }
  return changed ? out : value;
}

export function installHostFunctions(state: SandboxWorkerState, record: VmRecord): QuickJSHandle {
  const { vm } = record;
  const host = vm.newObject();
  const kit = hostFunctionKit(record, host);
  const { add, str } = kit;
  const settle_later = (id: string, work: Promise<unknown>) => {
    record.pendingPromises.set(id, "host");
    work.then(
      (value) => contained(state, () => settle(state, record, id, true, value)),
      (error: unknown) =>
        contained(state, () => settle(state, record, id, false, cleanFailureSnapshot(encodeFailureValue(error)))),
    );
  };

  add("instanceId", () => vm.newString(record.extensionId));
  add("translations", () => vm.newString(JSON.stringify(record.translations)));
  add("hostInfo", () => vm.newString(JSON.stringify(record.hostInfo)));
  add("config", () => vm.newString(JSON.stringify(record.config)));
  add("permissions", () => vm.newString(JSON.stringify(record.permissions)));
  add("now", () => vm.newNumber(state.clock.now()));
  add("log", (level, json) => {
    const text = str(level);
    const args = fromWire(str(json) || "[]", []) as unknown[];
    log(
      state,
      record.extensionId,
      text === "warn" || text === "error" ? text : "info",
      Array.isArray(args) ? args : [args],
    );
  });
  add("emit", (kind, call_id, json, buffers) =>
    emit(state, record, str(kind), str(call_id), str(json), readBuffers(vm, buffers)),
  );
  add("milestone", (call_id, name) => {
    const milestone = str(name);
    if (milestone !== "extension-run-start" && milestone !== "upstream-request-start") return;
    post(state, {
      messageType: "call-timing-milestone",
      extensionId: record.extensionId,
      id: str(call_id),
      milestone,
      observedAtMs: state.clock.wallNow(),
    });
  });
  add("rpc", (method, json, buffers, invocation) => {
    const name = str(method) as RpcMethod;
    let params = fromWire(str(json), readBuffers(vm, buffers));
    if (name === "http.request") params = resolveFetchBlobs(record, params);
    const id = crypto.randomUUID();
    record.pendingPromises.set(id, "rpc");
    const invocation_id = str(invocation);
    post(state, {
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
  add("rpcCancel", (id) =>
    post(state, { messageType: "rpc-cancel", extensionId: record.extensionId, id: str(id), secret: record.rpcSecret }),
  );
  add("async", (op, json, buffers) => {
    const id = crypto.randomUUID();
    settle_later(id, hostAsync(record, str(op), asRecord(fromWire(str(json), readBuffers(vm, buffers)))));
    return vm.newString(id);
  });
  add("randomUUID", () => vm.newString(crypto.randomUUID()));
  add("randomBytes", (size) => {
    const bytes = new Uint8Array(Math.max(0, Math.min(kit.num(size), 65536)));
    for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
    return kit.bufferHandle(bytes);
  });
  add("atob", (text) => {
    const binary = atob(str(text));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return kit.bufferHandle(bytes);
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
  add("utf8Encode", (text) => kit.bufferHandle(new TextEncoder().encode(str(text))));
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
  add("searchSerialize", (json) =>
    vm.newString(new URLSearchParams(JSON.parse(str(json)) as [string, string][]).toString()),
  );
  add("intl", (kind, ctor_json, method, args_json) => {
    const [locales, intl_options] = JSON.parse(str(ctor_json)) as [
      string | string[] | null,
      Record<string, unknown> | null,
    ];
    const args = (JSON.parse(str(args_json)) as unknown[]).map((arg) => {
      const date = asRecord(arg).$date;
      return typeof date === "number" ? new Date(date) : arg;
    });
    const ctor = (
      Intl as unknown as Record<
        string,
        new (
          locales?: unknown,
          options?: unknown,
        ) => Record<string, (...a: unknown[]) => unknown>
      >
    )[str(kind)];
    if (!ctor || !["NumberFormat", "DateTimeFormat", "PluralRules", "Collator"].includes(str(kind)))
      throw new TypeError("Unsupported Intl formatter");
    const formatter = new ctor(locales ?? undefined, intl_options ?? undefined);
    const member = formatter[str(method)];
    if (typeof member !== "function") throw new TypeError("Unsupported Intl method");
    return vm.newString(JSON.stringify(member.apply(formatter, args)));
  });
  add("resolvePlaceholders", (json) =>
    vm.newString(JSON.stringify({ value: resolve_placeholders(record, JSON.parse(str(json))) })),
  );
  addTimerFunctions(state, record, kit);
  addBlobFunctions(record, kit);
  addFetchFunctions(state, record, kit);
  addKeyFunctions(record, kit);
  addSocketFunctions(state, record, kit);
  return host;
}
