// Helpers shared by the built-in extensions. They are compiled into each
// built-in script, so they may use only what the sandbox offers.

function ExtensionError(message, options) {
  var opts = options || {};
  var error = new Error(message);
  Object.setPrototypeOf(error, ExtensionError.prototype);
  error.name = "ExtensionError";
  if (opts.details !== undefined) error.details = opts.details;
  if (opts.code !== undefined) error.code = opts.code;
  if (opts.status !== undefined) error.status = opts.status;
  if (opts.retryable !== undefined) error.retryable = opts.retryable;
  if (opts.action !== undefined) error.action = opts.action;
  if (opts.cause !== undefined) error.cause = opts.cause;
  return error;
}
ExtensionError.prototype = Object.create(Error.prototype, {
  constructor: { value: ExtensionError, writable: true, configurable: true },
});

function isAbortError(error, signal) {
  if (signal && signal.aborted) return true;
  return !!error && typeof error === "object" && error.name === "AbortError";
}

// The call was cancelled: the abort goes up unchanged, never wrapped.
function rethrowIfAborted(error, signal) {
  if (isAbortError(error, signal)) throw error;
}

function translate(ctx, key, params) {
  if (ctx && typeof ctx.t === "function") return ctx.t(key, params);
  return key;
}

function getCapabilityInputText(input) {
  if (input && input.type === "text" && typeof input.text === "string") return input.text;
  return "";
}

function getCapabilityInputImage(input) {
  if (input && input.type === "image" && input.image && typeof input.image.length === "number") return input.image;
  return new Uint8Array(0);
}

function getCapabilityInputRecognitionMode(input) {
  if (!input || input.type !== "image") throw new ExtensionError("OCR capability input must be an image");
  return input.recognitionMode;
}

function isBlankText(value) {
  return typeof value !== "string" || value.trim() === "";
}

function countWords(text) {
  var trimmed = text.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).length;
}

function countLines(text) {
  return text === "" ? 0 : text.split("\n").length;
}

function getTranslationInput(input, capabilityConfig) {
  if (input && input.translation && typeof input.translation === "object") return input.translation;
  var config = capabilityConfig || {};
  var text = getCapabilityInputText(input);
  var source = config.defaultSourceLang;
  var target = typeof config.defaultTargetLang === "string" ? config.defaultTargetLang.trim() : "";
  var wordCount = countWords(text);
  return {
    text: text,
    sourceLang: isBlankText(source) || source.trim() === "auto" ? null : source.trim(),
    targetLang: target === "" ? "en" : target,
    isSingleWord: wordCount === 1,
    wordCount: wordCount,
    textLength: text.length,
    lineCount: countLines(text),
    alternateTargetLang: "",
  };
}

function capabilityConfigOf(ctx) {
  var capability = ctx && ctx.capability;
  return capability && capability.config && typeof capability.config === "object" ? capability.config : {};
}

function toTranslationBaseContext(ctx) {
  var copy = Object.assign({}, ctx);
  copy.input = getTranslationInput(ctx.input, capabilityConfigOf(ctx));
  return copy;
}

function mergeCapabilityConfig(ctx) {
  return Object.assign({}, (ctx && ctx.config) || {}, capabilityConfigOf(ctx));
}

function readRequiredCredentialString(config, key, options) {
  var opts = options || {};
  var raw = config ? config[key] : undefined;
  var invalid = { ok: false, messageKey: opts.invalidMessageKey || opts.missingMessageKey };
  if (raw === undefined || raw === null) return { ok: false, messageKey: opts.missingMessageKey };
  if (typeof raw !== "string") return invalid;
  var value = raw.trim();
  if (value === "") return { ok: false, messageKey: opts.missingMessageKey };
  if (typeof opts.maxLength === "number" && value.length > opts.maxLength) return invalid;
  if (opts.pattern && !new RegExp(opts.pattern).test(value)) return invalid;
  return { ok: true, value: value };
}

var SENSITIVE_QUERY_NAMES = [
  "access_token", "api_key", "apikey", "appkey", "client_id", "client_secret", "cookie", "credential",
  "key", "secret", "secret_key", "secretkey", "signature", "sign", "token",
];
var SENSITIVE_MEMBER_NAMES = [
  "access_token", "api-key", "api_key", "apikey", "apiKey", "appKey", "Authorization", "client_id",
  "client_secret", "Cookie", "credential", "secret", "secretKey", "signature", "sign", "token",
  "x-api-key", "x-goog-api-key",
];

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\-]/g, "\\$&");
}

var SENSITIVE_QUERY_RE = new RegExp(
  "([?&;](?:" + SENSITIVE_QUERY_NAMES.map(escapeRegExp).join("|") + ")=)[^&#\\s\"']*", "gi");
var SENSITIVE_MEMBER_ALTERNATION = SENSITIVE_MEMBER_NAMES.map(escapeRegExp).join("|");
var SENSITIVE_JSON_RE = new RegExp(
  "(\"(?:" + SENSITIVE_MEMBER_ALTERNATION + ")\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]\\s]+)", "gi");
var SENSITIVE_ASSIGNMENT_RE = new RegExp(
  "(^|[^A-Za-z0-9_\"-])((?:" + SENSITIVE_MEMBER_ALTERNATION + ")\\s*[:=]\\s*)" +
    "(?!\\[REDACTED\\]|\"\\[REDACTED\\]\"|Bearer\\b|Basic\\b)([^\\s,;&\"'}]+)", "gi");
var AUTHORIZATION_CREDENTIAL_RE = /\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=:-]+/gi;

