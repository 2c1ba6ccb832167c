// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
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

