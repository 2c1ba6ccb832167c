#include "src/extension_http/extension_http.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "src/core/uuid.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/scripted_http_server.h"

namespace {

using namespace velquist_lib::commands::extension_http;
using shell::test::chunk_frame;
using shell::test::close_socket;
using shell::test::fixed_response;
using shell::test::no_socket;
using shell::test::refusing_loopback_port;
using shell::test::ScriptedHttpServer;
using shell::test::ServerConnection;
using shell::test::SocketHandle;
using velquist_lib::runtime_logging::SemanticLogKind;

constexpr std::chrono::seconds wait_limit{10};

struct LogLine {
  SemanticLogKind kind;
  std::string message;
};

// A fallback state on a clock the test moves, its log kept.
struct Fallback {
  explicit Fallback(std::chrono::milliseconds stall_limit = std::chrono::minutes(5)) {
    ExtensionHttpFallbackSettings settings;
    settings.engine.proxy = "";
    settings.engine.stall_limit = stall_limit;
    settings.clock = &clock;
    settings.log = [this](SemanticLogKind kind, std::string_view message) {
      std::lock_guard lock(mutex);
      lines.push_back({kind, std::string(message)});
    };
    state = std::make_unique<ExtensionHttpFallbackState>(std::move(settings));
  }

  std::vector<LogLine> log() {
    std::lock_guard lock(mutex);
    return lines;
  }

