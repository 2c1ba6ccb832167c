// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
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
          // A form holds back a field whose visibility its script decides until it has answered.
          if (typeof field.when === "function") item.hasWhen = true;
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
