// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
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