  core::ManualClock clock;
  std::mutex mutex;
  std::vector<LogLine> lines;  // guarded by mutex
  std::unique_ptr<ExtensionHttpFallbackState> state;
};

using Outcome = core::Result<core::Json>;

std::future<Outcome> request_async(ExtensionHttpFallbackState& state, std::string id,
                                   ExtensionHttpFallbackRequest request) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  extension_http_fallback_request(
      state, std::move(id), std::move(request),
      [promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
  return future;
}

Outcome settle(std::future<Outcome> future) {
  if (future.wait_for(wait_limit) != std::future_status::ready) return core::fail("no answer");
  return future.get();
}

Outcome request(ExtensionHttpFallbackState& state, ExtensionHttpFallbackRequest request,
                std::string id = "r1") {
  return settle(request_async(state, std::move(id), std::move(request)));
}

std::future<Outcome> read_async(ExtensionHttpFallbackState& state, const std::string& id) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  extension_http_fallback_read_body(
      state, id, [promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
  return future;
}

Outcome read(ExtensionHttpFallbackState& state, const std::string& id) {
  return settle(read_async(state, id));
}

ExtensionHttpFallbackRequest get(std::string url) {
  ExtensionHttpFallbackRequest r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

core::Json bytes(std::string_view text, int marker) {
  core::Json out = core::Json::array();
  for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(marker);
  return out;
}

TEST(ExtensionHttpFallback, AnswersTheHeadThenStreamsTheBody) {
  ScriptedHttpServer server([&](ServerConnection& c) {
    auto request = c.read_request();
    if (!request) return;
    c.write(
        "HTTP/1.1 200 Fine\r\nTransfer-Encoding: chunked\r\nSet-Cookie: a=1\r\nX-Bytes: "
        "caf\xc3\xa9 \xff\r\n"
        "set-cookie: b=2\r\n\r\n");
    c.write(chunk_frame("hi"));
    server.gate("more").wait();
    c.write(chunk_frame("there"));
    c.write("0\r\n\r\n");
  });
  Fallback fallback;
  auto answer = request(*fallback.state, get(server.url("/a/./b/../c?x=1")));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 200);
  EXPECT_EQ((*answer)["statusText"], "OK");
  EXPECT_EQ((*answer)["url"], server.url("/a/c?x=1"));
  EXPECT_EQ((*answer)["headers"],
            core::Json::parse(R"([["transfer-encoding","chunked"],["set-cookie","a=1"],)"
                              R"(["set-cookie","b=2"],["x-bytes","café �"]])"));
  EXPECT_EQ(answer->begin().key(), "status");
  const std::string id = (*answer)["bodyStreamId"];
  ASSERT_TRUE(core::Uuid::parse(id));
  EXPECT_EQ(id.size(), 36u);

  EXPECT_EQ(read(*fallback.state, id).value_or(core::Json()), bytes("hi", 0));
  auto pending = read_async(*fallback.state, id);
  server.gate("more").open();
  EXPECT_EQ(settle(std::move(pending)).value_or(core::Json()), bytes("there", 0));
  EXPECT_EQ(read(*fallback.state, id).value_or(core::Json()), core::Json::array({1}));
  auto gone = read(*fallback.state, id);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Extension HTTP fallback body stream not found: " + id);

  const auto log = fallback.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, SemanticLogKind::step);
  EXPECT_EQ(log[0].message,
            "[extension-http] fallback request completed attempt=http1-only result=response "
            "method=GET scheme=http "
            "host=127.0.0.1 path=/a/c request_body_bytes=0 has_body_stream=true status=200 OK "
            "elapsed_ms=0");
  EXPECT_EQ(log[1].message,
            "[extension-http] fallback body completed attempt=http1-only result=body-complete "
            "method=GET scheme=http "
            "host=127.0.0.1 path=/a/c request_body_bytes=0 response_body_bytes=7 elapsed_ms=0");
}

TEST(ExtensionHttpFallback, ResponsesWithoutBodyOpenNoStream) {
  ScriptedHttpServer server([&](ServerConnection& c) {
    while (auto request = c.read_request()) {
      const int status = std::stoi(request->target.substr(1));
      const std::string body =
          request->method == "HEAD" || status == 204 || status == 304 ? "" : "x";
      if (!c.write(fixed_response(status, "Any", body))) return;
    }
  });
  Fallback fallback;
  struct Case {
    std::string method;
    int status;
    bool stream;
    std::string status_text;
  };
  const Case cases[] = {
      {"HEAD", 200, false, "OK"},
      {"GET", 204, false, "No Content"},
      {"GET", 304, false, "Not Modified"},
      {"GET", 200, true, "OK"},
      {"GET", 599, true, ""},
      {"GET", 600, true, ""},
  };
  for (const auto& c : cases) {
    auto r = get(server.url("/" + std::to_string(c.status)));
    r.method = c.method;
    auto answer = request(*fallback.state, r);
    ASSERT_TRUE(answer) << c.status << " " << answer.error();
    EXPECT_EQ((*answer)["status"], c.status);
    EXPECT_EQ((*answer)["statusText"], c.status_text);
    EXPECT_EQ((*answer)["bodyStreamId"].is_string(), c.stream) << c.method << " " << c.status;
    if (c.stream)
      (void)extension_http_fallback_cancel_body(*fallback.state, (*answer)["bodyStreamId"]);
  }
  const auto log = fallback.log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[4].message.find("status=599<unknown status code>"), std::string::npos)
      << log[4].message;
}

TEST(ExtensionHttpFallback, RefusesBadRequestsBeforeSending) {
  Fallback fallback;
  struct Case {
    std::string method;
    std::string url;
    std::vector<std::array<std::string, 2>> headers;
    std::string error;
  };
  const Case cases[] = {
      {"GE T", "http://127.0.0.1/", {}, "Invalid HTTP method: invalid HTTP method"},
      {"", "http://127.0.0.1/", {}, "Invalid HTTP method: invalid HTTP method"},
      {"GET", "/relative", {}, "Invalid HTTP URL: relative URL without a base"},
      {"GET", "http://:80/path", {}, "Invalid HTTP URL: empty host"},
      {"GET", "http://?q", {}, "Invalid HTTP URL: empty host"},
      {"GET", "http://127.0.0.1:99999/", {}, "Invalid HTTP URL: invalid port number"},
      {"GET", "http://1.2.3.456/", {}, "Invalid HTTP URL: invalid IPv4 address"},
      {"GET", "http://[1::2::3]/", {}, "Invalid HTTP URL: invalid IPv6 address"},
      {"GET", "http://exa mple.com/", {}, "Invalid HTTP URL: invalid domain character"},
      {"GET",
       "http://127.0.0.1/",
       {{"bad name", "v"}},
       "Invalid HTTP header name: invalid HTTP header name"},
      {"GET",
       "http://127.0.0.1/",
       {{"X-Line", "a\nb"}},
       "Invalid HTTP header value for x-line: failed to parse header value"},
  };
  for (const auto& c : cases) {
    ExtensionHttpFallbackRequest r;
    r.method = c.method;
    r.url = c.url;
    r.headers = c.headers;
    auto answer = request(*fallback.state, r);
    ASSERT_FALSE(answer) << c.url;
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_TRUE(fallback.log().empty());
}

TEST(ExtensionHttpFallback, SendsHeadersAndBodyAsGivenOverHttp11) {
  std::mutex mutex;
  std::vector<shell::test::ServerRequest> seen;
  ScriptedHttpServer server([&](ServerConnection& c) {
    while (auto request = c.read_request()) {
      {
        std::lock_guard lock(mutex);
        seen.push_back(*request);
      }
      if (!c.write(fixed_response(200, "OK", ""))) return;
    }
  });
  Fallback fallback;
  auto r = get(server.url("/send"));
  r.method = "POST";
  r.headers = {{"X-Tab", "a\tb"}, {"x-high", "caf\xc3\xa9"}, {"x-twice", "1"}, {"X-Twice", "2"}};
  r.data = std::vector<std::uint8_t>{'a', 'b', 'c'};
  ASSERT_TRUE(request(*fallback.state, r));
  auto empty = get(server.url("/empty"));
  empty.method = "PUT";
  empty.data = std::vector<std::uint8_t>{};
  ASSERT_TRUE(request(*fallback.state, empty));
  ASSERT_TRUE(request(*fallback.state, get(server.url("/none"))));

  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0].head.find("POST /send HTTP/1.1\r\n"), std::string::npos);
  EXPECT_EQ(seen[0].body, "abc");
  EXPECT_EQ(seen[0].header("x-tab").value_or(""), "a\tb");
  EXPECT_EQ(seen[0].header("x-high").value_or(""), "caf\xc3\xa9");
  EXPECT_NE(seen[0].head.find("x-twice: 1\r\nx-twice: 2"), std::string::npos) << seen[0].head;
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].header("content-length").value_or(""), "0");
  EXPECT_FALSE(seen[2].header("content-length"));
  EXPECT_FALSE(seen[2].header("user-agent"));
  // No connection is shared between fallback requests.
  EXPECT_EQ(server.connections(), 3);
}

