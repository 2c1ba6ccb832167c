// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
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

