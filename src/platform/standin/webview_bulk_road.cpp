/*
 * Carries large messages between the program and its pages past DevTools. add_page() gives a page
 * a number, a secret and a script; the script makes a token, probes the road over a WebSocket and
 * names the token through the hello binding once the probe gets a 204. answer_message() turns a
 * socket message into an ordinary request for answer(), which delivers a call and waits for its
 * exchange, or hands out a kept text. Requests find their page through page_of(), while tokens,
 * kept texts and exchanges live in the page's own state. A text the road refuses goes by DevTools
 * instead.
 */
#include "src/platform/standin/webview_bulk_road.h"

#include <array>
#include <charconv>
#include <string_view>
#include <vector>

#include "src/core/ascii.h"
#include "src/core/constant_time.h"
#include "src/core/hex.h"
#include "src/core/json.h"
#include "src/core/random.h"

namespace platform::standin {

namespace {

constexpr std::size_t secret_bytes = 32;
// The script draws 16 random bytes and writes each as two digits, which makes 32. The two sides
// must agree, or is_bulk_token() refuses every document.
constexpr std::size_t token_hex_digits = 32;
// A reply with bytes: the text's length in bytes; the text, then the bytes.
constexpr std::string_view text_length_header = "X-Velquist-Text-Length";

// Placeholders: @ORIGIN@, @POST@, @HELLO@, @TAKE@, @STARTED@, @RECEIVE@,
// @SOCKET@ (JSON strings) and @MIN@ (a number). The messages go over a
// WebSocket of the page's own origin, which the page's policy allows and the
// browser sends to the road's port (its host rules map the application's host
// there; its page requests stay the page scheme's). A socket is no request
// the browser's inspector intercepts: a fetch or a worker's fetch from a page
// whose requests it intercepts goes through the browser process, body and all.
constexpr std::string_view road_script = R"js((function () {
  'use strict';
  if (location.origin !== @ORIGIN@ || window !== window.top) return;
  var postName = @POST@;
  var post = window[postName];
  var hello = window[@HELLO@];
  if (typeof post !== 'function' || typeof hello !== 'function') return;
  var socket = null;
  var nextRelay = 1;
  var relays = new Map();
  var queued = [];
  // A reply: "<number> <status> <text length or ->", a line feed, the body.
  function replyOf(buffer) {
    var view = new Uint8Array(buffer);
    var end = view.indexOf(10);
    var head = new TextDecoder().decode(view.subarray(0, end)).split(' ');
    var status = Number(head[1]);
    var textLength = head[2] === '-' ? null : head[2];
    var at = end + 1;
    return { n: Number(head[0]), reply: {
      status: status,
      ok: status >= 200 && status < 300,
      headers: { get: function (name) { return String(name).toLowerCase() === @TEXT_LENGTH_NAME@ ? textLength : null; } },
      text: function () { return Promise.resolve(new TextDecoder().decode(view.subarray(at))); },
      arrayBuffer: function () { return Promise.resolve(buffer.slice(at)); }
    } };
  }
  function failAll() {
    relays.forEach(function (relay) { relay.reject(new TypeError('the road is not there')); });
    relays.clear();
    queued = [];
  }
  // One message each way over the page's own socket: "<number> <what>", a
  // line feed, the body; the answer names the same number.
  function send(what, body) {
    return new Promise(function (resolve, reject) {
      if (socket === null) {
        socket = new WebSocket(@SOCKET@ + token + '/socket');
        socket.binaryType = 'arraybuffer';
        socket.onopen = function () {
          queued.forEach(function (message) { socket.send(message); });
          queued = [];
        };
        socket.onmessage = function (event) {
          var m = replyOf(event.data);
          var relay = relays.get(m.n);
          if (!relay) return;
          relays.delete(m.n);
          relay.resolve(m.reply);
        };
        socket.onclose = failAll;
      }
      if (socket.readyState > 1) {
        reject(new TypeError('the road is not there'));
        return;
      }
      var n = nextRelay++;
      relays.set(n, { resolve: resolve, reject: reject });
      var head = n + ' ' + what + '\n';
      // A text goes as the socket's text, which the browser writes as UTF-8
      // itself; bytes (a list of parts) as one buffer made for them.
      var message = head;
      if (typeof body === 'string') {
        message = head + body;
      } else if (body !== null) {
        var first = new TextEncoder().encode(head);
        var length = body.reduce(function (sum, part) { return sum + part.length; }, first.length);
        message = new Uint8Array(length);
        message.set(first);
        body.reduce(function (at, part) { message.set(part, at); return at + part.length; }, first.length);
      }
      if (socket.readyState === 1) socket.send(message);
      else queued.push(message);
    });
  }
  var random = new Uint8Array(16);
  crypto.getRandomValues(random);
  var token = Array.from(random, function (b) { return (b + 256).toString(16).slice(1); }).join('');
  var confirm;
  var confirmed = new Promise(function (resolve) { confirm = resolve; });
  var known = false;
  confirmed.then(function () { known = true; });
  // A document that cannot reach the road never names itself, and everything
  // goes by DevTools. The socket is no part of the page's start: it opens at
  // the first idle moment after the page says its start is over, or with the
  // page's first large message (a text goes by DevTools meanwhile).
  var probed;
  var reachable = new Promise(function (resolve) { probed = resolve; });
  var opened = false;
  function open() {
    if (opened) return;
    opened = true;
    send('probe', null)
      .then(function (reply) { probed(reply.status === 204); }, function () { probed(false); });
  }
  reachable.then(function (yes) { if (yes) hello(token); });
  // Bytes wait until the program knows this document (a while at most).
  var ready = reachable.then(function (yes) {
    if (!yes) return false;
    return Promise.race([confirmed, new Promise(function (resolve) { setTimeout(resolve, 5000); })]);
  });
  var startedOnce = false;
  function started() {
    if (!startedOnce && !opened) {
      if (typeof requestIdleCallback === 'function') requestIdleCallback(open, { timeout: 1000 });
      else setTimeout(open, 0);
    }
    startedOnce = true;
    return ready.then(function () { return undefined; });
  }
  function receive(text, bytes) {
    var receiver = window[@RECEIVE@];
    if (typeof receiver === 'function') receiver(text, bytes);
  }
  // A reply: nothing (204), a text, or a text with bytes after it.
  function deliver(reply) {
    if (reply.status === 204) return undefined;
    var textBytes = reply.headers.get(@TEXT_LENGTH@);
    if (textBytes === null) return reply.text().then(function (text) { receive(text); });
    return reply.arrayBuffer().then(function (body) {
      var split = Number(textBytes);
      receive(new TextDecoder().decode(new Uint8Array(body, 0, split)), body.slice(split));
    });
  }
  function postText(text) {
    // A lone surrogate would reach the program as U+FFFD by fetch; DevTools keeps it.
    if (!known || typeof text !== 'string' || text.length < @MIN@ || !text.isWellFormed()) {
      if (typeof text === 'string' && text.length >= @MIN@) open();
      post(text);
      return;
    }
    send('call', text)
      .then(function (reply) {
        // Refused before delivery: DevTools carries it instead.
        if (reply.status !== 200 && reply.status !== 204) {
          post(text);
          return undefined;
        }
        return deliver(reply);
      }, function () {
        // Not sent (a policy the page took on later): DevTools from now on.
        known = false;
        post(text);
      }).catch(function (error) { console.error('a large message was not taken: ' + error); });
  }
  // Refused before it reached the program: the caller may send it otherwise.
  function notSent(reason) {
    var error = new Error(reason);
    error.notSent = true;
    return error;
  }
  function postBytes(text, bytes) {
    var view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes)
      : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    var head = new TextEncoder().encode(String(text));
    // The caller's buffer stays theirs: what goes is a copy made now.
    var parts = [head, view.slice()];
    open();
    return ready.then(function (usable) {
      if (usable === false) throw notSent('the page cannot reach the program\'s road');
      return send('call-bytes/' + head.length, parts);
    }).then(function (reply) {
      if (reply.status !== 200 && reply.status !== 204) {
        throw notSent('the program refused it (status ' + reply.status + ')');
      }
      return deliver(reply);
    });
  }
  function take(number) {
    if (number === 0) {
      confirm();
      return;
    }
    send('take/' + number, null)
      .then(function (reply) {
        if (!reply.ok) throw new Error('status ' + reply.status);
        return deliver(reply);
      }).catch(function (error) { console.error('a large message was not taken: ' + error); });
  }
  [[postName, postText], [@POST_BYTES@, postBytes], [@TAKE@, take], [@STARTED@, started]].forEach(function (entry) {
    Object.defineProperty(window, entry[0], {
      value: entry[1], configurable: false, enumerable: false, writable: false
    });
  });
})();
)js";