TEST(ExtensionHttpFallback, RedirectLimitAndItsFailure) {
  ScriptedHttpServer server([](ServerConnection& c) {
    while (auto request = c.read_request()) {
      const int left = std::stoi(request->target.substr(3));
      const std::string response =
          left > 0 ? fixed_response(302, "Found", "",
                                    "Location: /r/" + std::to_string(left - 1) + "\r\n")
                   : fixed_response(200, "OK", "end");
      if (!c.write(response)) return;
    }
  });
  Fallback fallback;
  auto zero = get(server.url("/r/1"));
  zero.max_redirections = 0;
  auto answer = request(*fallback.state, zero);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["status"], 302);
  EXPECT_EQ((*answer)["url"], server.url("/r/1"));
  EXPECT_NE((*answer)["headers"].dump().find(R"(["location","/r/0"])"), std::string::npos);

  auto ten = request(*fallback.state, get(server.url("/r/10")));
  ASSERT_TRUE(ten);
  EXPECT_EQ((*ten)["url"], server.url("/r/0"));

  auto eleven = request(*fallback.state, get(server.url("/r/11")));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error(), "Extension HTTP request failed: error following redirect");
  const auto log = fallback.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().kind, SemanticLogKind::degraded);
  EXPECT_EQ(
      log.back().message,
      "[extension-http] fallback request failed attempt=http1-only result=send-error method=GET "
      "scheme=http "
      "host=127.0.0.1 path=/r/11 request_body_bytes=0 elapsed_ms=0 error=error following redirect "
      "category=redirect is_timeout=false is_connect=false is_request=false is_body=false "
      "is_decode=false "
      "status=none source_chain=too many redirects");
}

