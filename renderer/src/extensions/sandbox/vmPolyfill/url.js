// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
  // ------------------------------------------------------------------------------------------
  // URL and URLSearchParams (parsing by the host)
  class URLSearchParams {
    constructor(init) {
      this._pairs = [];
      this._owner = null;
      if (init === undefined || init === null) return;
      if (init instanceof URLSearchParams) this._pairs = init._pairs.map((pair) => pair.slice());
      else if (typeof init === "string") this._pairs = JSON.parse(host.searchParse(init));
      else if (typeof init[Symbol.iterator] === "function") {
        for (const pair of init) {
          const list = Array.from(pair);
          if (list.length !== 2) throw new TypeError("URLSearchParams: each pair must have two items");
          this._pairs.push([String(list[0]), String(list[1])]);
        }
      } else if (typeof init === "object") {
        for (const key of Object.keys(init)) this._pairs.push([key, String(init[key])]);
      } else this._pairs = JSON.parse(host.searchParse(String(init)));
    }
    _changed() {
      if (this._owner) this._owner._setSearch(this.toString());
    }
    get size() {
      return this._pairs.length;
    }
    append(name, value) {
      this._pairs.push([String(name), String(value)]);
      this._changed();
    }
    delete(name) {
      this._pairs = this._pairs.filter((pair) => pair[0] !== String(name));
      this._changed();
    }
    get(name) {
      const found = this._pairs.find((pair) => pair[0] === String(name));
      return found ? found[1] : null;
    }
    getAll(name) {
      return this._pairs.filter((pair) => pair[0] === String(name)).map((pair) => pair[1]);
    }
    has(name) {
      return this._pairs.some((pair) => pair[0] === String(name));
    }
    set(name, value) {
      const key = String(name);
      const index = this._pairs.findIndex((pair) => pair[0] === key);
      if (index < 0) this._pairs.push([key, String(value)]);
      else {
        this._pairs[index] = [key, String(value)];
        this._pairs = this._pairs.filter((pair, i) => i <= index || pair[0] !== key);
      }
      this._changed();
    }
    sort() {
      this._pairs.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
      this._changed();
    }
    forEach(callback, self_arg) {
      for (const pair of this._pairs.slice()) callback.call(self_arg, pair[1], pair[0], this);
    }
    *entries() {
      for (const pair of this._pairs.slice()) yield [pair[0], pair[1]];
    }
    *keys() {
      for (const pair of this._pairs.slice()) yield pair[0];
    }
    *values() {
      for (const pair of this._pairs.slice()) yield pair[1];
    }
    [Symbol.iterator]() {
      return this.entries();
    }
    toString() {
      return host.searchSerialize(JSON.stringify(this._pairs));
    }
  }
  const url_fields = ["href", "protocol", "username", "password", "host", "hostname", "port", "pathname", "search", "hash"];
  class URL {
    constructor(input, base) {
      const parts = host.urlParse(String(input), base === undefined ? "" : String(base), base !== undefined);
      this._parts = JSON.parse(parts);
      this._params = null;
    }
    static canParse(input, base) {
      try {
        new URL(input, base);
        return true;
      } catch (_error) {
        return false;
      }
    }
    _set(field, value) {
      this._parts = JSON.parse(host.urlSet(this._parts.href, field, String(value)));
      if (this._params && field !== "hash") this._params._pairs = JSON.parse(host.searchParse(this._parts.search));
    }
    _setSearch(text) {
      this._parts = JSON.parse(host.urlSet(this._parts.href, "search", text));
    }
    get origin() {
      return this._parts.origin;
    }
    get searchParams() {
      if (!this._params) {
        this._params = new URLSearchParams(this._parts.search);
        this._params._owner = this;
      }
      return this._params;
    }
    toString() {
      return this._parts.href;
    }
    toJSON() {
      return this._parts.href;
    }
  }
  for (const field of url_fields) {
    Object.defineProperty(URL.prototype, field, {
      get() {
        return this._parts[field];
      },
      set(value) {
        this._set(field, value);
      },
      configurable: true,
    });
  }
  define(global, "URL", URL);
  define(global, "URLSearchParams", URLSearchParams);

