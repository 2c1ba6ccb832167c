// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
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

