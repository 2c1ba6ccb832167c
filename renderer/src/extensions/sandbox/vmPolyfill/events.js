// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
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

