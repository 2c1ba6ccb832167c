// Loads a built-in script as the sandbox worker does (a classic script in a
// realm of its own that must call defineExtension) and gives it the worker's
// globals and ctx objects, with fetch going to Node's fetch. It stands in for
// the QuickJS worker until the tests run against the real one.
import vm from "node:vm";
import zlib from "node:zlib";
import { webcrypto } from "node:crypto";
import { resolvePlaceholders, type PlaceholderContext } from "./placeholders";
import { languageNameForPrompt } from "../../../../src/extensions/model/dynamicPlaceholders";

type Json = Record<string, unknown>;

export interface RecordedRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string;
  bodyBytes?: Uint8Array;
}

export interface HarnessOptions {
  instanceId?: string;
  config?: Json;
  translations?: Record<string, string>;
  host?: { locale: string; platform: string; version: string };
  // Where a request really goes: tests send every provider host to a loopback server.
  route?: (url: URL) => string;
  voices?: Array<{ voiceURI: string; name: string; lang: string; default: boolean }>;
  // The script's clock (Date.now), so that tests move time instead of waiting.
  now?: () => number;
  // Timers fire on the next turn instead of after their delay: polling scripts run without waiting.
  immediateTimers?: boolean;
  // ctx.db(path): the databases a test opened, by path.
  databases?: Record<string, SqlStandIn>;
  // ctx.localProcess: a stand-in for the seven process methods.
  localProcess?: Record<string, (...args: unknown[]) => Promise<unknown>>;
}

export interface SqlStandIn {
  all(sql: string, params: unknown[]): Array<Record<string, unknown>>;
  run(sql: string, params: unknown[]): { lastInsertId: number; rowsAffected: number };
}

export interface CapabilityCall {
  input?: Json;
  capabilityConfig?: Json;
  params?: Json;
  signal?: AbortSignal;
}

export interface StreamOutcome {
  deltas: unknown[];
  snapshot?: unknown;
  completion?: unknown;
  translationCompleteness?: string;
}

const knownPermissions = ["network", "clipboard-read", "clipboard-write", "open-url", "audio", "local-process"];

// Headers the host removes before a request leaves (case-insensitive).
const strippedHeaders = new Set([
  "accept-charset",
  "accept-encoding",
  "access-control-request-headers",
  "access-control-request-method",
  "connection",
  "content-length",
  "date",
  "dnt",
  "expect",
  "host",
  "referer",
  "set-cookie",
  "te",
  "trailer",
  "transfer-encoding",
  "upgrade",
  "via",
]);

function hostHeaders(init: Headers): Record<string, string> {
  const kept: Record<string, string> = {};
  init.forEach((value, name) => {
    const lower = name.toLowerCase();
    if (strippedHeaders.has(lower) || lower.startsWith("proxy-") || lower.startsWith("sec-")) return;
    kept[lower] = value;
  });
  return kept;
}

export class ExtensionHarness {
  readonly instanceId: string;
  readonly requests: RecordedRequest[] = [];
  readonly logs: Array<{ level: string; args: unknown[] }> = [];
  readonly milestones: string[] = [];
  readonly openedUrls: string[] = [];
  readonly played: Array<{ kind: string; payload: unknown }> = [];
  readonly storageMap = new Map<string, unknown>();
  manifest: Json = {};
  handlers: Json = {};
  config: Json;
  private readonly options: HarnessOptions;
  private permissions: string[] = [];

  private constructor(options: HarnessOptions) {
    this.options = options;
    this.instanceId = options.instanceId ?? "extension:official/velquist.test#default";
    this.config = options.config ?? {};
  }

  static load(source: string, options: HarnessOptions = {}): ExtensionHarness {
    const harness = new ExtensionHarness(options);
    harness.evaluate(source);
    return harness;
  }

  get host() {
    return this.options.host ?? { locale: "en", platform: "windows", version: "1.0.0" };
  }

