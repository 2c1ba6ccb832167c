// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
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

