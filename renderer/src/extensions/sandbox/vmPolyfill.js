// Evaluated inside every extension VM as "polyfill.js" before the extension script runs.
// It receives the worker's host functions as `__velquist_host` (removed from the global object
// at once), installs the globals an extension may use, and evaluates to the internals object the
// worker drives the VM with. Host work (encoding, parsing, digests, compression, Intl) is done by
// the worker through `host`; everything here is plain ES2020.
(function () {
  "use strict";
  const global = globalThis;
  const host = global.__velquist_host;
  const encode_failure = global.__velquist_encode_failure;
  const rebuild_failure = global.__velquist_rebuild_failure;
  delete global.__velquist_host;
  delete global.__velquist_encode_failure;
  delete global.__velquist_rebuild_failure;
  const instance_id = host.instanceId();
  const define = (target, name, value) =>
    Object.defineProperty(target, name, { value, writable: true, configurable: true, enumerable: false });

  // ------------------------------------------------------------------------------------------
  // Wire values: JSON text plus a list of byte buffers for typed arrays.
  const bytes_marker = "$velquistBytes";
  function to_wire(value) {
    const buffers = [];
    const json = JSON.stringify(value === undefined ? null : value, function (_key, item) {
      if (item instanceof ArrayBuffer) {
        buffers.push(item.slice(0));
        return { [bytes_marker]: buffers.length - 1 };
      }
      if (ArrayBuffer.isView(item)) {
        buffers.push(item.buffer.slice(item.byteOffset, item.byteOffset + item.byteLength));
        return { [bytes_marker]: buffers.length - 1 };
      }
      return item;
    });
    return { json: json === undefined ? "null" : json, buffers };
  }
  function from_wire(json, buffers) {
    return JSON.parse(json, function (_key, item) {
      if (item && typeof item === "object" && !Array.isArray(item) && typeof item[bytes_marker] === "number" && Object.keys(item).length === 1) {
        return new Uint8Array(buffers[item[bytes_marker]]);
      }
      return item;
    });
  }
  function as_bytes(value) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    if (Array.isArray(value)) return Uint8Array.from(value);
    return null;
  }
  function buffer_of(bytes) {
    return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  }
  function named_error(name, message, extra) {
    const error = new Error(message);
    define(error, "name", name);
    if (extra) Object.assign(error, extra);
    return error;
  }
  // Host records (Blobs, abort signals, crypto keys) whose VM object has gone are freed on the
  // host, so that dropped intermediates stop counting against the instance's limits.
  const WeakRefClass = global.WeakRef;
  const deref = Function.prototype.call.bind(WeakRefClass.prototype.deref);
  const is_quota_error = (error) => error instanceof Error && error.name === "QuotaExceededError";
  function host_records(free) {
    const live = new Map();
    let sweep_at = 64;
    function sweep() {
      const gone = [];
      for (const [id, ref] of live) if (deref(ref) === undefined) gone.push(id);
      for (const id of gone) live.delete(id);
      if (gone.length) free(JSON.stringify(gone));
      sweep_at = Math.max(64, live.size * 2);
      return gone.length > 0;
    }
    return {
      // Runs `make`; when the host refuses for lack of room, frees what has gone and tries once more.
      create(make) {
        if (live.size >= sweep_at) sweep();
        let made;
        try {
          made = make();
        } catch (error) {
          if (is_quota_error(error) && sweep()) return make();
          throw error;
        }
        if (made && typeof made.then === "function") {
          return made.then(undefined, (error) => (is_quota_error(error) && sweep() ? make() : Promise.reject(error)));
        }
        return made;
      },
      add(id, object) {
        live.set(id, new WeakRefClass(object));
      },
      clear() {
        live.clear();
      },
    };
  }
  const blob_records = host_records((ids) => host.blobFree(ids));
  const abort_records = host_records((ids) => host.abortFree(ids));
  const key_records = host_records((ids) => host.keyFree(ids));

  function failure_json(value) {
    let snapshot;
    try {
      snapshot = encode_failure(value);
    } catch (_error) {
      snapshot = encode_failure(named_error("Error", "Velquist could not serialize the extension failure.", { code: "extension_failure_serializer_failed" }));
    }
    return JSON.stringify(snapshot);
  }
  function log_degraded(stage, error) {
    let text;
    try {
      text = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
    } catch (_e) {
      text = "[Unserializable]";
    }
    host.log("warn", JSON.stringify([{ event: "extension.runtime.degraded", kind: "degraded", extensionId: instance_id, stage, cause: text.slice(0, 8192) }]));
  }

  // ------------------------------------------------------------------------------------------
  // Pending host operations (RPCs and host-side asynchronous work), settled by the worker.
  const pending = new Map();
  function track(id) {
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
  }
  function rpc(method, params, invocation_id, on_id) {
    const wire = to_wire(params);
    const id = host.rpc(method, wire.json, wire.buffers, invocation_id == null ? "" : String(invocation_id));
    if (on_id) on_id(id);
    return track(id);
  }
  function host_async(op, params) {
    const wire = to_wire(params);
    return track(host.async(op, wire.json, wire.buffers));
  }
  function args_param(args) {
    if (args.length === 0) return null;
    return args.length === 1 ? args[0] : Array.prototype.slice.call(args);
  }

  // ------------------------------------------------------------------------------------------
  // console, timers, microtasks
  const to_log_arg = (item) => {
    if (item instanceof Error) return `${item.name}: ${item.message}`;
    if (typeof item === "function") return "[function]";
    if (typeof item === "symbol" || typeof item === "bigint") return String(item);
    return item;
  };
  function log_with(level) {
    return function () {
      let json;
      try {
        json = JSON.stringify(Array.prototype.map.call(arguments, to_log_arg));
      } catch (_error) {
        json = JSON.stringify(Array.prototype.map.call(arguments, (item) => String(item)));
      }
      host.log(level, json);
    };
  }
  define(global, "console", { log: log_with("info"), debug: log_with("info"), info: log_with("info"), warn: log_with("warn"), error: log_with("error") });

  const timers = new Map();
  function set_timer(callback, delay, args, repeat) {
    if (typeof callback !== "function") throw new TypeError("Timer callback must be a function");
    const id = host.timerSet(Math.max(0, Number(delay) || 0), repeat);
    timers.set(id, { callback, args, repeat });
    return id;
  }
  function clear_timer(id) {
    if (timers.delete(id)) host.timerClear(id);
  }
  define(global, "setTimeout", (callback, delay, ...args) => set_timer(callback, delay, args, false));
  define(global, "setInterval", (callback, delay, ...args) => set_timer(callback, delay, args, true));
  define(global, "clearTimeout", clear_timer);
  define(global, "clearInterval", clear_timer);
  define(global, "queueMicrotask", (callback) => {
    Promise.resolve().then(() => {
      try {
        callback();
      } catch (error) {
        log_degraded("microtask-callback", error);
      }
    });
  });
  define(global, "structuredClone", (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value))));
  define(global, "performance", { now: () => host.now() });
  define(global, "self", global);

  // ------------------------------------------------------------------------------------------
  // Encoding helpers done by the host
  define(global, "atob", (text) => {
    const bytes = new Uint8Array(host.atob(String(text)));
    let out = "";
    for (let i = 0; i < bytes.length; i += 32768) out += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
    return out;
  });
  define(global, "btoa", (text) => {
    const value = String(text);
    const bytes = new Uint8Array(value.length);
    for (let i = 0; i < value.length; i++) {
      const code = value.charCodeAt(i);
      if (code > 0xff) throw named_error("InvalidCharacterError", "btoa: the string contains characters outside of the Latin1 range");
      bytes[i] = code;
    }
    return host.base64(buffer_of(bytes));
  });
  define(Uint8Array.prototype, "toBase64", function (options) {
    if (options && (options.alphabet === "base64url" || options.omitPadding)) {
      throw new TypeError("toBase64: base64url and omitPadding are not supported in this sandbox");
    }
    const started = host.now();
    const text = host.base64(buffer_of(this));
    if (this.byteLength >= 1048576) {
      const mb = (n) => (n / 1048576).toFixed(1);
      host.log("info", JSON.stringify([`[ocr-extension] base64 encode: ${mb(this.byteLength)}MB → ${mb(text.length)}MB(b64) ${Math.round(host.now() - started)}ms`]));
    }
    return text;
  });

  class TextEncoder {
    get encoding() {
      return "utf-8";
    }
    encode(text) {
      return new Uint8Array(host.utf8Encode(text === undefined ? "" : String(text)));
    }
    encodeInto(text, target) {
      const bytes = this.encode(text);
      const written = Math.min(bytes.length, target.length);
      target.set(bytes.subarray(0, written));
      return { read: String(text).length, written };
    }
  }
  // Length of an incomplete UTF-8 sequence at the end of the bytes (0 to 3).
  function incomplete_tail(bytes) {
    const end = bytes.length;
    for (let back = 1; back <= Math.min(3, end); back++) {
      const byte = bytes[end - back];
      if ((byte & 0xc0) === 0x80) continue;
      const need = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
      return need > back ? back : 0;
    }
    return 0;
  }
  class TextDecoder {
    constructor(label, options) {
      const name = label === undefined ? "utf-8" : String(label).trim().toLowerCase();
      if (name !== "utf-8" && name !== "utf8" && name !== "unicode-1-1-utf-8") throw new RangeError("Only utf-8 TextDecoder is supported");
      if (options && (options.fatal || options.ignoreBOM)) throw new TypeError("TextDecoder options fatal and ignoreBOM are not supported in this sandbox");
      this._pending = new Uint8Array(0);
    }
    get encoding() {
      return "utf-8";
    }
    decode(input, options) {
      const stream = !!(options && options.stream);
      let bytes = input === undefined ? new Uint8Array(0) : as_bytes(input);
      if (!bytes) throw new TypeError("TextDecoder.decode expects a BufferSource");
      if (this._pending.length) {
        const joined = new Uint8Array(this._pending.length + bytes.length);
        joined.set(this._pending);
        joined.set(bytes, this._pending.length);
        bytes = joined;
      }
      const keep = stream ? incomplete_tail(bytes) : 0;
      this._pending = bytes.slice(bytes.length - keep);
      return host.utf8Decode(buffer_of(bytes.subarray(0, bytes.length - keep)));
    }
  }
  define(global, "TextEncoder", TextEncoder);
  define(global, "TextDecoder", TextDecoder);

  // ------------------------------------------------------------------------------------------
  // URL and URLSearchParams (parsing by the host)
  class URLSearchParams {
    constructor(init) {
      this._pairs = [];
      this._owner = null;
      if (init === undefined || init === null) return;
      if (init instanceof URLSearchParams) this._pairs = init._pairs.map((pair) => pair.slice());
      else if (typeof init === "string") this._pairs = JSON.parse(host.searchParse(init));
      else if (typeof init[Symbol.iterator] === "function") {
        for (const pair of init) {
          const list = Array.from(pair);
          if (list.length !== 2) throw new TypeError("URLSearchParams: each pair must have two items");
          this._pairs.push([String(list[0]), String(list[1])]);
        }
      } else if (typeof init === "object") {
        for (const key of Object.keys(init)) this._pairs.push([key, String(init[key])]);
      } else this._pairs = JSON.parse(host.searchParse(String(init)));
    }
    _changed() {
      if (this._owner) this._owner._setSearch(this.toString());
    }
    get size() {
      return this._pairs.length;
    }
    append(name, value) {
      this._pairs.push([String(name), String(value)]);
      this._changed();
    }
    delete(name) {
      this._pairs = this._pairs.filter((pair) => pair[0] !== String(name));
      this._changed();
    }
    get(name) {
      const found = this._pairs.find((pair) => pair[0] === String(name));
      return found ? found[1] : null;
    }
    getAll(name) {
      return this._pairs.filter((pair) => pair[0] === String(name)).map((pair) => pair[1]);
    }
    has(name) {
      return this._pairs.some((pair) => pair[0] === String(name));
    }
    set(name, value) {
      const key = String(name);
      const index = this._pairs.findIndex((pair) => pair[0] === key);
      if (index < 0) this._pairs.push([key, String(value)]);
      else {
        this._pairs[index] = [key, String(value)];
        this._pairs = this._pairs.filter((pair, i) => i <= index || pair[0] !== key);
      }
      this._changed();
    }
    sort() {
      this._pairs.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
      this._changed();
    }
    forEach(callback, self_arg) {
      for (const pair of this._pairs.slice()) callback.call(self_arg, pair[1], pair[0], this);
    }
    *entries() {
      for (const pair of this._pairs.slice()) yield [pair[0], pair[1]];
    }
    *keys() {
      for (const pair of this._pairs.slice()) yield pair[0];
    }
    *values() {
      for (const pair of this._pairs.slice()) yield pair[1];
    }
    [Symbol.iterator]() {
      return this.entries();
    }
    toString() {
      return host.searchSerialize(JSON.stringify(this._pairs));
    }
  }
  const url_fields = ["href", "protocol", "username", "password", "host", "hostname", "port", "pathname", "search", "hash"];
  class URL {
    constructor(input, base) {
      const parts = host.urlParse(String(input), base === undefined ? "" : String(base), base !== undefined);
      this._parts = JSON.parse(parts);
      this._params = null;
    }
    static canParse(input, base) {
      try {
        new URL(input, base);
        return true;
      } catch (_error) {
        return false;
      }
    }
    _set(field, value) {
      this._parts = JSON.parse(host.urlSet(this._parts.href, field, String(value)));
      if (this._params && field !== "hash") this._params._pairs = JSON.parse(host.searchParse(this._parts.search));
    }
    _setSearch(text) {
      this._parts = JSON.parse(host.urlSet(this._parts.href, "search", text));
    }
    get origin() {
      return this._parts.origin;
    }
    get searchParams() {
      if (!this._params) {
        this._params = new URLSearchParams(this._parts.search);
        this._params._owner = this;
      }
      return this._params;
    }
    toString() {
      return this._parts.href;
    }
    toJSON() {
      return this._parts.href;
    }
  }
  for (const field of url_fields) {
    Object.defineProperty(URL.prototype, field, {
      get() {
        return this._parts[field];
      },
      set(value) {
        this._set(field, value);
      },
      configurable: true,
    });
  }
  define(global, "URL", URL);
  define(global, "URLSearchParams", URLSearchParams);

  // ------------------------------------------------------------------------------------------
  // Events and abort signals
  class Event {
    constructor(type, init) {
      this.type = String(type);
      this.target = null;
      this.currentTarget = null;
      this.defaultPrevented = false;
      this.cancelable = !!(init && init.cancelable);
      this.timeStamp = host.now();
    }
    preventDefault() {
      if (this.cancelable) this.defaultPrevented = true;
    }
    stopPropagation() {}
    stopImmediatePropagation() {
      this._stopped = true;
    }
  }
  class EventTarget {
    constructor() {
      define(this, "_listeners", new Map());
    }
    addEventListener(type, listener, options) {
      if (!listener) return;
      const list = this._listeners.get(type) || [];
      if (list.some((entry) => entry.listener === listener)) return;
      list.push({ listener, once: !!(options && typeof options === "object" && options.once) });
      this._listeners.set(type, list);
    }
    removeEventListener(type, listener) {
      const list = this._listeners.get(type);
      if (list) this._listeners.set(type, list.filter((entry) => entry.listener !== listener));
    }
    dispatchEvent(event) {
      event.target = this;
      event.currentTarget = this;
      const handler = this[`on${event.type}`];
      const list = (this._listeners.get(event.type) || []).slice();
      if (typeof handler === "function") list.unshift({ listener: handler, once: false });
      for (const entry of list) {
        if (entry.once) this.removeEventListener(event.type, entry.listener);
        try {
          if (typeof entry.listener === "function") entry.listener.call(this, event);
          else if (entry.listener && typeof entry.listener.handleEvent === "function") entry.listener.handleEvent(event);
        } catch (error) {
          log_degraded("microtask-callback", error);
        }
        if (event._stopped) break;
      }
      return !event.defaultPrevented;
    }
  }
  const abort_error = () => named_error("AbortError", "The operation was aborted.");
  class AbortSignal extends EventTarget {
    constructor() {
      super();
      this.aborted = false;
      this.reason = undefined;
      this.onabort = null;
    }
    throwIfAborted() {
      if (this.aborted) throw this.reason;
    }
    _abort(reason) {
      if (this.aborted) return;
      this.aborted = true;
      this.reason = reason === undefined ? abort_error() : reason;
      this.dispatchEvent(new Event("abort"));
    }
    static abort(reason) {
      const controller = new AbortController();
      controller.abort(reason);
      return controller.signal;
    }
    static timeout(ms) {
      const controller = new AbortController();
      setTimeout(() => controller.abort(named_error("TimeoutError", "The operation timed out.")), ms);
      return controller.signal;
    }
    static any(signals) {
      const controller = new AbortController();
      for (const signal of signals) {
        if (signal.aborted) {
          controller.abort(signal.reason);
          break;
        }
        signal.addEventListener("abort", () => controller.abort(signal.reason), { once: true });
      }
      return controller.signal;
    }
  }
  class AbortController {
    constructor() {
      this.signal = new AbortSignal();
      this._acId = abort_records.create(() => host.abortCreate());
      define(this.signal, "_acId", this._acId);
      abort_records.add(this._acId, this.signal);
    }
    abort(reason) {
      if (this.signal.aborted) return;
      host.abortFire(this._acId);
      this.signal._abort(reason);
    }
  }
  define(global, "Event", Event);
  define(global, "EventTarget", EventTarget);
  define(global, "AbortSignal", AbortSignal);
  define(global, "AbortController", AbortController);

  // ------------------------------------------------------------------------------------------
  // Blob (host-backed)
  class Blob {
    constructor(parts, options) {
      const list = [];
      const buffers = [];
      for (const part of parts || []) {
        if (part instanceof Blob) list.push({ blob: part._blobId });
        else {
          const bytes = as_bytes(part);
          if (bytes && !Array.isArray(part)) {
            buffers.push(buffer_of(bytes));
            list.push({ bytes: buffers.length - 1 });
          } else list.push({ text: String(part) });
        }
      }
      const type = options && options.type !== undefined ? String(options.type).toLowerCase() : "";
      const parts_json = JSON.stringify(list);
      const made = JSON.parse(blob_records.create(() => host.blobCreate(parts_json, buffers, type)));
      define(this, "_blobId", made.id);
      blob_records.add(made.id, this);
      this.size = made.size;
      this.type = type;
    }
    _bytes() {
      return new Uint8Array(host.blobBytes(this._blobId));
    }
    text() {
      return Promise.resolve(host.utf8Decode(host.blobBytes(this._blobId)));
    }
    arrayBuffer() {
      return Promise.resolve(host.blobBytes(this._blobId));
    }
    bytes() {
      return Promise.resolve(this._bytes());
    }
    slice(start, end, type) {
      return new Blob([this._bytes().slice(start, end)], { type: type === undefined ? this.type : type });
    }
    stream() {
      const bytes = this._bytes();
      return new ReadableStream({
        start(controller) {
          controller.enqueue(bytes);
          controller.close();
        },
      });
    }
  }
  class File extends Blob {
    constructor(parts, name, options) {
      super(parts, options);
      this.name = String(name);
      this.lastModified = (options && options.lastModified) || Date.now();
    }
  }
  define(global, "Blob", Blob);
  define(global, "File", File);

  // ------------------------------------------------------------------------------------------
  // Streams: the small part of the streams standard extensions use.
  class ReadableStreamDefaultController {
    constructor(stream) {
      this._stream = stream;
    }
    get desiredSize() {
      return this._stream._closed ? 0 : 1 - this._stream._queue.length;
    }
    enqueue(chunk) {
      const stream = this._stream;
      if (stream._closed || stream._errored) throw new TypeError("ReadableStream is closed");
      if (stream._waiters.length) stream._waiters.shift().resolve({ done: false, value: chunk });
      else stream._queue.push(chunk);
    }
    close() {
      const stream = this._stream;
      stream._closed = true;
      if (!stream._queue.length) while (stream._waiters.length) stream._waiters.shift().resolve({ done: true, value: undefined });
    }
    error(reason) {
      const stream = this._stream;
      stream._errored = true;
      stream._error = reason;
      while (stream._waiters.length) stream._waiters.shift().reject(reason);
    }
  }
  class ReadableStream {
    constructor(source, _strategy) {
      this._source = source || {};
      this._queue = [];
      this._waiters = [];
      this._closed = false;
      this._errored = false;
      this._locked = false;
      this._pulling = false;
      this._controller = new ReadableStreamDefaultController(this);
      this._started = Promise.resolve(this._source.start ? this._source.start(this._controller) : undefined).catch((error) => this._controller.error(error));
    }
    get locked() {
      return this._locked;
    }
    _pull() {
      if (this._pulling || this._closed || this._errored || !this._source.pull) return;
      this._pulling = true;
      this._started
        .then(() => this._source.pull(this._controller))
        .then(
          () => {
            this._pulling = false;
            if (this._waiters.length && !this._queue.length) this._pull();
          },
          (error) => {
            this._pulling = false;
            this._controller.error(error);
          },
        );
    }
    _read() {
      if (this._queue.length) {
        const value = this._queue.shift();
        if (this._closed && !this._queue.length) while (this._waiters.length) this._waiters.shift().resolve({ done: true, value: undefined });
        return Promise.resolve({ done: false, value });
      }
      if (this._errored) return Promise.reject(this._error);
      if (this._closed) return Promise.resolve({ done: true, value: undefined });
      const waiter = new Promise((resolve, reject) => this._waiters.push({ resolve, reject }));
      this._pull();
      return waiter;
    }
    cancel(reason) {
      this._closed = true;
      this._queue = [];
      while (this._waiters.length) this._waiters.shift().resolve({ done: true, value: undefined });
      return Promise.resolve(this._source.cancel ? this._source.cancel(reason) : undefined).then(() => undefined);
    }
    getReader() {
      if (this._locked) throw new TypeError("ReadableStream is locked");
      this._locked = true;
      const stream = this;
      let released = false;
      return {
        read() {
          if (released) return Promise.reject(new TypeError("Reader was released"));
          return stream._read();
        },
        releaseLock() {
          released = true;
          stream._locked = false;
        },
        cancel(reason) {
          return stream.cancel(reason);
        },
        get closed() {
          return stream._started.then(() => undefined);
        },
      };
    }
    pipeThrough(transform) {
      this.pipeTo(transform.writable).catch(() => {});
      return transform.readable;
    }
    async pipeTo(writable) {
      const reader = this.getReader();
      const writer = writable.getWriter();
      try {
        for (;;) {
          const step = await reader.read();
          if (step.done) break;
          await writer.write(step.value);
        }
        await writer.close();
      } catch (error) {
        await writer.abort(error);
        throw error;
      } finally {
        reader.releaseLock();
        writer.releaseLock();
      }
    }
    tee() {
      const reader = this.getReader();
      const branches = [];
      const pull = () =>
        reader.read().then((step) => {
          for (const controller of branches) {
            if (step.done) controller.close();
            else controller.enqueue(step.value);
          }
        });
      const make = () => new ReadableStream({ start: (controller) => void branches.push(controller), pull });
      return [make(), make()];
    }
    [Symbol.asyncIterator]() {
      const reader = this.getReader();
      return {
        next: () => reader.read(),
        return: () => reader.cancel().then(() => ({ done: true, value: undefined })),
        [Symbol.asyncIterator]() {
          return this;
        },
      };
    }
    static from(iterable) {
      const iterator = iterable[Symbol.asyncIterator] ? iterable[Symbol.asyncIterator]() : iterable[Symbol.iterator]();
      return new ReadableStream({
        async pull(controller) {
          const step = await iterator.next();
          if (step.done) controller.close();
          else controller.enqueue(step.value);
        },
      });
    }
  }
  class WritableStream {
    constructor(sink) {
      this._sink = sink || {};
      this._locked = false;
      this._chain = Promise.resolve(this._sink.start ? this._sink.start({ error: () => {} }) : undefined);
    }
    get locked() {
      return this._locked;
    }
    getWriter() {
      if (this._locked) throw new TypeError("WritableStream is locked");
      this._locked = true;
      const stream = this;
      const run = (step) => (stream._chain = stream._chain.then(step));
      return {
        get ready() {
          return stream._chain.then(() => undefined);
        },
        get closed() {
          return stream._chain.then(() => undefined);
        },
        get desiredSize() {
          return 1;
        },
        write(chunk) {
          return run(() => (stream._sink.write ? stream._sink.write(chunk, { error: () => {} }) : undefined));
        },
        close() {
          return run(() => (stream._sink.close ? stream._sink.close() : undefined));
        },
        abort(reason) {
          return run(() => (stream._sink.abort ? stream._sink.abort(reason) : undefined));
        },
        releaseLock() {
          stream._locked = false;
        },
      };
    }
    close() {
      return this.getWriter().close();
    }
    abort(reason) {
      return this.getWriter().abort(reason);
    }
  }
  class TransformStream {
    constructor(transformer) {
      const spec = transformer || {};
      let readable_controller;
      this.readable = new ReadableStream({ start: (controller) => void (readable_controller = controller) });
      const controller = {
        enqueue: (chunk) => readable_controller.enqueue(chunk),
        error: (reason) => readable_controller.error(reason),
        terminate: () => readable_controller.close(),
      };
      if (spec.start) spec.start(controller);
      this.writable = new WritableStream({
        write: (chunk) => (spec.transform ? spec.transform(chunk, controller) : controller.enqueue(chunk)),
        close: () => Promise.resolve(spec.flush ? spec.flush(controller) : undefined).then(() => readable_controller.close()),
        abort: (reason) => readable_controller.error(reason),
      });
    }
  }
  class TextDecoderStream extends TransformStream {
    constructor(label, options) {
      const decoder = new TextDecoder(label, options);
      super({
        transform(chunk, controller) {
          const text = decoder.decode(chunk, { stream: true });
          if (text) controller.enqueue(text);
        },
        flush(controller) {
          const text = decoder.decode();
          if (text) controller.enqueue(text);
        },
      });
      this.encoding = "utf-8";
    }
  }
  class TextEncoderStream extends TransformStream {
    constructor() {
      const encoder = new TextEncoder();
      super({ transform: (chunk, controller) => controller.enqueue(encoder.encode(chunk)) });
      this.encoding = "utf-8";
    }
  }
  // Named only: compression runs through __compress and __decompress.
  class CompressionStream {
    constructor() {
      throw new TypeError("CompressionStream is not available in this sandbox; use __compress");
    }
  }
  class DecompressionStream {
    constructor() {
      throw new TypeError("DecompressionStream is not available in this sandbox; use __decompress");
    }
  }
  define(global, "ReadableStream", ReadableStream);
  define(global, "WritableStream", WritableStream);
  define(global, "TransformStream", TransformStream);
  define(global, "TextDecoderStream", TextDecoderStream);
  define(global, "TextEncoderStream", TextEncoderStream);
  define(global, "CompressionStream", CompressionStream);
  define(global, "DecompressionStream", DecompressionStream);
  define(global, "__compress", (data, format) => {
    const bytes = typeof data === "string" ? new TextEncoder().encode(data) : as_bytes(data);
    if (!bytes) return Promise.reject(new TypeError("__compress expects bytes or text"));
    return host_async("compress", { bytes, format: String(format) });
  });
  define(global, "__decompress", (data, format) => {
    const bytes = as_bytes(data);
    if (!bytes) return Promise.reject(new TypeError("__decompress expects bytes"));
    return host_async("decompress", { bytes, format: String(format) });
  });

  // ------------------------------------------------------------------------------------------
  // Headers, FormData, Request, Response, fetch
  class Headers {
    constructor(init) {
      this._list = [];
      if (!init) return;
      if (init instanceof Headers) this._list = init._list.map((pair) => pair.slice());
      else if (Array.isArray(init) || typeof init[Symbol.iterator] === "function") for (const pair of init) this.append(pair[0], pair[1]);
      else for (const key of Object.keys(init)) this.append(key, init[key]);
    }
    append(name, value) {
      this._list.push([String(name).toLowerCase(), String(value)]);
    }
    set(name, value) {
      const key = String(name).toLowerCase();
      this._list = this._list.filter((pair) => pair[0] !== key);
      this._list.push([key, String(value)]);
    }
    get(name) {
      const key = String(name).toLowerCase();
      const values = this._list.filter((pair) => pair[0] === key).map((pair) => pair[1]);
      return values.length ? values.join(", ") : null;
    }
    has(name) {
      const key = String(name).toLowerCase();
      return this._list.some((pair) => pair[0] === key);
    }
    delete(name) {
      const key = String(name).toLowerCase();
      this._list = this._list.filter((pair) => pair[0] !== key);
    }
    forEach(callback, self_arg) {
      for (const pair of this.entries()) callback.call(self_arg, pair[1], pair[0], this);
    }
    getSetCookie() {
      return this._list.filter((pair) => pair[0] === "set-cookie").map((pair) => pair[1]);
    }
    *entries() {
      const names = Array.from(new Set(this._list.map((pair) => pair[0]))).sort();
      for (const name of names) yield [name, this.get(name)];
    }
    *keys() {
      for (const pair of this.entries()) yield pair[0];
    }
    *values() {
      for (const pair of this.entries()) yield pair[1];
    }
    [Symbol.iterator]() {
      return this.entries();
    }
  }
  class FormData {
    constructor() {
      this._fields = [];
    }
    _entry(name, value, filename) {
      if (value instanceof Blob) {
        const file_name = filename !== undefined ? String(filename) : value instanceof File ? value.name : "blob";
        return [String(name), value, file_name];
      }
      return [String(name), String(value)];
    }
    append(name, value, filename) {
      this._fields.push(this._entry(name, value, filename));
    }
    set(name, value, filename) {
      this.delete(name);
      this.append(name, value, filename);
    }
    get(name) {
      const found = this._fields.find((field) => field[0] === String(name));
      return found ? found[1] : null;
    }
    getAll(name) {
      return this._fields.filter((field) => field[0] === String(name)).map((field) => field[1]);
    }
    has(name) {
      return this._fields.some((field) => field[0] === String(name));
    }
    delete(name) {
      this._fields = this._fields.filter((field) => field[0] !== String(name));
    }
    *entries() {
      for (const field of this._fields.slice()) yield [field[0], field[1]];
    }
    *keys() {
      for (const field of this._fields.slice()) yield field[0];
    }
    *values() {
      for (const field of this._fields.slice()) yield field[1];
    }
    [Symbol.iterator]() {
      return this.entries();
    }
  }
  define(global, "Headers", Headers);
  define(global, "FormData", FormData);

  function body_tag(body) {
    try {
      return Object.prototype.toString.call(body).slice(8, -1);
    } catch (_error) {
      return typeof body;
    }
  }
  // The request descriptor's body for a fetch body value.
  function describe_body(body) {
    if (body === undefined || body === null) return { bodyType: "empty" };
    if (typeof body === "string") return { bodyType: "text", text: body };
    if (body instanceof URLSearchParams) return { bodyType: "urlsearchparams", text: body.toString() };
    if (body instanceof Blob) return { bodyType: "blob", blobId: body._blobId, type: body.type };
    if (body instanceof FormData) {
      return {
        bodyType: "formdata",
        fields: body._fields.map((field) =>
          field[1] instanceof Blob
            ? { fieldType: "blob", name: field[0], blobId: field[1]._blobId, type: field[1].type, filename: field[2] }
            : { fieldType: "text", name: field[0], value: field[1] },
        ),
      };
    }
    const bytes = as_bytes(body);
    if (bytes && !Array.isArray(body)) return { bodyType: "bytes", bytes };
    const proto = Object.getPrototypeOf(body);
    if (typeof body === "object" && (proto === Object.prototype || proto === null)) return { bodyType: "json", text: JSON.stringify(body) };
    throw new TypeError(`Unsupported fetch body type: ${body_tag(body)}`);
  }
  class Request {
    constructor(input, init) {
      const options = init || {};
      if (input instanceof Request) {
        this.url = input.url;
        this.method = input.method;
        this.headers = new Headers(input.headers);
        this._body = input._body;
        this.signal = input.signal;
      } else {
        this.url = String(input);
        this.method = "GET";
        this.headers = new Headers();
        this._body = undefined;
        this.signal = undefined;
      }
      if (options.method !== undefined) this.method = String(options.method).toUpperCase();
      if (options.headers !== undefined) this.headers = new Headers(options.headers);
      if (options.body !== undefined) this._body = options.body;
      if (options.signal !== undefined) this.signal = options.signal;
    }
    clone() {
      return new Request(this);
    }
    text() {
      return new Response(this._body).text();
    }
    json() {
      return new Response(this._body).json();
    }
    arrayBuffer() {
      return new Response(this._body).arrayBuffer();
    }
  }
  function bytes_stream(bytes) {
    return new ReadableStream({
      start(controller) {
        if (bytes.length) controller.enqueue(bytes);
        controller.close();
      },
    });
  }
  class Response {
    constructor(body, init) {
      const options = init || {};
      this.status = options.status === undefined ? 200 : options.status;
      this.statusText = options.statusText === undefined ? "" : String(options.statusText);
      this.headers = new Headers(options.headers);
      this.url = options.url || "";
      this.redirected = false;
      this.type = "default";
      this.bodyUsed = false;
      if (body === undefined || body === null) this.body = null;
      else if (body instanceof ReadableStream) this.body = body;
      else if (typeof body === "string") {
        this.body = bytes_stream(new TextEncoder().encode(body));
        if (!this.headers.has("content-type")) this.headers.set("content-type", "text/plain;charset=UTF-8");
      } else if (body instanceof Blob) this.body = bytes_stream(body._bytes());
      else if (body instanceof URLSearchParams) this.body = bytes_stream(new TextEncoder().encode(body.toString()));
      else {
        const bytes = as_bytes(body);
        if (!bytes) throw new TypeError(`Unsupported Response body type: ${body_tag(body)}`);
        this.body = bytes_stream(bytes);
      }
    }
    get ok() {
      return this.status >= 200 && this.status <= 299;
    }
    static json(value, init) {
      const response = new Response(JSON.stringify(value), init);
      response.headers.set("content-type", "application/json");
      return response;
    }
    static error() {
      const response = new Response(null, { status: 0 });
      response.type = "error";
      return response;
    }
    async bytes() {
      if (this.bodyUsed) throw new TypeError("Body has already been consumed.");
      this.bodyUsed = true;
      if (!this.body) return new Uint8Array(0);
      const reader = this.body.getReader();
      const chunks = [];
      let size = 0;
      for (;;) {
        const step = await reader.read();
        if (step.done) break;
        const bytes = as_bytes(step.value) || new TextEncoder().encode(String(step.value));
        chunks.push(bytes);
        size += bytes.length;
      }
      const out = new Uint8Array(size);
      let offset = 0;
      for (const chunk of chunks) {
        out.set(chunk, offset);
        offset += chunk.length;
      }
      return out;
    }
    async arrayBuffer() {
      return buffer_of(await this.bytes());
    }
    async text() {
      return host.utf8Decode(await this.arrayBuffer());
    }
    async json() {
      return JSON.parse(await this.text());
    }
    async blob() {
      return new Blob([await this.bytes()], { type: this.headers.get("content-type") || "" });
    }
    clone() {
      if (this.bodyUsed) throw new TypeError("Body has already been consumed.");
      let body = null;
      if (this.body) {
        const branches = this.body.tee();
        this.body = branches[0];
        body = branches[1];
      }
      const copy = new Response(body, { status: this.status, statusText: this.statusText, headers: this.headers, url: this.url });
      return copy;
    }
  }
  define(global, "Request", Request);
  define(global, "Response", Response);

  const fetch_body_stream = (body_stream_id, signal) => {
    const reads = new Set();
    let finished = false;
    const stream = new ReadableStream({
      pull(controller) {
        const read = rpc("http.body.read", { bodyStreamId: body_stream_id }, null);
        const entry = {};
        const guarded = new Promise((resolve, reject) => {
          entry.reject = reject;
          read.then(resolve, reject);
        });
        reads.add(entry);
        return guarded.then(
          (answer) => {
            reads.delete(entry);
            if (answer.done) {
              finished = true;
              controller.close();
            } else controller.enqueue(as_bytes(answer.value) || new Uint8Array(0));
          },
          (error) => {
            reads.delete(entry);
            finished = true;
            controller.error(error);
          },
        );
      },
      cancel() {
        if (finished) return undefined;
        finished = true;
        return rpc("http.body.cancel", { bodyStreamId: body_stream_id }, null).then(
          () => undefined,
          () => undefined,
        );
      },
    });
    if (signal) {
      signal.addEventListener(
        "abort",
        () => {
          if (finished) return;
          finished = true;
          rpc("http.body.cancel", { bodyStreamId: body_stream_id }, null).catch(() => {});
          for (const entry of reads) entry.reject(abort_error());
          reads.clear();
          stream._controller.error(abort_error());
        },
        { once: true },
      );
    }
    return stream;
  };

  define(global, "fetch", function fetch(input, init) {
    return new Promise((resolve, reject) => {
      let request;
      let descriptor;
      try {
        request = new Request(input, init);
        const signal = request.signal;
        if (signal && signal.aborted) {
          reject(abort_error());
          return;
        }
        const body = describe_body(request._body);
        if ((request.method === "GET" || request.method === "HEAD") && body.bodyType !== "empty") {
          throw new TypeError(`fetch ${request.method} request cannot have body type=${body.bodyType}`);
        }
        const headers = [];
        for (const pair of request.headers._list) headers.push([pair[0], pair[1]]);
        descriptor = { url: request.url, method: request.method, headers, body };
      } catch (error) {
        reject(error);
        return;
      }
      const signal = request.signal;
      const ac_id = signal && signal._acId !== undefined ? signal._acId : -1;
      let rpc_id = null;
      let settled = false;
      const on_abort = () => {
        if (settled) return;
        settled = true;
        if (rpc_id !== null) host.rpcCancel(rpc_id);
        reject(abort_error());
      };
      let prepared;
      try {
        // The worker swaps blob ids for bytes and announces the upstream request of the call
        // that owns the signal.
        prepared = host.fetchPrepare(ac_id);
      } catch (error) {
        reject(error);
        return;
      }
      if (signal) signal.addEventListener("abort", on_abort, { once: true });
      rpc("http.request", descriptor, prepared || null, (id) => (rpc_id = id)).then(
        (answer) => {
          if (settled) return;
          settled = true;
          if (signal) signal.removeEventListener("abort", on_abort);
          const body = answer.bodyStreamId ? fetch_body_stream(answer.bodyStreamId, signal) : null;
          const response = new Response(body, { status: answer.status, statusText: answer.statusText, headers: answer.headers || [] });
          response.url = answer.finalUrl || request.url;
          if (answer.bodyBytes && !body) response.body = bytes_stream(as_bytes(answer.bodyBytes) || new Uint8Array(0));
          resolve(response);
        },
        (error) => {
          if (settled) return;
          settled = true;
          if (signal) signal.removeEventListener("abort", on_abort);
          reject(error);
        },
      );
    });
  });

  // ------------------------------------------------------------------------------------------
  // crypto (performed by the host)
  let keys = new WeakSet();
  const subtle = {
    digest(algorithm, data) {
      const bytes = as_bytes(data);
      if (!bytes) return Promise.reject(new TypeError("digest expects a BufferSource"));
      return host_async("digest", { algorithm, bytes }).then((answer) => buffer_of(answer));
    },
    importKey(format, key_data, algorithm, extractable, usages) {
      const data = format === "jwk" ? key_data : as_bytes(key_data);
      const request = { format, keyData: data, algorithm, extractable: !!extractable, usages: usages || [] };
      return key_records.create(() => host_async("importKey", request)).then((answer) => {
        const key = { _keyId: answer._keyId, type: answer.type, algorithm, extractable: !!extractable, usages: usages || [] };
        keys.add(key);
        key_records.add(answer._keyId, key);
        return key;
      });
    },
    sign(algorithm, key, data) {
      if (!key || !keys.has(key)) return Promise.reject(new TypeError("Invalid CryptoKey"));
      return host_async("sign", { algorithm, keyId: key._keyId, bytes: as_bytes(data) }).then((answer) => buffer_of(answer));
    },
    verify(algorithm, key, signature, data) {
      if (!key || !keys.has(key)) return Promise.reject(new TypeError("Invalid CryptoKey"));
      return host_async("verify", { algorithm, keyId: key._keyId, signature: as_bytes(signature), bytes: as_bytes(data) });
    },
  };
  define(global, "crypto", {
    randomUUID: () => host.randomUUID(),
    getRandomValues(array) {
      const view = as_bytes(array);
      if (!view || Array.isArray(array)) throw new TypeError("getRandomValues expects an integer typed array");
      if (view.byteLength > 65536) throw named_error("QuotaExceededError", "getRandomValues: the array is longer than 65536 bytes");
      view.set(new Uint8Array(host.randomBytes(view.byteLength)));
      return array;
    },
    subtle,
  });

  // ------------------------------------------------------------------------------------------
  // Intl (formatting by the host; a failure gives the input back as text)
  function intl_class(kind, method) {
    return class {
      constructor(locales, options) {
        this._locales = locales === undefined ? null : locales;
        this._options = options === undefined ? null : options;
      }
      _call(name, args, fallback) {
        try {
          return JSON.parse(host.intl(kind, JSON.stringify([this._locales, this._options]), name, JSON.stringify(args)));
        } catch (_error) {
          return fallback();
        }
      }
      resolvedOptions() {
        return this._call("resolvedOptions", [], () => ({ locale: "en" }));
      }
      [method](...args) {
        const wire = args.map((arg) => (arg instanceof Date ? { $date: arg.getTime() } : arg));
        if (kind === "Collator") return this._call("compare", wire, () => (String(args[0]) < String(args[1]) ? -1 : String(args[0]) > String(args[1]) ? 1 : 0));
        return this._call(method, wire, () => String(args[0]));
      }
    };
  }
  const intl = global.Intl || {};
  define(intl, "NumberFormat", intl_class("NumberFormat", "format"));
  define(intl, "DateTimeFormat", intl_class("DateTimeFormat", "format"));
  define(intl, "PluralRules", intl_class("PluralRules", "select"));
  define(intl, "Collator", intl_class("Collator", "compare"));
  define(global, "Intl", intl);

  // ------------------------------------------------------------------------------------------
  // The extension context
  const record = { manifest: null, handlers: null, defined: false, dynamicKeys: [], dynamicCapabilityKeys: {} };
  const translations = JSON.parse(host.translations());
  const ctx_base = {
    storage: {},
    files: {},
    host: JSON.parse(host.hostInfo()),
    config: JSON.parse(host.config()),
    input: { type: "text", text: "" },
    manifest: null,
  };
  for (const name of ["get", "getMany", "set", "delete", "list", "clear", "getQuota"]) {
    ctx_base.storage[name] = function () {
      return rpc(`storage.${name}`, args_param(arguments), null);
    };
  }
  for (const name of ["stat", "realpath", "readFile", "readTextFile", "readDirectory", "writeFile", "writeTextFile", "createDirectory", "delete", "rename", "copy"]) {
    ctx_base.files[name] = function () {
      const answer = rpc(`files.${name}`, args_param(arguments), null);
      return name === "readFile" ? answer.then((value) => as_bytes(value) || value) : answer;
    };
  }
  const db_handles = new Map();
  ctx_base.db = function (path, options) {
    const readonly = !!(options && options.readonly);
    const key = `${readonly ? "ro" : "rw"}:${String(path)}`;
    if (db_handles.has(key)) return db_handles.get(key);
    const sql_of = (strings) => Array.prototype.join.call(strings, "?");
    const handle = {
      query(strings, ...params) {
        return rpc("db.query", { path: String(path), sql: sql_of(strings), params, readonly }, null);
      },
      execute(strings, ...params) {
        if (readonly) throw new Error("[ctx.db] Cannot execute write operations on a readonly database");
        return rpc("db.execute", { path: String(path), sql: sql_of(strings), params }, null);
      },
    };
    db_handles.set(key, handle);
    return handle;
  };
  ctx_base.clipboard = {
    readText: () => rpc("clipboard.read", null, null),
    writeText: (text) => rpc("clipboard.write", { text: String(text) }, null),
  };
  ctx_base.openURL = (url) => rpc("openURL", { url: String(url) }, null);
  ctx_base.audio = { play: (kind, payload) => rpc("audio.play", { kind, payload }, null) };
  ctx_base.platform = { ttsVoices: () => rpc("platform.ttsVoices", null, null) };
  ctx_base.ws = {
    connect(url) {
      const permissions = JSON.parse(host.permissions());
      if (!permissions.includes("network")) {
        return Promise.reject(new Error(`Extension ${instance_id} requires "network" permission to use ctx.ws.connect`));
      }
      if (!/^wss?:\/\//i.test(String(url))) return Promise.reject(new Error(`Extension ${instance_id} requires a ws or wss URL to use ctx.ws.connect`));
      return new Promise((resolve, reject) => {
        const id = host.wsConnect(String(url));
        const socket = { id, handlers: { message: [], close: [], error: [] }, opened: false };
        sockets.set(id, socket);
        socket.open = () => {
          socket.opened = true;
          resolve({
            send: (data) => {
              const bytes = typeof data === "string" ? null : as_bytes(data);
              host.wsSend(id, bytes ? "" : String(data), bytes ? [buffer_of(bytes)] : []);
            },
            close: () => host.wsClose(id),
            onMessage: (callback) => void socket.handlers.message.push(callback),
            onClose: (callback) => void socket.handlers.close.push(callback),
            onError: (callback) => void socket.handlers.error.push(callback),
          });
        };
        socket.fail = () => reject(new Error("WebSocket connection failed"));
      });
    },
  };
  const sockets = new Map();

  function plural_category(locale, count) {
    const base = String(locale || "en").toLowerCase().split(/[-_]/)[0];
    if (base === "zh") return "other";
    if (base === "en") return count === 1 ? "one" : "other";
    try {
      return JSON.parse(host.intl("PluralRules", JSON.stringify([base, null]), "select", JSON.stringify([count])));
    } catch (_error) {
      return "other";
    }
  }
  function lookup_translation(key) {
    if (Object.prototype.hasOwnProperty.call(translations, key) && typeof translations[key] === "string") return translations[key];
    let node = translations;
    for (const part of String(key).split(".")) {
      if (!node || typeof node !== "object" || !Object.prototype.hasOwnProperty.call(node, part)) return undefined;
      node = node[part];
    }
    return typeof node === "string" ? node : undefined;
  }
  ctx_base.t = function (key, params) {
    let text;
    if (params && typeof params.count === "number") {
      text = lookup_translation(`${key}_${plural_category(ctx_base.host.locale, params.count)}`);
      if (text === undefined) text = lookup_translation(`${key}_other`);
    }
    if (text === undefined) text = lookup_translation(key);
    if (text === undefined) return String(key);
    if (!params) return text;
    return text.replace(/\{\{\s*([^{}\s]+)\s*\}\}/g, (whole, name) => (Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole));
  };
  define(global, "__ctx", ctx_base);

  define(global, "defineExtension", function defineExtension(manifest, handlers) {
    if (arguments.length < 2 || manifest === undefined || handlers === undefined) return manifest;
    record.manifest = manifest;
    record.handlers = handlers;
    record.defined = true;
    ctx_base.manifest = manifest;
    record.dynamicKeys = dynamic_keys(manifest && manifest.service && manifest.service.preferences);
    record.dynamicCapabilityKeys = {};
    const capabilities = manifest && Array.isArray(manifest.capabilities) ? manifest.capabilities : [];
    for (const capability of capabilities) {
      if (!capability || typeof capability.id !== "string") continue;
      const found = dynamic_keys(capability.preferences);
      if (found.length) record.dynamicCapabilityKeys[capability.id] = found;
    }
    return manifest;
  });
  function dynamic_keys(preferences) {
    if (!preferences || typeof preferences !== "object") return [];
    return Object.keys(preferences).filter((key) => preferences[key] && preferences[key].dynamicPlaceholders === true);
  }

  // ------------------------------------------------------------------------------------------
  // Local processes and audio streams of one call
  // One handle map for the VM: an instance-scoped process spawned by one call is driven by later
  // calls, and a script can use only handles it received.
  const process_handles = new WeakMap();
  function local_process_manager(call_id, settings_time) {
    const handles = process_handles;
    const process_error = (error) => {
      if (error && typeof error === "object" && typeof error.code === "string") {
        return named_error("LocalProcessError", typeof error.message === "string" && error.message ? error.message : "Local process operation failed.", { code: error.code });
      }
      return error;
    };
    const call_rpc = (method, params) => rpc(method, params, call_id).catch((error) => Promise.reject(process_error(error)));
    const id_of = (handle) => {
      const id = handle && typeof handle === "object" ? handles.get(handle) : undefined;
      if (id === undefined) throw named_error("LocalProcessError", "Local process handle is invalid for this extension instance.", { code: "INVALID_HANDLE" });
      return id;
    };
    const guarded = (body) =>
      function () {
        try {
          return body.apply(null, arguments);
        } catch (error) {
          return Promise.reject(error);
        }
      };
    return {
      spawn: guarded((options) => {
        if (!options || typeof options !== "object" || Array.isArray(options)) throw new TypeError("Process options must be an object.");
        if (options.scope !== "invocation" && options.scope !== "instance") {
          throw named_error("LocalProcessError", "Process scope must be invocation or instance.", { code: "INVALID_OPTIONS" });
        }
        if (settings_time && options.scope === "instance") {
          throw named_error("LocalProcessError", "Settings callbacks may only spawn invocation-scoped processes.", { code: "SCOPE_NOT_ALLOWED" });
        }
        return call_rpc("process.spawn", options).then((answer) => {
          const handle = Object.freeze({ id: answer.processId });
          handles.set(handle, answer.processId);
          return handle;
        });
      }),
      write: guarded(async (handle, chunk) => {
        const id = id_of(handle);
        if (!(chunk instanceof Uint8Array)) throw new TypeError("Process input must be a Uint8Array.");
        for (let offset = 0; offset < chunk.length; offset += 262144) {
          await call_rpc("process.write", { processId: id, bytes: chunk.subarray(offset, offset + 262144) });
        }
      }),
      closeStdin: guarded((handle) => call_rpc("process.closeStdin", { processId: id_of(handle) })),
      readStdout: guarded((handle, max_bytes) =>
        call_rpc("process.readStdout", { processId: id_of(handle), maxBytes: max_bytes }).then((value) => (value === null ? null : as_bytes(value))),
      ),
      readStderr: guarded((handle, max_bytes) =>
        call_rpc("process.readStderr", { processId: id_of(handle), maxBytes: max_bytes }).then((value) => (value === null ? null : as_bytes(value))),
      ),
      wait: guarded((handle) => call_rpc("process.wait", { processId: id_of(handle) })),
      terminate: guarded((handle) => call_rpc("process.terminate", { processId: id_of(handle) })),
    };
  }
  function call_audio(call_id) {
    return {
      play(kind, payload) {
        if (kind === "audio-bytes" && payload && typeof payload === "object") {
          const bytes = as_bytes(payload.bytes);
          return rpc("audio.play", { kind, payload: Object.assign({}, payload, { bytes: bytes || payload.bytes }) }, null);
        }
        if (kind !== "audio-stream") return ctx_base.audio.play(kind, payload);
        return play_stream(call_id, payload);
      },
    };
  }
  async function play_stream(call_id, payload) {
    if (!payload || typeof payload !== "object") throw new TypeError("audio-stream payload must be an object");
    if (payload.format !== "pcm-s16le" || payload.channels !== 1) throw new TypeError("audio-stream requires mono pcm-s16le");
    if (!Number.isInteger(payload.sampleRate) || payload.sampleRate <= 0) throw new TypeError("audio-stream sampleRate must be a positive integer");
    const chunks = payload.chunks;
    if (!chunks || typeof chunks[Symbol.asyncIterator] !== "function") throw new TypeError("audio-stream chunks must be an AsyncIterable<Uint8Array>");
    try {
      await rpc("audio.stream.open", { format: "pcm-s16le", sampleRate: payload.sampleRate, channels: 1 }, call_id);
      for await (const chunk of chunks) {
        if (!(chunk instanceof Uint8Array)) throw new TypeError("audio-stream chunks must contain Uint8Array values");
        for (let offset = 0; offset < chunk.length; offset += 16384) {
          await rpc("audio.stream.chunk", { bytes: chunk.subarray(offset, offset + 16384) }, call_id);
        }
      }
      await rpc("audio.stream.end", null, call_id);
      return null;
    } catch (error) {
      await rpc("audio.stream.abort", null, call_id).catch(() => {});
      throw error;
    }
  }

  // ------------------------------------------------------------------------------------------
  // Calls
  const calls = new Map();
  function emit(kind, call, payload) {
    const wire = to_wire(payload);
    host.emit(kind, call.id, wire.json, wire.buffers);
  }
  function finish(call, kind, payload) {
    if (call.finished) return;
    let wire;
    let failure;
    try {
      wire = to_wire(payload);
    } catch (error) {
      // A result that is not a JSON value (a cycle, a BigInt) still ends the call, as an error.
      failure = named_error("ExtensionContractError", `Extension result could not be copied out of the sandbox: ${error && error.message}`);
    }
    call.finished = true;
    calls.delete(call.id);
    if (wire) host.emit(kind, call.id, wire.json, wire.buffers);
    else host.emit("error", call.id, failure_json(failure), []);
  }
  function fail(call, error) {
    if (call.finished) return;
    call.finished = true;
    calls.delete(call.id);
    host.emit("error", call.id, failure_json(error), []);
  }
  const is_thenable = (value) => value !== null && (typeof value === "object" || typeof value === "function") && typeof value.then === "function";
  const is_record = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

  function copy_base(ctx, names) {
    for (const name of names) ctx[name] = ctx_base[name];
    return ctx;
  }
  function resolve_config(config, keys_list, placeholder_context, input) {
    if (!keys_list.length || !is_record(config)) return config;
    const resolved = JSON.parse(host.resolvePlaceholders(JSON.stringify({ value: config, keys: keys_list, context: placeholder_context || {}, input: input || null })));
    return resolved.value;
  }
  function completion_setters(ctx, call) {
    ctx.setCompletion = (value) => {
      if (call.completion !== undefined) throw new Error("ctx.setCompletion() can only be called once per capability invocation.");
      const levels = ["success", "info", "warning"];
      const valid = is_record(value) && Object.keys(value).length === 2 && typeof value.message === "string" && levels.includes(value.level);
      if (!valid) throw named_error("ExtensionContractError", 'ctx.setCompletion() requires exactly { message: string, level: "success" | "info" | "warning" }.');
      call.completion = { message: value.message, level: value.level };
    };
    ctx.reportTranslationCompleteness = (value) => {
      if (call.completeness !== undefined) throw new Error("ctx.reportTranslationCompleteness() can only be called once per capability invocation.");
      if (value !== "incomplete" && value !== "possibly-incomplete") throw new Error('ctx.reportTranslationCompleteness() requires "incomplete" or "possibly-incomplete".');
      call.completeness = value;
    };
  }
  function terminal_extras(call) {
    const extras = {};
    if (call.completion !== undefined) extras.completion = call.completion;
    if (call.completeness !== undefined) extras.translationCompleteness = call.completeness;
    return extras;
  }
  function answer_plain(call, value) {
    if (is_thenable(value)) {
      value.then(
        (result) => finish(call, "result", Object.assign({ result: result === undefined ? null : result }, terminal_extras(call))),
        (error) => fail(call, error),
      );
    } else finish(call, "result", Object.assign({ result: value === undefined ? null : value }, terminal_extras(call)));
  }
  async function answer_stream(call, value) {
    let current = value;
    try {
      while (is_thenable(current)) current = await current;
      if (call.cancelled) return;
      if (current === undefined || current === null) return finish(call, "done", terminal_extras(call));
      let step;
      if (typeof current.getReader === "function") {
        const reader = current.getReader();
        call.source = () => reader.cancel();
        step = () => reader.read();
      } else if (typeof current[Symbol.asyncIterator] === "function") {
        const iterator = current[Symbol.asyncIterator]();
        call.source = () => (typeof iterator.return === "function" ? iterator.return() : undefined);
        step = () => iterator.next();
      } else if (typeof current.next === "function") {
        call.source = () => (typeof current.return === "function" ? current.return() : undefined);
        step = () => current.next();
      } else {
        emit("snapshot", call, current);
        return finish(call, "done", terminal_extras(call));
      }
      for (;;) {
        const next = await step();
        if (call.cancelled) return;
        if (!next || next.done) return finish(call, "done", terminal_extras(call));
        emit("delta", call, next.value);
      }
    } catch (error) {
      if (!call.cancelled) fail(call, error);
    }
  }
  async function answer_iterator(call, iterator) {
    call.source = () => (typeof iterator.return === "function" ? iterator.return() : undefined);
    try {
      for (;;) {
        const next = await iterator.next();
        if (call.cancelled) return;
        if (!next || next.done) return finish(call, "done", {});
        emit("delta", call, next.value);
      }
    } catch (error) {
      if (!call.cancelled) fail(call, error);
    }
  }

  function field_handler(params, name) {
    const preferences = record.handlers.service && record.handlers.service.preferences;
    const field = preferences && preferences[params.fieldKey];
    return field && typeof field[name] === "function" ? field[name] : null;
  }
  function capability_field_handler(params, name) {
    const capabilities = record.handlers.capabilities;
    const capability = capabilities && capabilities[params.capabilityId];
    const preferences = capability && capability.preferences;
    const field = preferences && preferences[params.fieldKey];
    return field && typeof field[name] === "function" ? field[name] : null;
  }
  const field_defaults = { when: true, disabled: false, options: null, validate: null, preview: null };
  const field_names = ["options", "when", "disabled", "validate", "preview"];

  function start_call(call, method, params) {
    const handlers = record.handlers;
    if (method === "onload") {
      if (typeof handlers.onload !== "function") return finish(call, "result", { result: null });
      const ctx = copy_base({}, ["input", "config", "manifest", "host", "storage", "files", "db", "openURL", "clipboard", "ws", "t", "platform"]);
      ctx.previousVersion = params.previousVersion === undefined ? null : params.previousVersion;
      ctx.audio = call_audio(call.id);
      ctx.localProcess = local_process_manager(call.id, false);
      ctx.timing = timing(call);
      ctx_base.previousVersion = ctx.previousVersion;
      const result = handlers.onload(ctx);
      if (is_thenable(result)) result.then(() => finish(call, "result", { result: null }), (error) => fail(call, error));
      else finish(call, "result", { result: null });
      return;
    }
    if (method === "setConfig") {
      ctx_base.config = is_record(params.config) ? params.config : {};
      return finish(call, "result", { result: null });
    }
    if (method === "run") return start_stage_run(call, params);
    if (method === "capability.run" || method === "capability.runBatch") return start_capability(call, method, params);
    if (method === "when") {
      const stage = params.stageType && handlers.stages && handlers.stages[params.stageType];
      if (!stage || typeof stage.when !== "function") return finish(call, "result", { result: true });
      const ctx = stage_ctx(call, params);
      let result;
      try {
        result = stage.when(ctx);
      } catch (error) {
        log_degraded("when-callback", error);
        return finish(call, "result", { result: true });
      }
      if (is_thenable(result)) {
        result.then(
          (value) => finish(call, "result", { result: value }),
          (error) => {
            log_degraded("when-callback", error);
            finish(call, "result", { result: true });
          },
        );
      } else finish(call, "result", { result });
      return;
    }
    const dot = method.indexOf(".");
    const family = dot > 0 ? method.slice(0, dot) : "";
    const name = dot > 0 ? method.slice(dot + 1) : "";
    if (family === "fields" && field_names.includes(name)) {
      const handler = field_handler(params, name);
      if (!handler) return finish(call, "result", { result: field_defaults[name] });
      const ctx = settings_ctx(call, ctx_base.config, null);
      const config = is_record(params.config) ? params.config : ctx_base.config;
      const value = name === "validate" || name === "preview" ? handler(params.value === undefined ? "" : params.value, config, ctx) : handler(config, ctx);
      return answer_plain(call, value);
    }
    if ((family === "capabilityPreference" || family === "entryField") && field_names.includes(name)) {
      const handler = capability_field_handler(params, name);
      if (!handler) return finish(call, "result", { result: name === "options" ? [] : field_defaults[name] });
      let config = is_record(params.capabilityValues) ? params.capabilityValues : {};
      if (family === "entryField") config = Object.assign({}, config, is_record(params.entryValues) ? params.entryValues : is_record(params.draftValues) ? params.draftValues : {});
      const ctx = settings_ctx(call, config, { id: params.capabilityId, config });
      const value = name === "validate" || name === "preview" ? handler(params.value, ctx) : handler(ctx);
      return answer_plain(call, value);
    }
    throw new Error(`Unknown method: ${method}`);
  }
  function timing(call) {
    let marked = false;
    return {
      mark(name) {
        if (name !== "upstream-request-start" || marked) return;
        marked = true;
        host.milestone(call.id, name);
      },
    };
  }
  function settings_ctx(call, config, capability) {
    const ctx = copy_base({}, ["host", "storage", "manifest", "files", "db", "openURL", "clipboard", "t", "platform", "input"]);
    ctx.audio = call_audio(call.id);
    ctx.localProcess = local_process_manager(call.id, true);
    ctx.config = config;
    if (capability) ctx.capability = capability;
    return ctx;
  }
  function call_controller(call) {
    const controller = new AbortController();
    call.controller = controller;
    host.abortBind(controller._acId, call.id);
    return controller;
  }
  function stage_ctx(call, params) {
    const ctx = copy_base({}, ["manifest", "host", "storage", "files", "db", "openURL", "clipboard", "ws", "t", "platform"]);
    ctx.previousVersion = ctx_base.previousVersion === undefined ? null : ctx_base.previousVersion;
    ctx.input = params.input === undefined ? { type: "text", text: "" } : params.input;
    const config = is_record(params.config) ? params.config : ctx_base.config;
    ctx.config = resolve_config(config, record.dynamicKeys, params.dynamicPlaceholderContext, ctx.input);
    ctx.signal = call_controller(call).signal;
    ctx.audio = call_audio(call.id);
    ctx.localProcess = local_process_manager(call.id, false);
    ctx.timing = timing(call);
    return ctx;
  }
  function start_stage_run(call, params) {
    const stages = record.handlers.stages;
    const stage = stages && stages[params.stageType];
    if (!stage || typeof stage.run !== "function") throw new Error(`Stage not found: ${params.stageType}`);
    const ctx = stage_ctx(call, params);
    call.cancelHandle = true;
    host.milestone(call.id, "extension-run-start");
    let result;
    if (params.stageType === "recognize") {
      const image = params.image !== undefined ? params.image : ctx.input && ctx.input.image;
      result = stage.run(image, params.lang === undefined ? "auto" : params.lang, ctx);
    }
    else result = stage.run(params.text === undefined ? "" : params.text, ctx);
    if (call.stream && params.stageType === "process") return answer_stream(call, result);
    if (result && typeof result.next === "function") return answer_iterator(call, result);
    return answer_plain(call, result);
  }
  function start_capability(call, method, params) {
    const capabilities = record.handlers.capabilities;
    const entry = capabilities && capabilities[params.capabilityId];
    let handler = null;
    if (method === "capability.run") {
      handler = typeof entry === "function" ? entry : entry && typeof entry.run === "function" ? entry.run : null;
      if (!handler) throw new Error(`Capability run not found: ${params.capabilityId}`);
    } else {
      handler = entry && typeof entry.runBatch === "function" ? entry.runBatch : null;
      if (!handler) return finish(call, "result", { result: { outcome: "unsupported" } });
    }
    const ctx = copy_base({}, ["host", "manifest", "storage", "files", "db", "openURL", "clipboard", "ws", "t"]);
    ctx.audio = call_audio(call.id);
    ctx.localProcess = local_process_manager(call.id, false);
    ctx.timing = timing(call);
    ctx.signal = call_controller(call).signal;
    ctx.input = params.input === undefined || params.input === null ? { type: "void" } : params.input;
    const config = is_record(params.config) ? params.config : ctx_base.config;
    ctx.config = resolve_config(config, record.dynamicKeys, params.dynamicPlaceholderContext, ctx.input);
    let capability_config = params.capability && is_record(params.capability.config) ? params.capability.config : is_record(params.capabilityInstance) ? params.capabilityInstance : {};
    capability_config = resolve_config(capability_config, record.dynamicCapabilityKeys[params.capabilityId] || [], params.dynamicPlaceholderContext, ctx.input);
    ctx.capability = { id: params.capabilityId, config: capability_config };
    ctx.params = params.params;
    ctx.workflowState = params.workflowState;
    ctx.workflowCarry = params.workflowCarry;
    ctx.workflowSinkInput = params.workflowSinkInput;
    if (method === "capability.run") completion_setters(ctx, call);
    call.cancelHandle = true;
    host.milestone(call.id, "extension-run-start");
    const result = handler(ctx);
    if (call.stream && method === "capability.run") return answer_stream(call, result);
    return answer_plain(call, result);
  }

  // ------------------------------------------------------------------------------------------
  // Internals the worker drives
  return {
    defined: () => record.defined && record.manifest !== null && record.handlers !== null,
    metadata() {
      const describe = (preferences) => {
        const out = {};
        let any = false;
        if (!preferences || typeof preferences !== "object") return null;
        for (const key of Object.keys(preferences)) {
          const field = preferences[key];
          if (!field || typeof field !== "object") continue;
          const has = field_names.filter((name) => typeof field[name] === "function");
          const deps = Array.isArray(field.deps) ? field.deps : null;
          const refresh = Array.isArray(field.refreshDeps) ? field.refreshDeps : null;
          if (!has.length && !deps && !refresh) continue;
          const item = { deps: deps || [] };
          if (refresh) item.refreshDeps = refresh;
          if (typeof field.preview === "function") item.hasPreview = true;
          out[key] = item;
          any = true;
        }
        return any ? out : null;
      };
      const handlers = record.handlers || {};
      const metadata = {};
      const service = describe(handlers.service && handlers.service.preferences);
      if (service) metadata.service = { preferences: service };
      const capabilities = [];
      if (handlers.capabilities && typeof handlers.capabilities === "object") {
        for (const id of Object.keys(handlers.capabilities)) {
          const entry = handlers.capabilities[id];
          const preferences = entry && typeof entry === "object" ? describe(entry.preferences) : null;
          if (preferences) capabilities.push({ id, preferences });
        }
      }
      if (capabilities.length) metadata.capabilities = capabilities;
      return JSON.stringify(metadata);
    },
    encodeFailure: (value) => failure_json(value),
    call(call_id, method, params_json, buffers, stream) {
      const call = { id: call_id, stream, finished: false, cancelled: false };
      calls.set(call_id, call);
      try {
        if (!record.defined || !record.handlers) throw new Error(`Extension ${instance_id} is not active`);
        start_call(call, method, from_wire(params_json, buffers));
      } catch (error) {
        fail(call, error);
      }
    },
    cancel(call_id) {
      const call = calls.get(call_id);
      if (!call || !call.cancelHandle) {
        if (ctx_base.signal && typeof ctx_base.signal === "object") ctx_base.signal.aborted = true;
        return false;
      }
      call.cancelled = true;
      calls.delete(call_id);
      if (call.controller) call.controller.abort();
      if (call.source) {
        try {
          const done = call.source();
          if (is_thenable(done)) done.then(undefined, () => {});
        } catch (error) {
          log_degraded("unhandled-promise", error);
        }
      }
      return true;
    },
    activeCalls: () => JSON.stringify(Array.from(calls.values()).filter((call) => call.cancelHandle).map((call) => call.id)),
    updateConfig(json) {
      ctx_base.config = JSON.parse(json);
    },
    unload() {
      const handlers = record.handlers;
      if (!record.defined || !handlers || typeof handlers.onunload !== "function") return;
      try {
        const result = handlers.onunload();
        if (is_thenable(result)) result.then(undefined, () => {});
      } catch (_error) {
        // Unload errors are ignored.
      }
    },
    release(cancel_streams) {
      for (const call of Array.from(calls.values())) {
        call.cancelled = true;
        if (cancel_streams && call.source) {
          try {
            const done = call.source();
            if (is_thenable(done)) done.then(undefined, () => {});
          } catch (_error) {
            // Released with the VM.
          }
        }
      }
      calls.clear();
      for (const id of timers.keys()) host.timerClear(id);
      timers.clear();
      pending.clear();
      sockets.clear();
      keys = new WeakSet();
      blob_records.clear();
      abort_records.clear();
      key_records.clear();
      record.manifest = null;
      record.handlers = null;
      record.defined = false;
      ctx_base.manifest = null;
    },
    settle(id, ok, json, buffers) {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      if (ok) entry.resolve(from_wire(json, buffers));
      else entry.reject(rebuild_failure(JSON.parse(json)));
    },
    fireTimer(id) {
      const timer = timers.get(id);
      if (!timer) return;
      if (!timer.repeat) timers.delete(id);
      try {
        timer.callback.apply(undefined, timer.args);
      } catch (error) {
        log_degraded(timer.repeat ? "interval-callback" : "timer-callback", error);
      }
    },
    wsEvent(id, type, json, buffers) {
      const socket = sockets.get(id);
      if (!socket) return;
      if (type === "open") return socket.open();
      if (type === "fail") {
        sockets.delete(id);
        return socket.fail();
      }
      const data = type === "message" ? (buffers.length ? new Uint8Array(buffers[0]) : JSON.parse(json)) : type === "close" ? JSON.parse(json) : "WebSocket error";
      if (type === "close") sockets.delete(id);
      for (const callback of socket.handlers[type] || []) {
        try {
          callback(data);
        } catch (error) {
          log_degraded("websocket-callback", error);
        }
      }
    },
  };
})();