  private evaluate(source: string): void {
    let defined: { manifest: Json; handlers: Json } | undefined;
    const context = vm.createContext(
      this.globals((manifest, handlers) => {
        defined = { manifest, handlers };
        return manifest;
      }),
    );
    if (this.options.now) {
      const now = this.options.now;
      (context as Json).__hostNow = () => now();
      vm.runInContext("Date.now = function () { return __hostNow(); };", context, { filename: "polyfill.js" });
    }
    vm.runInContext(
      "Uint8Array.prototype.toBase64 = function (options) { return __hostToBase64(this, options); };",
      context,
      { filename: "polyfill.js" },
    );
    vm.runInContext(source, context, { filename: `extension:${this.instanceId}` });
    if (!defined || defined.manifest === undefined || defined.handlers === undefined) {
      throw new Error("defineExtension(manifest, handlers) was not called — expected two arguments");
    }
    this.manifest = defined.manifest;
    this.handlers = defined.handlers;
    const declared = Array.isArray(this.manifest.permissions) ? (this.manifest.permissions as unknown[]) : [];
    this.permissions = declared.filter((p): p is string => typeof p === "string" && knownPermissions.includes(p));
  }

  private requirePermission(permission: string, method: string): void {
    if (!this.permissions.includes(permission)) {
      throw new Error(`Extension ${this.instanceId} requires "${permission}" permission to call ${method}`);
    }
  }

  private globals(define: (manifest: Json, handlers: Json) => Json): Json {
    const log =
      (level: string) =>
      (...args: unknown[]) => {
        this.logs.push({ level, args });
      };
    return {
      console: { log: log("info"), debug: log("info"), info: log("info"), warn: log("warn"), error: log("error") },
      setTimeout: this.options.immediateTimers ? (fn: () => void) => setTimeout(fn, 0) : setTimeout,
      clearTimeout,
      setInterval,
      clearInterval,
      queueMicrotask,
      structuredClone: (value: unknown) => JSON.parse(JSON.stringify(value)),
      performance: { now: () => performance.now() },
      crypto: {
        randomUUID: () => webcrypto.randomUUID(),
        getRandomValues: <T extends ArrayBufferView>(array: T) => webcrypto.getRandomValues(array as never) as T,
        subtle: webcrypto.subtle,
      },
      defineExtension: (manifest: Json, handlers: Json) => {
        if (manifest === undefined || handlers === undefined) return manifest;
        return define(manifest, handlers);
      },
      atob,
      btoa,
      Event,
      EventTarget,
      AbortSignal,
      AbortController,
      Blob,
      TextEncoder,
      TextDecoder: class extends TextDecoder {
        constructor(label?: string, options?: TextDecoderOptions) {
          if (label !== undefined && label.toLowerCase().replace("-", "") !== "utf8") {
            throw new Error("Only utf-8 TextDecoder is supported");
          }
          if (options && (options.fatal || options.ignoreBOM)) throw new Error("Only utf-8 TextDecoder is supported");
          super("utf-8");
        }
      },
      URL,
      URLSearchParams,
      Headers,
      FormData,
      ReadableStream,
      WritableStream,
      TransformStream,
      TextDecoderStream,
      Request,
      Response,
      fetch: (input: string | URL, init?: RequestInit) => this.fetch(input, init),
      __hostToBase64: (bytes: Uint8Array, options?: { alphabet?: string; omitPadding?: boolean }) => {
        if (options && (options.alphabet === "base64url" || options.omitPadding)) {
          throw new Error("toBase64: base64url and omitPadding are not supported in this sandbox");
        }
        return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString("base64");
      },
      __compress: (data: Uint8Array, format: string) =>
        new Uint8Array(
          format === "gzip"
            ? zlib.gzipSync(data)
            : format === "deflate"
              ? zlib.deflateSync(data)
              : zlib.deflateRawSync(data),
        ),
      __decompress: (data: Uint8Array, format: string) =>
        new Uint8Array(
          format === "gzip"
            ? zlib.gunzipSync(data)
            : format === "deflate"
              ? zlib.inflateSync(data)
              : zlib.inflateRawSync(data),
        ),
      Intl,
      self: undefined,
    };
  }