function sanitizeSensitiveText(text) {
  if (typeof text !== "string" || text === "") return text;
  return text
    .replace(AUTHORIZATION_CREDENTIAL_RE, "$1 [REDACTED]")
    .replace(SENSITIVE_QUERY_RE, "$1[REDACTED]")
    .replace(SENSITIVE_JSON_RE, "$1\"[REDACTED]\"")
    .replace(SENSITIVE_ASSIGNMENT_RE, "$1$2[REDACTED]");
}

function sanitizeErrorMessage(error) {
  if (error && typeof error === "object" && typeof error.message === "string") {
    return sanitizeSensitiveText(error.message);
  }
  return sanitizeSensitiveText(String(error));
}

var PROVIDER_DETAIL_LIMIT = 200;
// An error body is read only this far: a provider answering megabytes of
// error text must not hold the call.
var PROVIDER_ERROR_BODY_READ_LIMIT_BYTES = 16384;

function cutText(text, limit) {
  return text.length > limit ? text.slice(0, limit) : text;
}

async function readResponseTextPrefix(response, maxBytes) {
  if (!response.body || typeof response.body.getReader !== "function") {
    var whole = await response.text();
    return whole.length > maxBytes ? whole.slice(0, maxBytes) : whole;
  }
  var reader = response.body.getReader();
  var decoder = new TextDecoder();
  var text = "";
  var received = 0;
  try {
    while (received < maxBytes) {
      var step = await reader.read();
      if (step.done) break;
      var chunk = step.value;
      if (received + chunk.length > maxBytes) chunk = chunk.subarray(0, maxBytes - received);
      received += chunk.length;
      text += decoder.decode(chunk, { stream: true });
    }
    text += decoder.decode();
  } finally {
    try {
      await reader.cancel();
    } catch (_ignored) {
      // The body is dropped either way.
    }
  }
  return text;
}

async function readProviderHttpErrorDetail(response) {
  try {
    var text = (await readResponseTextPrefix(response, PROVIDER_ERROR_BODY_READ_LIMIT_BYTES)).trim();
    if (text === "") return undefined;
    return cutText(sanitizeSensitiveText(text), PROVIDER_DETAIL_LIMIT);
  } catch (error) {
    return cutText(sanitizeSensitiveText("Unable to read provider error body: " + sanitizeErrorMessage(error)),
      PROVIDER_DETAIL_LIMIT);
  }
}

var PROVIDER_DETAIL_MEMBERS = [
  "code", "detail", "details", "error", "errorcode", "error_code", "errno", "errormessage", "error_message",
  "message", "msg", "reason", "status", "statuscode", "status_code",
];

function providerResponseErrorDetail(value) {
  if (!value || typeof value !== "object" || Array.isArray(value)) return undefined;
  var summary = {};
  var count = 0;
  var keys = Object.keys(value);
  for (var i = 0; i < keys.length && count < 12; i += 1) {
    var key = keys[i];
    var member = value[key];
    var scalar = member === null || typeof member === "string" || typeof member === "number" ||
      typeof member === "boolean";
    if (scalar && PROVIDER_DETAIL_MEMBERS.indexOf(key.toLowerCase()) >= 0) {
      summary[key] = member;
      count += 1;
    }
  }
  if (count === 0 && keys.length === 0) return undefined;
  summary.responseKeys = keys.slice(0, 20);
  var text = cutText(sanitizeSensitiveText(JSON.stringify(summary)), PROVIDER_DETAIL_LIMIT);
  return text === "" ? undefined : text;
}

var LOCAL_PROCESS_ERROR_CODES = [
  "PERMISSION_DENIED", "SCOPE_NOT_ALLOWED", "INVALID_OPTIONS", "COMMAND_NOT_FOUND", "SPAWN_FAILED",
  "INVALID_HANDLE", "CROSS_INSTANCE", "PROCESS_CLOSED", "INVOCATION_CLOSED", "IO_FAILED", "TERMINATION_FAILED",
];

function isLocalProcessError(value) {
  return !!value && typeof value === "object" && value.name === "LocalProcessError" &&
    typeof value.message === "string" && value.message !== "" &&
    LOCAL_PROCESS_ERROR_CODES.indexOf(value.code) >= 0;
}

function isSuccessStatus(status) {
  return status >= 200 && status < 300;
}

function isRetryableStatus(status) {
  return status === 429 || (status >= 500 && status < 600);
}

// One GET or POST through the sandbox fetch, with the failures every web
// built-in reports alike.
async function fetchProvider(ctx, url, init, failureMessage) {
  var signal = ctx && ctx.signal;
  var response;
  try {
    response = await fetch(url, Object.assign({ signal: signal }, init || {}));
  } catch (error) {
    rethrowIfAborted(error, signal);
    throw new ExtensionError(failureMessage, { retryable: true, details: sanitizeErrorMessage(error), cause: error });
  }
  if (!isSuccessStatus(response.status)) {
    var detail = await readProviderHttpErrorDetail(response);
    throw new ExtensionError(("HTTP " + response.status + " " + (response.statusText || "")).trim(), {
      status: response.status,
      retryable: isRetryableStatus(response.status),
      details: detail,
    });
  }
  return response;
}

async function readProviderJson(response, invalidMessage) {
  var text = await readResponseTextPrefix(response, MAX_PROVIDER_JSON_BYTES);
  try {
    return JSON.parse(text);
  } catch (_error) {
    throw new ExtensionError(invalidMessage, {
      code: "provider_response_invalid",
      details: cutText(sanitizeSensitiveText(text.trim()), PROVIDER_DETAIL_LIMIT),
    });
  }
}

// A JSON answer of a web service is small; a larger one is not an answer.
var MAX_PROVIDER_JSON_BYTES = 8 * 1024 * 1024;

function textItems(text, audio) {
  var item = { type: "text", text: text };
  if (audio) item.audio = audio;
  return { items: [item] };
}
