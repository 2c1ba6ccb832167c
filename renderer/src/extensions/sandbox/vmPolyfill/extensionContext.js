// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
  // ------------------------------------------------------------------------------------------
  // The extension context
  const record = { manifest: null, handlers: null, defined: false, dynamicKeys: [], dynamicCapabilityKeys: {}, promptKeys: [], promptCapabilityKeys: {} };
  const translations = JSON.parse(host.translations());
  const ctx_base = {
    storage: {},
    files: {},
    host: JSON.parse(host.hostInfo()),
    config: JSON.parse(host.config()),
    input: { type: "text", text: "" },
    manifest: null,
  };
  for (const name of ["get", "getMany", "set", "delete", "list", "clear", "getQuota"]) {
    ctx_base.storage[name] = function () {
      return rpc(`storage.${name}`, args_param(arguments), null);
    };
  }
  for (const name of ["stat", "realpath", "readFile", "readTextFile", "readDirectory", "writeFile", "writeTextFile", "createDirectory", "delete", "rename", "copy"]) {
    ctx_base.files[name] = function () {
      const answer = rpc(`files.${name}`, args_param(arguments), null);
      return name === "readFile" ? answer.then((value) => as_bytes(value) || value) : answer;
    };
  }
  const db_handles = new Map();
  ctx_base.db = function (path, options) {
    const readonly = !!(options && options.readonly);
    const key = `${readonly ? "ro" : "rw"}:${String(path)}`;
    if (db_handles.has(key)) return db_handles.get(key);
    const sql_of = (strings) => Array.prototype.join.call(strings, "?");
    const handle = {
      query(strings, ...params) {
        return rpc("db.query", { path: String(path), sql: sql_of(strings), params, readonly }, null);
      },
      execute(strings, ...params) {
        if (readonly) throw new Error("[ctx.db] Cannot execute write operations on a readonly database");
        return rpc("db.execute", { path: String(path), sql: sql_of(strings), params }, null);
      },
    };
    db_handles.set(key, handle);
    return handle;
  };
  ctx_base.clipboard = {
    readText: () => rpc("clipboard.read", null, null),
    writeText: (text) => rpc("clipboard.write", { text: String(text) }, null),
  };
  ctx_base.openURL = (url) => rpc("openURL", { url: String(url) }, null);
  ctx_base.audio = { play: (kind, payload) => rpc("audio.play", { kind, payload }, null) };
  ctx_base.platform = { ttsVoices: () => rpc("platform.ttsVoices", null, null) };
  ctx_base.ws = {
    connect(url) {
      const permissions = JSON.parse(host.permissions());
      if (!permissions.includes("network")) {
        return Promise.reject(new Error(`Extension ${instance_id} requires "network" permission to use ctx.ws.connect`));
      }
      if (!/^wss?:\/\//i.test(String(url))) return Promise.reject(new Error(`Extension ${instance_id} requires a ws or wss URL to use ctx.ws.connect`));
      return new Promise((resolve, reject) => {
        const id = host.wsConnect(String(url));
        const socket = { id, handlers: { message: [], close: [], error: [] }, opened: false };
        sockets.set(id, socket);
        socket.open = () => {
          socket.opened = true;
          resolve({
            send: (data) => {
              const bytes = typeof data === "string" ? null : as_bytes(data);
              host.wsSend(id, bytes ? "" : String(data), bytes ? [buffer_of(bytes)] : []);
            },
            close: () => host.wsClose(id),
            onMessage: (callback) => void socket.handlers.message.push(callback),
            onClose: (callback) => void socket.handlers.close.push(callback),
            onError: (callback) => void socket.handlers.error.push(callback),
          });
        };
        socket.fail = () => reject(new Error("WebSocket connection failed"));
      });
    },
  };
  const sockets = new Map();

  function plural_category(locale, count) {
    const base = String(locale || "en").toLowerCase().split(/[-_]/)[0];
    if (base === "zh") return "other";
    if (base === "en") return count === 1 ? "one" : "other";
    try {
      return JSON.parse(host.intl("PluralRules", JSON.stringify([base, null]), "select", JSON.stringify([count])));
    } catch (_error) {
      return "other";
    }
  }
  function lookup_translation(key) {
    if (Object.prototype.hasOwnProperty.call(translations, key) && typeof translations[key] === "string") return translations[key];
    let node = translations;
    for (const part of String(key).split(".")) {
      if (!node || typeof node !== "object" || !Object.prototype.hasOwnProperty.call(node, part)) return undefined;
      node = node[part];
    }
    return typeof node === "string" ? node : undefined;
  }
  ctx_base.t = function (key, params) {
    let text;
    if (params && typeof params.count === "number") {
      text = lookup_translation(`${key}_${plural_category(ctx_base.host.locale, params.count)}`);
      if (text === undefined) text = lookup_translation(`${key}_other`);
    }
    if (text === undefined) text = lookup_translation(key);
    if (text === undefined) return String(key);
    if (!params) return text;
    return text.replace(/\{\{\s*([^{}\s]+)\s*\}\}/g, (whole, name) => (Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole));
  };
  define(global, "__ctx", ctx_base);

  define(global, "defineExtension", function defineExtension(manifest, handlers) {
    if (arguments.length < 2 || manifest === undefined || handlers === undefined) return manifest;
    record.manifest = manifest;
    record.handlers = handlers;
    record.defined = true;
    ctx_base.manifest = manifest;
    const service_preferences = manifest && manifest.service && manifest.service.preferences;
    record.dynamicKeys = dynamic_keys(service_preferences);
    record.promptKeys = prompt_keys(service_preferences);
    record.dynamicCapabilityKeys = {};
    record.promptCapabilityKeys = {};
    const capabilities = manifest && Array.isArray(manifest.capabilities) ? manifest.capabilities : [];
    for (const capability of capabilities) {
      if (!capability || typeof capability.id !== "string") continue;
      const found = dynamic_keys(capability.preferences);
      if (found.length) record.dynamicCapabilityKeys[capability.id] = found;
      const prompts = prompt_keys(capability.preferences);
      if (prompts.length) record.promptCapabilityKeys[capability.id] = prompts;
    }
    return manifest;
  });
  function dynamic_keys(preferences) {
    if (!preferences || typeof preferences !== "object") return [];
    return Object.keys(preferences).filter((key) => preferences[key] && preferences[key].dynamicPlaceholders === true);
  }
  // Prose settings (text areas) are prompts: a language there reads as its name.
  function prompt_keys(preferences) {
    return dynamic_keys(preferences).filter((key) => {
      const control = preferences[key].control;
      return Boolean(control) && control.widget === "textarea";
    });
  }

