// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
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

