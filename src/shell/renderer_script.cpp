#include "src/shell/renderer_script.h"

#include <string_view>

#include "src/core/json.h"
#include "src/platform/webview.h"

namespace shell {

namespace {

// Placeholders: @PREFIX@, @POST@, @POST_BYTES@, @STARTED@, @RECEIVE@ (JSON strings) and
// @METADATA@ (a JSON object).
constexpr std::string_view script_template = R"js((function () {
  'use strict';
  var prefix = @PREFIX@;
  var internalsName = prefix + 'INTERNALS__';
  if (Object.prototype.hasOwnProperty.call(window, internalsName)) return;
  var postName = @POST@;
  var postBytesName = @POST_BYTES@;
  // Bytes from this size go beside the call's text where the port carries them.
  var besideMinBytes = 32 * 1024;
  var receiveName = @RECEIVE@;
  var channelPrefix = '__CHANNEL__:';
  var nextCallId = 1;
  // The native reader's limit, counting the message itself as the first level.
  var maxNestingLevels = 128;
  var pending = new Map();
  var listeners = new Map();
  var channels = new Map();
  var nextChannelId = (Math.floor(Math.random() * 0x7fffffff) >>> 0) + 1;

  function post(text) {
    var send = window[postName];
    if (typeof send !== 'function') throw new Error('the native bridge is not available');
    send(text);
  }

  // The browser's own Base64 where it has one: many times faster on large bodies.
  var nativeBase64 = typeof Uint8Array.prototype.toBase64 === 'function' &&
    typeof Uint8Array.fromBase64 === 'function';

  function toBase64(view) {
    var bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
    if (nativeBase64) return bytes.toBase64();
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return btoa(parts.join(''));
  }

  function fromBase64(text) {
    if (nativeBase64) {
      var decoded = Uint8Array.fromBase64(text);
      return decoded.buffer;
    }
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  }

  function normaliseHeaders(headers) {
    if (!headers) return undefined;
    var out = {};
    if (typeof Headers !== 'undefined' && headers instanceof Headers) {
      headers.forEach(function (value, name) { out[name] = value; });
    } else if (Array.isArray(headers)) {
      headers.forEach(function (entry) { out[String(entry[0])] = String(entry[1]); });
    } else {
      Object.keys(headers).forEach(function (name) { out[name] = String(headers[name]); });
    }
    return out;
  }

  // JSON.stringify escapes exactly the surrogates that have no partner; an
  // escape is one after an even run of backslashes.
  var unpairedSurrogateEscape = /(?:^|[^\\])(?:\\\\)*\\u[dD][89a-fA-F][0-9a-fA-F]{2}/;

  function countUpTo(text, character, limit) {
    var count = 0;
    for (var at = text.indexOf(character); at >= 0 && count <= limit; at = text.indexOf(character, at + 1)) count += 1;
    return count;
  }

  function nestingDepth(text) {
    var depth = 0;
    var deepest = 0;
    var inString = false;
    for (var i = 0; i < text.length; i += 1) {
      var c = text.charCodeAt(i);
      if (inString) {
        if (c === 0x5c) i += 1;
        else if (c === 0x22) inString = false;
      } else if (c === 0x22) {
        inString = true;
      } else if (c === 0x7b || c === 0x5b) {
        depth += 1;
        if (depth > deepest) deepest = depth;
      } else if (c === 0x7d || c === 0x5d) {
        depth -= 1;
      }
    }
    return deepest;
  }

  // How deep JSON.stringify writes a value made of plain objects, arrays and
  // primitives only, as deep as its text nests (walked once, far faster than
  // reading a large text); -1 for a value with anything else in it (a toJSON,
  // an instance of a class), whose text is read instead. Stops past the limit.
  function plainDepth(value, above) {
    if (value === null || typeof value !== 'object') return 0;
    if (typeof value.toJSON === 'function') return -1;
    var array = Array.isArray(value);
    var proto = Object.getPrototypeOf(value);
    if (array ? proto !== Array.prototype : proto !== Object.prototype && proto !== null) return -1;
    if (above + 1 > maxNestingLevels) return 1;
    var keys = array ? null : Object.keys(value);
    var count = array ? value.length : keys.length;
    var deepest = 0;
    for (var i = 0; i < count && above + 1 + deepest <= maxNestingLevels; i += 1) {
      var inner = plainDepth(array ? value[i] : value[keys[i]], above + 1);
      if (inner < 0) return -1;
      if (inner > deepest) deepest = inner;
    }
    return deepest + 1;
  }