// The search goes on behind the inserted value, so a value that contains the token itself is not
// replaced again and cannot loop. The closing @ belongs to the token: "@POST@" does not match
// inside "@POST_BYTES@", so the order of the replacements does not matter for such pairs.
void replace_all(std::string& text, std::string_view token, std::string_view value) {
  for (auto at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
}

// Gives the value as a JSON string with its quotes and escapes. The placeholders stand bare in the
// script, so the quotes come from here and the result is a complete JavaScript literal.
std::string json_text(std::string_view value) {
  return core::write_json(core::Json(std::string(value)));
}

// Splits a target at its slashes after dropping the query: "/bulk/3/ab?x" gives "bulk", "3", "ab",
// and a trailing slash gives an empty last part. The parts are views into the target's characters,
// so the string behind it must outlive them and stay unchanged.
std::vector<std::string_view> path_parts(std::string_view target) {
  if (const auto query = target.find('?'); query != std::string_view::npos)
    target = target.substr(0, query);
  std::vector<std::string_view> parts;
  while (!target.empty()) {
    // Only the first round can fail here, since later rounds start at a slash that was found. A
    // target without a leading slash yields no parts, which the callers' size checks then refuse.
    if (target.front() != '/') return {};
    target.remove_prefix(1);
    const auto end = target.find('/');
    parts.push_back(target.substr(0, end));
    target = end == std::string_view::npos ? std::string_view() : target.substr(end);
  }
  return parts;
}

// Takes a text only when all of it is an unsigned decimal number that fits 64 bits. "12" gives 12;
// an empty text, "-1", "12a" and a number too large give none.
std::optional<std::uint64_t> number_of(std::string_view text) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

// Checks the form alone: 32 digits, lower case as the script's toString(16) writes them. Whether a
// document has registered the token is decided later, in the page's bulk_call() and
// take_bulk_text().
bool is_bulk_token(std::string_view text) {
  if (text.size() != token_hex_digits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

namespace {

// A refusal has an empty body, so the status is all a page learns. `ours` is true only once the
// Host and Origin checks in answer() have passed; before that the header that would let a page
// read the status is left out.
LoopbackHttpResponse refused(int status, bool ours) {
  LoopbackHttpResponse response{status, {{"Cache-Control", "no-store"}}, {}};
  // Only the application's pages may read even a refusal.
  if (ours)
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(application_origin));
  return response;
}

// Without bytes the body is the text alone. With bytes the body is the text followed by them, and
// the header says where to split: a text of 5 bytes and 3 bytes of data make a body of 8 with the
// header at 5.
LoopbackHttpResponse reply_with(BulkText text) {
  LoopbackHttpResponse response{200,
                                {{"Access-Control-Allow-Origin", std::string(application_origin)},
                                 {"Cache-Control", "no-store"}},
                                {}};
  // What counts is whether bytes are present, not how many: a present but empty list still takes
  // the second form, and the page's receiver then gets an empty buffer instead of no second value.
  if (!text.bytes) {
    response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    response.body = std::move(text.text);
    return response;
  }
  response.headers.emplace_back("Content-Type", "application/octet-stream");
  // The length counts UTF-8 bytes, not characters, because the script splits the raw buffer before
  // it decodes the text.
  response.headers.emplace_back(std::string(text_length_header), std::to_string(text.text.size()));
  // A script may read a header of this kind from a cross-origin reply only when it is exposed.
  // Over the socket the same number travels in the reply's first line, which answer_message()
  // builds from this header.
  response.headers.emplace_back("Access-Control-Expose-Headers", std::string(text_length_header));
  response.body.reserve(text.text.size() + text.bytes->size());
  response.body.append(text.text).append(*text.bytes);
  return response;
}

}  // namespace

// The server's callbacks hold a plain pointer to the road. It stays valid when the unique_ptr is
// moved to the caller, since the object itself does not move, and the road owns the server that
// calls back.
core::Result<std::unique_ptr<BulkRoad>> BulkRoad::start(Deliver deliver) {
  std::unique_ptr<BulkRoad> road(new BulkRoad(std::move(deliver)));
  LoopbackHttpLimits limits{
      .max_body_bytes = bulk_road_max_body_bytes,
      .max_connections = bulk_road_max_connections,
      .idle_timeout = bulk_road_idle_timeout,
      .gate = [raw = road.get()](std::string_view target) { return raw->names_a_page(target); },
      .sockets = LoopbackSocketRoad{
          .accepts =
              [raw = road.get()](const LoopbackHttpRequest& handshake) {
                return raw->accepts_socket(handshake);
              },
          .handler =
              [raw = road.get()](const LoopbackHttpRequest& handshake, std::string message) {
                return raw->answer_message(handshake, std::move(message));
              }}};
  road->server_ = TRY(LoopbackHttpServer::start(
      "vq-webview-bulk", std::move(limits),
      [raw = road.get()](LoopbackHttpRequest request) { return raw->answer(std::move(request)); }));
  return road;
}

// The server is stopped before any member goes. pages_ and mutex_ are declared after server_, so
// they are destroyed before it, and the callbacks use both.
BulkRoad::~BulkRoad() {
  stop();
}

void BulkRoad::stop() {
  // server_ is null when start() failed before it was assigned; the destructor still comes through
  // here then.
  if (server_) server_->stop();
}

// Must run before the page's documents load, as the returned script is what they use to reach the
// road. The road keeps only a weak pointer, so being listed here does not keep a page alive.
std::string BulkRoad::add_page(const std::shared_ptr<PageState>& page) {
  std::array<std::uint8_t, secret_bytes> secret{};
  core::fill_random_bytes(secret);
  // Set before the page enters the map: page_of() reads the secret without holding mutex_, so it
  // must not change once a request can find the page.
  page->bulk_secret = core::hex_encode(secret);
  {
    std::lock_guard lock(mutex_);
    // Numbers count up from 1 and are not reused, so a late request for a removed page cannot land
    // on a newer one.
    page->bulk_index = next_index_++;
    pages_[page->bulk_index] = page;
  }
  std::string script(road_script);
  // Ends in a slash because the script appends its token and "/socket", which gives the five parts
  // that accepts_socket() looks for.
  const std::string base = "ws://" + std::string(application_host) + "/bulk/" +
                           std::to_string(page->bulk_index) + "/" + page->bulk_secret + "/";
  replace_all(script, "@ORIGIN@", json_text(application_origin));
  // The script keeps the function it finds under this name as its way by DevTools and then puts
  // its own in its place. If that function or the hello binding is not there when the script runs,
  // it returns and defines nothing.
  replace_all(script, "@POST@", json_text(page_post_function_name));
  replace_all(script, "@HELLO@", json_text(bulk_hello_binding_name));
  // In the script a take of 0 fetches nothing: it is the word that the program knows the
  // document's token. Until then texts keep going by DevTools, and bytes wait for it for at most 5
  // seconds after the probe.
  replace_all(script, "@TAKE@", json_text(bulk_take_function_name));
  replace_all(script, "@STARTED@", json_text(page_started_function_name));
  // Looked up at each delivery, not when the script starts, so the page may define its receiver
  // later. A message that arrives while there is none is dropped.
  replace_all(script, "@RECEIVE@", json_text(page_receive_function_name));
  replace_all(script, "@SOCKET@", json_text(base));
  // A number, so it goes in without quotes. The script compares it with text.length, which counts
  // UTF-16 units: 73,728 plain letters go by the road, 73,727 by DevTools.
  replace_all(script, "@MIN@", std::to_string(bulk_road_min_text_bytes));
  replace_all(script, "@POST_BYTES@", json_text(page_post_bytes_function_name));
  replace_all(script, "@TEXT_LENGTH@", json_text(text_length_header));
  // The script lower-cases the name it is asked for before comparing, so the name it compares with
  // must be lower case too.
  replace_all(script, "@TEXT_LENGTH_NAME@", json_text(core::ascii_lowercase(text_length_header)));
  return script;
}

// Later requests for the page find nothing and are refused. A number that is not in the map is
// ignored.
void BulkRoad::remove_page(const PageState& page) {
  std::lock_guard lock(mutex_);
  pages_.erase(page.bulk_index);
}

// A number that does not parse, an unknown page, a page already gone, a closed one and a wrong
// secret all give the same null, so a caller cannot tell them apart.
std::shared_ptr<PageState> BulkRoad::page_of(std::string_view index, std::string_view secret) {
  std::shared_ptr<PageState> page;
  if (const auto number = number_of(index)) {
    // Held for the lookup only. is_closed() below takes the page's own mutex, so the two locks are
    // not held together here and no order between them is needed.
    std::lock_guard lock(mutex_);
    if (auto found = pages_.find(*number); found != pages_.end()) page = found->second.lock();
  }
  if (!page || page->is_closed() || !core::constant_time_equal(secret, page->bulk_secret))
    return nullptr;
  return page;
}

// Three parts are enough, since the token and the action behind them are checked once the whole
// request is there. answer() looks the page up again, as it may close in between.
bool BulkRoad::names_a_page(std::string_view target) {
  const auto parts = path_parts(target);
  return parts.size() >= 3 && parts[0] == "bulk" && page_of(parts[1], parts[2]) != nullptr;
}

// The Host expected here differs from the one in answer(): the browser opens the socket under the
// application's name, while a direct request names the loopback address and port.
bool BulkRoad::accepts_socket(const LoopbackHttpRequest& handshake) {
  // The page's socket names the application's host, which the browser sends
  // here; anything else is another page's.
  if (handshake.header("host") != application_host) return false;
  if (handshake.header("origin") != application_origin) return false;
  // /bulk/<page>/<secret>/<token>/socket
  const auto parts = path_parts(handshake.target);
  return parts.size() == 5 && parts[0] == "bulk" && parts[4] == "socket" &&
         page_of(parts[1], parts[2]) != nullptr && is_bulk_token(parts[3]);
}

// With a handshake for ".../<token>/socket", the message "7 call\nhi" becomes a POST to
// ".../<token>/call" with the body "hi". The answer reads "7 200 -\n" and then the reply's text;
// with a text length of 5 it would read "7 200 5\n".
std::optional<std::string> BulkRoad::answer_message(const LoopbackHttpRequest& handshake,
                                                    std::string message) {
  // "<number> <what>\n<body>": the number comes back with the answer.
  const auto line_end = message.find('\n');
  const auto space = message.find(' ');
  // The space must come before the line feed. In "7\na b" the first space belongs to the body, so
  // the message has no action and gets no answer.
  if (line_end == std::string::npos || space == std::string::npos || space > line_end)
    return std::nullopt;
  const std::string number = message.substr(0, space);
  // Only checked here; the reply repeats the page's own digits, by which the script finds the
  // waiting promise.
  if (!number_of(number)) return std::nullopt;
  LoopbackHttpRequest request;
  request.method = "POST";
  // The same request as the socket's handshake names, on the road's own address.
  const auto base_end = handshake.target.rfind('/');
  request.target =
      handshake.target.substr(0, base_end + 1) + message.substr(space + 1, line_end - space - 1);
  // answer() accepts only the loopback Host and the application's Origin. The handshake carried
  // the application's host, so the headers are written anew; accepts_socket() has checked the real
  // ones.
  request.headers = {{"host", "127.0.0.1:" + std::to_string(port())},
                     {"origin", std::string(application_origin)}};
  // Comes after the action is cut out, because erasing shifts the positions found above. It
  // removes the line feed too, so the body starts right behind it.
  message.erase(0, line_end + 1);
  request.body = std::move(message);
  LoopbackHttpResponse response = answer(std::move(request));
  // Stands for a reply without bytes; the script turns it into a null length and reads the body as
  // text alone.
  std::string length = "-";
  for (const auto& [name, value] : response.headers) {
    if (name == text_length_header) length = value;
  }
  std::string reply = number + " " + std::to_string(response.status) + " " + length + "\n";
  reply.reserve(reply.size() + response.body.size());
  reply += response.body;
  return reply;
}

// Host and Origin are checked first, then the page's number and secret, then the token's form, and
// only then the action. Nothing reaches deliver_ unless all of these hold and the page knows the
// token.
LoopbackHttpResponse BulkRoad::answer(LoopbackHttpRequest request) {
  // A page elsewhere that reaches this port by a name of its own (DNS
  // rebinding) names another host; a foreign page's request, another origin.
  if (request.header("host") != "127.0.0.1:" + std::to_string(port())) return refused(403, false);
  if (request.header("origin") != application_origin) return refused(403, false);
  // /bulk/<page>/<secret>/<token>/call or /bulk/<page>/<secret>/<token>/take/<number>
  const auto parts = path_parts(request.target);
  if (parts.size() < 5 || parts[0] != "bulk") return refused(404, true);
  const std::shared_ptr<PageState> page = page_of(parts[1], parts[2]);
  if (!page) return refused(403, true);
  if (!is_bulk_token(parts[3])) return refused(403, true);
  const std::string_view token = parts[3];
  // Answers for a token that is not registered yet, and has to: the script names its token to the
  // program only after it gets this 204.
  if (parts[4] == "probe" && parts.size() == 5) {
    return LoopbackHttpResponse{
        204, {{"Access-Control-Allow-Origin", std::string(application_origin)}}, {}};
  }
  // The sixth part is the text's length in bytes, as in "call-bytes/5" with a body of 8: the first
  // 5 are the text, the last 3 the bytes.
  const bool with_bytes = parts[4] == "call-bytes" && parts.size() == 6;
  if ((parts[4] == "call" && parts.size() == 5) || with_bytes) {
    if (request.method != "POST") return refused(405, true);
    std::optional<std::string> bytes;
    if (with_bytes) {
      const auto text_bytes = number_of(parts[5]);
      // A length equal to the body's size is allowed and gives present but empty bytes. A larger
      // one is refused before substr(), which would throw.
      if (!text_bytes || *text_bytes > request.body.size()) return refused(400, true);
      // The tail is copied out before resize() cuts it off; the other order would lose the bytes.
      bytes = request.body.substr(*text_bytes);
      request.body.resize(*text_bytes);
    }
    auto call = page->bulk_call(token, std::move(request.body), std::move(bytes));
    // A document not known (yet): the page sends by DevTools instead.
    if (!call) return refused(409, true);
    // The exchange is already open in the page, so a reply given while this call still runs is
    // kept and the wait below returns at once. Only the message is moved; the exchange is still
    // needed.
    deliver_(page, std::move(call->message));
    // The first text posted to the call's document comes back as the reply
    // when it is large; none when it is small (it went by DevTools) or when
    // the document or the page went first.
    auto text = call->exchange->wait();
    // No text also comes when the context or the page ended. The script takes the 204 as done and
    // does not send the call again.
    if (!text) {
      return LoopbackHttpResponse{
          204, {{"Access-Control-Allow-Origin", std::string(application_origin)}}, {}};
    }
    return reply_with(std::move(*text));
  }
  if (parts[4] == "take" && parts.size() == 6) {
    if (request.method != "POST") return refused(405, true);
    const auto number = number_of(parts[5]);
    // A number that does not parse is treated like one that is not held. Taking removes the text,
    // so a second request for the same number gets a 404.
    auto text = number ? page->take_bulk_text(token, *number) : std::nullopt;
    if (!text) return refused(404, true);
    return reply_with(std::move(*text));
  }
  return refused(404, true);
}

}  // namespace platform::standin