TEST(ExtensionHttpFallback, CancelWhileWaitingForTheHead) {
  ScriptedHttpServer server([&](ServerConnection& c) {
    auto request = c.read_request();
    if (!request) return;
    server.gate("arrived " + request->target).open();
    (void)c.peer_closed();
    server.gate("closed " + request->target).open();
  });
  Fallback fallback;
  auto pending = request_async(*fallback.state, "wait", get(server.url("/never")));
  ASSERT_TRUE(extension_http_fallback_cancel_request(*fallback.state, "unknown"));
  // The request is registered before it is sent: once the server has it, it waits.
  ASSERT_TRUE(server.gate("arrived /never").wait());
  ASSERT_TRUE(extension_http_fallback_cancel_request(*fallback.state, "wait"));
  auto answer = settle(std::move(pending));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Extension HTTP request cancelled");
  EXPECT_TRUE(server.gate("closed /never").wait());
  EXPECT_TRUE(fallback.log().empty());
  // A reused id replaces the waiting request, which ends as cancelled, and its
  // deregistration takes the second one's entry with it.
  auto first = request_async(*fallback.state, "same", get(server.url("/first")));
  auto second = request_async(*fallback.state, "same", get(server.url("/second")));
  EXPECT_EQ(settle(std::move(first)).error(), "Extension HTTP request cancelled");
  EXPECT_EQ(settle(std::move(second)).error(), "Extension HTTP request cancelled");
}

TEST(ExtensionHttpFallback, CancelBodyWakesTheWaitingRead) {
  ScriptedHttpServer server([&](ServerConnection& c) {
    if (!c.read_request()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
    (void)c.peer_closed();
    server.gate("closed").open();
  });
  Fallback fallback;
  auto answer = request(*fallback.state, get(server.url("/body")));
  ASSERT_TRUE(answer);
  const std::string id = (*answer)["bodyStreamId"];
  EXPECT_EQ(read(*fallback.state, id).value_or(core::Json()), bytes("start", 0));
  auto waiting = read_async(*fallback.state, id);
  ASSERT_TRUE(extension_http_fallback_cancel_body(*fallback.state, id));
  auto outcome = settle(std::move(waiting));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Extension HTTP response body cancelled");
  EXPECT_TRUE(server.gate("closed").wait());
  EXPECT_EQ(read(*fallback.state, id).error(),
            "Extension HTTP fallback body stream not found: " + id);
  EXPECT_TRUE(extension_http_fallback_cancel_body(*fallback.state, "unknown"));
}

TEST(ExtensionHttpFallback, DroppedConnectionAndStalledServer) {
  ScriptedHttpServer server([&](ServerConnection& c) {
    auto request = c.read_request();
    if (!request) return;
    if (request->target.starts_with("/drop")) {
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nten bytes!");
      return;  // closes
    }
    server.gate("end").wait();
  });
  Fallback fallback(std::chrono::milliseconds(100));
  auto answer = request(*fallback.state, get(server.url("/drop?token=secret")));
  ASSERT_TRUE(answer) << answer.error()
                      << (fallback.log().empty() ? "" : fallback.log().back().message);
  const std::string id = (*answer)["bodyStreamId"];
  EXPECT_EQ(read(*fallback.state, id).value_or(core::Json()), bytes("ten bytes!", 0));
  auto failed = read(*fallback.state, id);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Extension HTTP response body failed: request or response body error");
  auto log = fallback.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].kind, SemanticLogKind::degraded);
  EXPECT_TRUE(log[1].message.starts_with(
      "[extension-http] fallback response body failed attempt=http1-only result=body-error "
      "method=GET scheme=http "
      "host=127.0.0.1 path=/drop elapsed_ms=0 error=request or response body error category=body "
      "is_timeout=false "
      "is_connect=false is_request=false is_body=true is_decode=false status=none source_chain="))
      << log[1].message;
  EXPECT_EQ(log[1].message.find("token=secret"), std::string::npos);

  auto stalled = request(*fallback.state, get(server.url("/stall")));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "Extension HTTP request failed: error sending request");
  log = fallback.log();
  EXPECT_NE(
      log.back().message.find("category=timeout is_timeout=true is_connect=false is_request=true"),
      std::string::npos)
      << log.back().message;
  server.gate("end").open();
}

