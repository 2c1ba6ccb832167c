// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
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

