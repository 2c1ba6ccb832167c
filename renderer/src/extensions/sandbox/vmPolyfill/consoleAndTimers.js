// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
  // ------------------------------------------------------------------------------------------
  // console, timers, microtasks
  const to_log_arg = (item) => {
    if (item instanceof Error) return `${item.name}: ${item.message}`;
    if (typeof item === "function") return "[function]";
    if (typeof item === "symbol" || typeof item === "bigint") return String(item);
    return item;
  };
  function log_with(level) {
    return function () {
      let json;
      try {
        json = JSON.stringify(Array.prototype.map.call(arguments, to_log_arg));
      } catch (_error) {
        json = JSON.stringify(Array.prototype.map.call(arguments, (item) => String(item)));
      }
      host.log(level, json);
    };
  }
  define(global, "console", { log: log_with("info"), debug: log_with("info"), info: log_with("info"), warn: log_with("warn"), error: log_with("error") });

  const timers = new Map();
  function set_timer(callback, delay, args, repeat) {
    if (typeof callback !== "function") throw new TypeError("Timer callback must be a function");
    const id = host.timerSet(Math.max(0, Number(delay) || 0), repeat);
    timers.set(id, { callback, args, repeat });
    return id;
  }
  function clear_timer(id) {
    if (timers.delete(id)) host.timerClear(id);
  }
  define(global, "setTimeout", (callback, delay, ...args) => set_timer(callback, delay, args, false));
  define(global, "setInterval", (callback, delay, ...args) => set_timer(callback, delay, args, true));
  define(global, "clearTimeout", clear_timer);
  define(global, "clearInterval", clear_timer);
  define(global, "queueMicrotask", (callback) => {
    Promise.resolve().then(() => {
      try {
        callback();
      } catch (error) {
        log_degraded("microtask-callback", error);
      }
    });
  });
  define(global, "structuredClone", (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value))));
  define(global, "performance", { now: () => host.now() });
  define(global, "self", global);