TEST(ExtensionHttpFallback, RefusedConnectionAndUnservedSchemes) {
  // A port nobody listens on, held so no test beside takes it: the connection is refused.
  int refusing_port = 0;
  const SocketHandle held = refusing_loopback_port(refusing_port);
  ASSERT_NE(held, no_socket);
  const std::string closed_url = "http://127.0.0.1:" + std::to_string(refusing_port) + "/x";
  Fallback fallback;
  struct Case {
    std::string url;
    std::string category;
  };
  const Case cases[] = {
      {closed_url, "category=connect is_timeout=false is_connect=true"},
      {"ftp://127.0.0.1/file", "category=builder"},
      {"data:text/plain,hi", "category=builder"},
  };
  for (const auto& c : cases) {
    auto r = get(c.url);
    r.connect_timeout = 5000;
    auto answer = request(*fallback.state, r);
    ASSERT_FALSE(answer) << c.url;
    EXPECT_TRUE(answer.error().starts_with("Extension HTTP request failed: ")) << answer.error();
    const auto log = fallback.log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().message.find(c.category), std::string::npos) << log.back().message;
  }
  EXPECT_NE(fallback.log().back().message.find("scheme=data host=unknown path=text/plain,hi"),
            std::string::npos)
      << fallback.log().back().message;
  close_socket(held);
}

TEST(ExtensionHttpFallback, StreamLimitAndIdlePruningOnTheInjectedClock) {
  ScriptedHttpServer server([&](ServerConnection& c) {
    if (!c.read_request()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    (void)c.peer_closed();
  });
  Fallback fallback;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < max_extension_http_body_streams; ++i) {
    auto answer = request(*fallback.state, get(server.url("/open")), "r" + std::to_string(i));
    ASSERT_TRUE(answer) << i << " " << answer.error();
    ids.push_back((*answer)["bodyStreamId"]);
    if (i == 0) fallback.clock.advance(std::chrono::seconds(1));
  }
  auto refused = request(*fallback.state, get(server.url("/open")), "over");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Too many active extension HTTP fallback body streams: 64");

  // The first stream goes idle at 300 s after its registration; the others
  // one second later.
  fallback.clock.advance(std::chrono::seconds(299));
  auto accepted = request(*fallback.state, get(server.url("/open")), "again");
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(read(*fallback.state, ids[0]).error(),
            "Extension HTTP fallback body stream not found: " + ids[0]);
  EXPECT_EQ(fallback.state->open_body_streams(), max_extension_http_body_streams);
  fallback.clock.advance(std::chrono::seconds(1));
  EXPECT_FALSE(read(*fallback.state, ids[1]));
  EXPECT_EQ(fallback.state->open_body_streams(), 1u);
}

TEST(ExtensionHttpFallback, DecodesTheRequestRecordInBothForms) {
  struct Case {
    std::string json;
    std::string error;  // "" decodes
  };
  const Case cases[] = {
      {R"({"method":"GET","url":"http://h/","headers":[]})", ""},
      {R"({"method":"GET","url":"http://h/","headers":[["a","b"]],"data":[0,255],"connectTimeout":0,"maxRedirections":null,"extra":1})",
       ""},
      {R"(["GET","http://h/",[],null,null,null])", ""},
      {R"({"method":"GET","url":"http://h/"})", "missing field `headers`"},
      {R"({"method":"GET","url":"http://h/","headers":[],"data":[256]})", "invalid value"},
      {R"({"method":"GET","url":"http://h/","headers":[],"connectTimeout":1.5})", "invalid type"},
      {R"({"method":"GET","url":"http://h/","headers":[],"connectTimeout":-1})", "invalid value"},
      {R"(["GET","http://h/",[]])", "invalid length"},
  };
  for (const auto& c : cases) {
    auto decoded = core::decode_json<ExtensionHttpFallbackRequest>(core::Json::parse(c.json));
    if (c.error.empty()) {
      EXPECT_TRUE(decoded) << c.json << " " << decoded.error().text();
    } else {
      ASSERT_FALSE(decoded) << c.json;
      EXPECT_NE(decoded.error().text().find(c.error), std::string::npos) << decoded.error().text();
    }
  }
}

}  // namespace
