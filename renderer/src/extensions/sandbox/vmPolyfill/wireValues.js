// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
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
  // Text that cannot hold a bytes marker, not even one spelt with escapes, parses without the
  // reviver, which would otherwise run once for every value.
  function from_wire(json, buffers) {
    if (json.indexOf(bytes_marker) < 0 && json.indexOf("\\u") < 0) return JSON.parse(json);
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

