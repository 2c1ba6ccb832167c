// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
  // ------------------------------------------------------------------------------------------
  // Intl (formatting by the host; a failure gives the input back as text)
  function intl_class(kind, method) {
    return class {
      constructor(locales, options) {
        this._locales = locales === undefined ? null : locales;
        this._options = options === undefined ? null : options;
      }
      _call(name, args, fallback) {
        try {
          return JSON.parse(host.intl(kind, JSON.stringify([this._locales, this._options]), name, JSON.stringify(args)));
        } catch (_error) {
          return fallback();
        }
      }
      resolvedOptions() {
        return this._call("resolvedOptions", [], () => ({ locale: "en" }));
      }
      [method](...args) {
        const wire = args.map((arg) => (arg instanceof Date ? { $date: arg.getTime() } : arg));
        if (kind === "Collator") return this._call("compare", wire, () => (String(args[0]) < String(args[1]) ? -1 : String(args[0]) > String(args[1]) ? 1 : 0));
        return this._call(method, wire, () => String(args[0]));
      }
    };
  }
  const intl = global.Intl || {};
  define(intl, "NumberFormat", intl_class("NumberFormat", "format"));
  define(intl, "DateTimeFormat", intl_class("DateTimeFormat", "format"));
  define(intl, "PluralRules", intl_class("PluralRules", "select"));
  define(intl, "Collator", intl_class("Collator", "compare"));
  define(global, "Intl", intl);