  private async fetch(input: string | URL, init: RequestInit = {}): Promise<Response> {
    this.requirePermission("network", "http.request");
    const url = new URL(String(input));
    if (url.protocol !== "http:" && url.protocol !== "https:") throw new Error("Invalid network URL for http.request");
    const method = (init.method ?? "GET").toUpperCase();
    if ((method === "GET" || method === "HEAD") && init.body !== undefined && init.body !== null) {
      throw new Error(`fetch ${method} request cannot have body type=text`);
    }
    if (init.signal?.aborted) throw Object.assign(new Error("The operation was aborted."), { name: "AbortError" });
    const headers = hostHeaders(new Headers(init.headers));
    const raw = init.body as unknown;
    const bytes =
      raw && ArrayBuffer.isView(raw) ? new Uint8Array(raw.buffer, raw.byteOffset, raw.byteLength) : undefined;
    const body = typeof raw === "string" ? raw : raw instanceof URLSearchParams ? raw.toString() : "";
    this.requests.push({ url: url.toString(), method, headers, body, ...(bytes ? { bodyBytes: bytes } : {}) });
    const target = this.options.route ? this.options.route(url) : url.toString();
    const sent = bytes ? Buffer.from(bytes) : body === "" ? undefined : body;
    return fetch(target, { method, headers, body: sent, signal: init.signal, redirect: "follow" });
  }

  private t = (key: string, params?: Record<string, unknown>): string => {
    const table = this.options.translations ?? {};
    let chosen = key;
    if (params && typeof params.count === "number") {
      const category = params.count === 1 ? "one" : "other";
      if (table[`${key}_${category}`] !== undefined) chosen = `${key}_${category}`;
      else if (table[`${key}_other`] !== undefined) chosen = `${key}_other`;
    }
    const text = table[chosen];
    if (text === undefined) return key;
    return text.replace(/\{\{(\w+)\}\}/g, (_m, name: string) =>
      params && name in params ? String(params[name]) : `{{${name}}}`,
    );
  };

  private baseCtx(signal: AbortSignal, input: Json): Json {
    const storage = this.storageMap;
    return {
      host: this.host,
      manifest: this.manifest,
      input,
      signal,
      t: this.t,
      storage: {
        get: async (key: string) => (storage.has(key) ? storage.get(key) : null),
        getMany: async (keys: string[]) => keys.map((k) => (storage.has(k) ? storage.get(k) : null)),
        set: async (key: string, value: unknown) => {
          storage.set(key, JSON.parse(JSON.stringify(value)));
        },
        delete: async (key: string) => {
          storage.delete(key);
        },
        list: async () => ({ keys: [...storage.keys()] }),
        clear: async () => {
          storage.clear();
        },
        getQuota: async () => ({ used: 0, total: 1073741824 }),
      },
      openURL: async (url: string) => {
        this.requirePermission("open-url", "openURL");
        this.openedUrls.push(url);
        return null;
      },
      audio: {
        play: async (kind: string, payload: unknown) => {
          this.requirePermission("audio", "audio.play");
          if (kind === "audio-url") this.requirePermission("network", "audio.play");
          this.played.push({ kind, payload });
          return null;
        },
      },
      platform: { ttsVoices: async () => this.options.voices ?? [] },
      localProcess: this.localProcessOf(),
      db: (path: string, options: { readonly?: boolean } = {}) => {
        const database = () => {
          const found = this.options.databases?.[path];
          if (!found) throw new Error(`unable to open database file: ${path}`);
          return found;
        };
        const sql = (parts: TemplateStringsArray) => parts.join("?");
        return {
          query: async (parts: TemplateStringsArray, ...params: unknown[]) => database().all(sql(parts), params),
          execute: async (parts: TemplateStringsArray, ...params: unknown[]) => {
            if (options.readonly) throw new Error("[ctx.db] Cannot execute write operations on a readonly database");
            return database().run(sql(parts), params);
          },
        };
      },
      timing: {
        mark: (name: string) => {
          if (name === "upstream-request-start" && !this.milestones.includes(name)) this.milestones.push(name);
        },
      },
    };
  }

  private localProcessOf(): Record<string, (...args: unknown[]) => Promise<unknown>> | undefined {
    const stand = this.options.localProcess;
    if (!stand) return undefined;
    const guarded: Record<string, (...args: unknown[]) => Promise<unknown>> = {};
    for (const [name, method] of Object.entries(stand)) {
      guarded[name] = async (...args: unknown[]) => {
        this.requirePermission("local-process", `process.${name}`);
        return method(...args);
      };
    }
    return guarded;
  }