  // The native reader refuses these; a call that holds one is refused here,
  // since its answer could never come back.
  function unsendableReason(text, message) {
    // Without any escape the pattern cannot match: a search is ten times faster.
    if (text.indexOf('\\u') >= 0 && unpairedSurrogateEscape.test(text)) {
      return 'its arguments hold text with an unpaired surrogate';
    }
    var openings = countUpTo(text, '{', maxNestingLevels) + countUpTo(text, '[', maxNestingLevels);
    if (openings > maxNestingLevels) {
      var depth = plainDepth(message, 0);
      if (depth < 0) depth = nestingDepth(text);
      if (depth > maxNestingLevels) return 'its arguments nest more than ' + (maxNestingLevels - 1) + ' levels deep';
    }
    return '';
  }

  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      var id = nextCallId++;
      var message = { id: id, cmd: cmd };
      var bytes = null;
      if (args instanceof ArrayBuffer) bytes = new Uint8Array(args);
      else if (ArrayBuffer.isView(args)) bytes = args;
      var postBytes = window[postBytesName];
      var beside = bytes !== null && bytes.byteLength >= besideMinBytes && typeof postBytes === 'function';
      if (bytes === null) message.payload = args === undefined || args === null ? {} : args;
      else if (!beside) message.bytes = toBase64(bytes);
      var headers = normaliseHeaders(options && options.headers);
      if (headers) message.headers = headers;
      var text;
      try {
        text = JSON.stringify(message);
      } catch (error) {
        reject(String(error));
        return;
      }
      var unsendable = unsendableReason(text, message);
      if (unsendable) {
        reject('Command ' + cmd + ' not sent: ' + unsendable);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        if (beside) {
          postBytes(text, bytes).catch(function (error) {
            if (!pending.has(id)) return;
            if (error && error.notSent) {
              // The port could not take the bytes beside: they go in the text.
              message.bytes = toBase64(bytes);
              post(JSON.stringify(message));
              return;
            }
            pending.delete(id);
            reject('Command ' + cmd + ' not sent: ' + (error && error.message ? error.message : String(error)));
          });
        } else {
          post(text);
        }
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  function Channel(onmessage) {
    if (!(this instanceof Channel)) throw new TypeError('Channel is a constructor');
    this.id = nextChannelId;
    nextChannelId = nextChannelId >= 0xffffffff ? 1 : nextChannelId + 1;
    this.onmessage = typeof onmessage === 'function' ? onmessage : function () {};
    this._next = 0;
    this._held = new Map();
    channels.set(this.id, this);
  }
  Channel.prototype._deliver = function (index, message) {
    // Messages may overtake each other on the way; hand them on in order.
    this._held.set(index, message);
    while (this._held.has(this._next)) {
      var next = this._held.get(this._next);
      this._held.delete(this._next);
      this._next += 1;
      try { this.onmessage(next); } catch (error) { console.error(error); }
    }
  };
  Channel.prototype.close = function () { channels.delete(this.id); };
  Channel.prototype.toJSON = function () { return channelPrefix + this.id; };

  function listen(event, handler) {
    return invoke('plugin:event|listen', { event: event }).then(function (id) {
      listeners.set(id, { event: event, handler: handler });
      return function unlisten() {
        if (!listeners.delete(id)) return Promise.resolve();
        return invoke('plugin:event|unlisten', { event: event, eventId: id });
      };
    });
  }

  // The page's start is over: the port sets up what it left out of it. Settles
  // once that is done (at once where the port leaves nothing out).
  var startedName = @STARTED@;
  function started() {
    var start = window[startedName];
    if (typeof start !== 'function') return Promise.resolve();
    try {
      return Promise.resolve(start()).then(function () { return undefined; }, function () { return undefined; });
    } catch (error) {
      return Promise.resolve();
    }
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: target, event: event, payload: payload === undefined ? null : payload
    });
  }

  function receive(text, bytes) {
    var message;
    try { message = JSON.parse(text); } catch (error) { return; }
    if (!message || typeof message !== 'object') return;
    if (message.kind === 'answer') {
      var call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if (!message.ok) call.reject(message.value);
      else if (message.bytesBeside === true) call.resolve(bytes instanceof ArrayBuffer ? bytes : new ArrayBuffer(0));
      else if (typeof message.bytes === 'string') call.resolve(fromBase64(message.bytes));
      else call.resolve(message.value);
    } else if (message.kind === 'event') {
      (message.ids || []).forEach(function (id) {
        var listener = listeners.get(id);
        if (!listener) return;
        try {
          listener.handler({ event: message.event, id: id, payload: message.payload });
        } catch (error) {
          console.error(error);
        }
      });
    } else if (message.kind === 'channel') {
      var channel = channels.get(message.id);
      if (channel) channel._deliver(message.index, message.message);
    }
  }

  Object.defineProperty(window, receiveName, {
    value: receive, configurable: false, enumerable: false, writable: false
  });
  Object.defineProperty(window, internalsName, {
    configurable: false, enumerable: false, writable: false,
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      emit: emit,
      emitTo: emitTo,
      started: started,
      Channel: Channel,
      metadata: Object.freeze(@METADATA@)
    })
  });
})();
)js";

void replace_all(std::string& text, std::string_view token, std::string_view value) {
  for (auto at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
}

}  // namespace

std::string port_global_prefix() {
  constexpr std::string_view suffix = "IPC_POST__";
  std::string_view name = platform::page_post_function_name;
  if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return std::string(name);
}

std::string renderer_script(const RendererScriptOptions& options) {
  std::string script(script_template);
  const std::string metadata = core::write_json(
      core::Json{{"webviewLabel", options.webview_label}, {"windowLabel", options.window_label}});
  replace_all(script, "@PREFIX@", core::write_json(core::Json(options.global_prefix)));
  replace_all(script, "@POST@",
              core::write_json(core::Json(std::string(platform::page_post_function_name))));
  replace_all(script, "@POST_BYTES@",
              core::write_json(core::Json(std::string(platform::page_post_bytes_function_name))));
  replace_all(script, "@STARTED@",
              core::write_json(core::Json(std::string(platform::page_started_function_name))));
  replace_all(script, "@RECEIVE@",
              core::write_json(core::Json(std::string(platform::page_receive_function_name))));
  replace_all(script, "@METADATA@", metadata);
  return script;
}

}  // namespace shell