  private placeholderContext(input: Json, params: Json): PlaceholderContext {
    const translation = (input.translation ?? {}) as Json;
    const pick = (...values: unknown[]) =>
      values.find((v) => typeof v === "string" && v.trim() !== "") as string | undefined;
    return {
      text: typeof input.text === "string" ? input.text : "",
      sourceLanguage: pick(translation.sourceLang, input.sourceLang, params.sourceLanguage) ?? "auto",
      targetLanguage: pick(translation.targetLang, input.targetLang, params.targetLanguage),
      alternateTargetLanguage: pick(
        translation.alternateTargetLang,
        input.alternateTargetLang,
        params.alternateTargetLanguage,
      ),
      locale: this.host.locale,
    };
  }

  private dynamicKeys(preferences: unknown): string[] {
    if (!preferences || typeof preferences !== "object") return [];
    return Object.entries(preferences as Record<string, Json>)
      .filter(([, field]) => field && field.dynamicPlaceholders === true)
      .map(([key]) => key);
  }

  private resolveConfig(values: Json, preferences: unknown, context: PlaceholderContext): Json {
    const resolved: Json = { ...values };
    // As in the sandbox: a prose setting (a text area) reads the languages by name.
    const named = (code: string | undefined) => (code === undefined ? undefined : languageNameForPrompt(code));
    const prompt: PlaceholderContext = {
      ...context,
      sourceLanguage: languageNameForPrompt(context.sourceLanguage),
      targetLanguage: named(context.targetLanguage),
      alternateTargetLanguage: named(context.alternateTargetLanguage),
    };
    const fields = (preferences ?? {}) as Record<string, Json>;
    for (const key of this.dynamicKeys(preferences)) {
      const prose = (fields[key]?.control as { widget?: unknown } | undefined)?.widget === "textarea";
      if (key in resolved) resolved[key] = resolvePlaceholders(resolved[key], prose ? prompt : context);
    }
    return resolved;
  }

  private capabilityDeclaration(capabilityId: string): Json | undefined {
    const list = Array.isArray(this.manifest.capabilities) ? (this.manifest.capabilities as Json[]) : [];
    return list.find((c) => c.id === capabilityId);
  }

  private capabilityHandler(capabilityId: string): (ctx: Json) => unknown {
    const capabilities = (this.handlers.capabilities ?? {}) as Json;
    const entry = capabilities[capabilityId];
    const run =
      typeof entry === "function"
        ? entry
        : entry && typeof (entry as Json).run === "function"
          ? (entry as Json).run
          : undefined;
    if (typeof run !== "function") throw new Error(`Capability run not found: ${capabilityId}`);
    return run as (ctx: Json) => unknown;
  }

  private capabilityCtx(capabilityId: string, call: CapabilityCall, signal: AbortSignal): Json {
    const input = call.input ?? { type: "void" };
    const params = call.params ?? {};
    const context = this.placeholderContext(input, params);
    const serviceConfig = this.resolveConfig(
      this.config,
      (this.manifest.service as Json | undefined)?.preferences,
      context,
    );
    const declaration = this.capabilityDeclaration(capabilityId);
    const capabilityConfig = this.resolveConfig(call.capabilityConfig ?? {}, declaration?.preferences, context);
    const completion: Json = {};
    return {
      ...this.baseCtx(signal, input),
      config: serviceConfig,
      capability: { id: capabilityId, config: capabilityConfig },
      params,
      workflowState: null,
      workflowCarry: null,
      workflowSinkInput: null,
      setCompletion: (value: Json) => {
        completion.value = value;
      },
      reportTranslationCompleteness: (value: string) => {
        completion.translationCompleteness = value;
      },
      __completion: completion,
    };
  }

  // capability.run without streaming: the plain value.
  async runCapability(capabilityId: string, call: CapabilityCall = {}): Promise<unknown> {
    const controller = new AbortController();
    call.signal?.addEventListener("abort", () => controller.abort(call.signal?.reason), { once: true });
    const ctx = this.capabilityCtx(capabilityId, call, controller.signal);
    return await this.capabilityHandler(capabilityId)(ctx);
  }

  // capability.run with a streamed result, examined as the worker does.
  streamCapability(
    capabilityId: string,
    call: CapabilityCall = {},
  ): {
    steps: AsyncGenerator<{ kind: "delta" | "snapshot"; value: unknown }>;
    cancel: () => Promise<void>;
    // What the capability reported through ctx.setCompletion / reportTranslationCompleteness.
    completion: { value?: unknown; translationCompleteness?: string };
  } {
    const controller = new AbortController();
    call.signal?.addEventListener("abort", () => controller.abort(call.signal?.reason), { once: true });
    const ctx = this.capabilityCtx(capabilityId, call, controller.signal);
    const handler = this.capabilityHandler(capabilityId);
    let source: { return?: () => unknown; cancel?: () => unknown } | undefined;
    let cancelled = false;
    async function* steps(): AsyncGenerator<{ kind: "delta" | "snapshot"; value: unknown }> {
      let result: unknown = handler(ctx);
      for (;;) {
        if (result === undefined || result === null) return;
        if (typeof (result as { then?: unknown }).then === "function") {
          result = await result;
          continue;
        }
        break;
      }
      const value = result as Json;
      let next: () => Promise<IteratorResult<unknown>>;
      if (typeof value.getReader === "function") {
        const reader = (value.getReader as () => ReadableStreamDefaultReader<unknown>)();
        source = { cancel: () => reader.cancel() };
        next = () => reader.read() as Promise<IteratorResult<unknown>>;
      } else if (typeof value[Symbol.asyncIterator as unknown as string] === "function") {
        const iterator = (value as unknown as AsyncIterable<unknown>)[Symbol.asyncIterator]();
        source = iterator as never;
        next = () => iterator.next();
      } else if (typeof value.next === "function") {
        source = value as never;
        next = () => Promise.resolve((value.next as () => IteratorResult<unknown>)());
      } else {
        yield { kind: "snapshot", value };
        return;
      }
      for (;;) {
        const step = await next();
        if (cancelled) return;
        if (step.done) return;
        yield { kind: "delta", value: step.value };
      }
    }
    return {
      steps: steps(),
      completion: ctx.__completion as { value?: unknown; translationCompleteness?: string },
      cancel: async () => {
        cancelled = true;
        controller.abort(Object.assign(new Error("The operation was aborted."), { name: "AbortError" }));
        if (source?.cancel) await source.cancel();
        else if (source?.return) await source.return();
      },
    };
  }

  async collectStream(capabilityId: string, call: CapabilityCall = {}): Promise<StreamOutcome> {
    const outcome: StreamOutcome = { deltas: [] };
    const { steps, completion } = this.streamCapability(capabilityId, call);
    for await (const step of steps) {
      if (step.kind === "snapshot") outcome.snapshot = step.value;
      else outcome.deltas.push(step.value);
    }
    if (completion.translationCompleteness !== undefined)
      outcome.translationCompleteness = completion.translationCompleteness;
    return outcome;
  }

  private scopedCtx(capabilityId: string | undefined, capabilityValues: Json): Json {
    const signal = new AbortController().signal;
    return {
      ...this.baseCtx(signal, { type: "text", text: "" }),
      config: this.config,
      capability: capabilityId === undefined ? undefined : { id: capabilityId, config: capabilityValues },
    };
  }

  // fields.<name>: (config, ctx), validate and preview (value, config, ctx).
  async serviceField(fieldKey: string, name: string, value?: unknown): Promise<unknown> {
    const service = (this.handlers.service ?? {}) as Json;
    const field = ((service.preferences ?? {}) as Json)[fieldKey] as Json | undefined;
    const callback = field?.[name];
    const ctx = this.scopedCtx(undefined, {});
    if (typeof callback !== "function") return name === "when" ? true : name === "disabled" ? false : null;
    if (name === "validate" || name === "preview") return await callback(value ?? "", this.config, ctx);
    return await callback(this.config, ctx);
  }

  // capabilityPreference.<name>: (scoped ctx), validate and preview (value, scoped ctx).
  async capabilityField(
    capabilityId: string,
    fieldKey: string,
    name: string,
    capabilityValues: Json,
    value?: unknown,
  ): Promise<unknown> {
    const capabilities = (this.handlers.capabilities ?? {}) as Json;
    const entry = capabilities[capabilityId] as Json | undefined;
    const field = ((entry?.preferences ?? {}) as Json)[fieldKey] as Json | undefined;
    const callback = field?.[name];
    const ctx = this.scopedCtx(capabilityId, capabilityValues);
    if (typeof callback !== "function")
      return name === "options" ? [] : name === "when" ? true : name === "disabled" ? false : null;
    if (name === "validate" || name === "preview") return await callback(value, ctx);
    return await callback(ctx);
  }
}
