#include "src/platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "tests/support/loopback_socket.h"
#include "tests/support/scripted_http_server.h"

namespace {

using namespace platform::http;
using shell::test::chunk_frame;
using shell::test::close_socket;
using shell::test::fixed_response;
using shell::test::no_socket;
using shell::test::refusing_loopback_port;
using shell::test::ScriptedHttpServer;
using shell::test::ServerConnection;
using shell::test::SocketHandle;

constexpr std::chrono::seconds wait_limit{10};

using HeadOutcome = core::Result<ResponseHead, TransferError>;
using ChunkOutcome = core::Result<std::optional<std::string>, TransferError>;

std::unique_ptr<TransferEngine> start_engine(EngineSettings settings = {}) {
  if (!settings.proxy)
    settings.proxy = "";  // loopback tests never go through a proxy of the environment
  auto engine = TransferEngine::start(std::move(settings), "vq-http-test");
  EXPECT_TRUE(engine) << engine.error();
  return std::move(*engine);
}

TransferRequest get(std::string url) {
  TransferRequest request;
  request.method = "GET";
  request.url = std::move(url);
  return request;
}

struct StartedTransfer {
  std::shared_ptr<Transfer> transfer;
  HeadOutcome head;
};

StartedTransfer begin_and_wait(TransferEngine& engine, TransferRequest request) {
  auto promise = std::make_shared<std::promise<HeadOutcome>>();
  auto future = promise->get_future();
  auto transfer =
      engine.begin(std::move(request), [promise](std::shared_ptr<Transfer>, HeadOutcome head) {
        promise->set_value(std::move(head));
      });
  if (future.wait_for(wait_limit) != std::future_status::ready) {
    ADD_FAILURE() << "no response head";
    return {transfer, core::fail(TransferError{})};
  }
  return {transfer, future.get()};
}

std::future<ChunkOutcome> read_async(Transfer& transfer) {
  auto promise = std::make_shared<std::promise<ChunkOutcome>>();
  auto future = promise->get_future();
  transfer.read([promise](ChunkOutcome chunk) { promise->set_value(std::move(chunk)); });
  return future;
}

ChunkOutcome read_one(Transfer& transfer) {
  auto future = read_async(transfer);
  if (future.wait_for(wait_limit) != std::future_status::ready) {
    ADD_FAILURE() << "no chunk";
    return core::fail(TransferError{});
  }
  return future.get();
}

// The whole body, block by block; the failure if one ends it.
core::Result<std::string, TransferError> read_all(Transfer& transfer) {
  std::string body;
  for (;;) {
    auto chunk = read_one(transfer);
    if (!chunk) return core::fail(chunk.error());
    if (!*chunk) return body;
    body += **chunk;
  }
}

TEST(HttpTransfer, HandsOutEachBlockAsTheServerSendsIt) {
  ScriptedHttpServer server([&](ServerConnection& c) {
    if (!c.read_request()) return;
    c.write(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Twice: a\r\nContent-Type: "
        "text/plain\r\nX-Twice: b\r\n\r\n");
    c.write(chunk_frame("first"));
    server.gate("second").wait();
    c.write(chunk_frame("second"));
    c.write("0\r\n\r\n");
  });
  auto engine = start_engine();
  auto [transfer, head] = begin_and_wait(*engine, get(server.url("/stream")));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->url, server.url("/stream"));
  const HeaderList expected = {{"transfer-encoding", "chunked"},
                               {"x-twice", "a"},
                               {"x-twice", "b"},
                               {"content-type", "text/plain"}};
  EXPECT_EQ(head->headers, expected);

  auto first = read_one(*transfer);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, "first");
  // The second block does not exist until the server is let go.
  auto second = read_async(*transfer);
  server.gate("second").open();
  ASSERT_EQ(second.wait_for(wait_limit), std::future_status::ready);
  auto second_chunk = second.get();
  ASSERT_TRUE(second_chunk && *second_chunk);
  EXPECT_EQ(**second_chunk, "second");
  auto end = read_one(*transfer);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  // After the end, every read reports the end again.
  auto again = read_one(*transfer);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST(HttpTransfer, BlocksThatArrivedBeforeAReadAreHandedOutAsOne) {
  ScriptedHttpServer server([&](ServerConnection& c) {
    if (!c.read_request()) return;
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (const char* part : {"data: a\n\n", "data: b\n\n", "data: c\n\n"})
      c.write(chunk_frame(part));
    server.gate("end").wait();
    c.write("0\r\n\r\n");
  });
  auto engine = start_engine();
  auto [transfer, head] = begin_and_wait(*engine, get(server.url("/events")));
  ASSERT_TRUE(head);
  constexpr std::size_t sent_bytes = 27;
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  while (transfer->stats().queued_bytes < sent_bytes &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(transfer->stats().queued_bytes, sent_bytes) << "the three writes did not all arrive";
  auto joined = read_one(*transfer);
  ASSERT_TRUE(joined && *joined);
  EXPECT_EQ(**joined, "data: a\n\ndata: b\n\ndata: c\n\n");
  EXPECT_FALSE(transfer->body_drained()) << "the server has not ended the body";
  server.gate("end").open();
  auto end = read_one(*transfer);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_TRUE(transfer->body_drained());
}

TEST(HttpTransfer, ABodyThatIsNotReadPausesTheTransferInsteadOfFillingMemory) {
  constexpr std::size_t total_bytes = 32u << 20;
  constexpr std::size_t block_bytes = 64u << 10;
  std::atomic<std::size_t> written{0};
  ScriptedHttpServer server([&](ServerConnection& c) {
    if (!c.read_request()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total_bytes) + "\r\n\r\n");
    const std::string block(block_bytes, 'x');
    for (std::size_t sent = 0; sent < total_bytes; sent += block_bytes) {
      if (!c.write(block)) return;
      written += block_bytes;
    }
  });
  auto paused = std::make_shared<std::promise<void>>();
  auto paused_future = paused->get_future();
  auto once = std::make_shared<std::once_flag>();
  EngineSettings settings;
  settings.buffered_body_bytes = 128u << 10;
  settings.on_pause = [paused, once] { std::call_once(*once, [&] { paused->set_value(); }); };
  auto engine = start_engine(settings);
  auto [transfer, head] = begin_and_wait(*engine, get(server.url("/large")));
  ASSERT_TRUE(head);
  ASSERT_EQ(paused_future.wait_for(wait_limit), std::future_status::ready);
  const TransferStats at_pause = transfer->stats();
  EXPECT_TRUE(at_pause.paused);
  // The server is held back by the socket, far from the end of the body.
  EXPECT_LT(written.load(), total_bytes);

  auto body = read_all(*transfer);
  ASSERT_TRUE(body) << transfer_error_text(body.error());
  EXPECT_EQ(body->size(), total_bytes);
  // Never more than the limit and one block of libcurl's was held.
  EXPECT_LE(transfer->stats().peak_queued_bytes, settings.buffered_body_bytes + 16384);
}

TEST(HttpTransfer, CancelMidBodyFailsTheWaitingReadAndClosesTheConnection) {
  std::atomic<bool> closed_by_client{false};
  ScriptedHttpServer server([&](ServerConnection& c) {
    if (!c.read_request()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nhead-of-body");
    closed_by_client = c.peer_closed();
    server.gate("closed").open();
  });
  auto engine = start_engine();
  auto [transfer, head] = begin_and_wait(*engine, get(server.url("/slow")));
  ASSERT_TRUE(head);
  auto first = read_one(*transfer);
  ASSERT_TRUE(first && *first);
  auto waiting = read_async(*transfer);
  transfer->cancel();
  ASSERT_EQ(waiting.wait_for(wait_limit), std::future_status::ready);
  auto outcome = waiting.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, TransferErrorKind::cancelled);
  ASSERT_TRUE(server.gate("closed").wait());
  EXPECT_TRUE(closed_by_client.load());
  // Later reads fail the same way.
  auto later = read_one(*transfer);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, TransferErrorKind::cancelled);
}

// /r/N answers 302 to /r/N-1; /r/0 answers 200 with the method and body it got.
ScriptedHttpServer::Handler redirect_chain(int status = 302) {
  return [status](ServerConnection& c) {
    while (auto request = c.read_request()) {
      const int left = std::stoi(request->target.substr(3));
      if (left > 0) {
        const std::string extra = "Location: /r/" + std::to_string(left - 1) + "\r\n";
        if (!c.write(fixed_response(status, "Redirect", "", extra))) return;
      } else {
        const std::string body = request->method + " " + request->body + " " +
                                 request->header("content-type").value_or("-");
        if (!c.write(fixed_response(200, "OK", body))) return;
      }
    }
  };
}

TEST(HttpTransfer, RedirectsAreFollowedWithinTheLimit) {
  ScriptedHttpServer server(redirect_chain());
  auto engine = start_engine();
  struct Case {
    std::optional<std::uint64_t> limit;
    int hops;
    std::optional<int> status;  // none: the redirect error
    std::string final_path;
  };
  const Case cases[] = {
      {std::nullopt, 10, 200, "/r/0"},
      {std::nullopt, 11, std::nullopt, ""},
      {0, 1, 302, "/r/1"},
      {2, 2, 200, "/r/0"},
      {2, 3, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    TransferRequest request = get(server.url("/r/" + std::to_string(c.hops)));
    request.max_redirections = c.limit;
    auto [transfer, head] = begin_and_wait(*engine, request);
    if (!c.status) {
      ASSERT_FALSE(head) << c.hops;
      EXPECT_EQ(head.error().kind, TransferErrorKind::redirect);
      EXPECT_EQ(transfer_error_text(head.error()), "error following redirect: too many redirects");
      continue;
    }
    ASSERT_TRUE(head) << c.hops << " " << transfer_error_text(head.error());
    EXPECT_EQ(head->status, *c.status);
    EXPECT_EQ(head->url, server.url(c.final_path));
    if (*c.status == 302) {
      EXPECT_NE(std::find(head->headers.begin(), head->headers.end(),
                          std::pair<std::string, std::string>("location", "/r/0")),
                head->headers.end());
    }
    transfer->cancel();
  }
}

TEST(HttpTransfer, RedirectsChangeTheMethodAsBrowsersDo) {
  struct Case {
    int status;
    std::string method;
    std::string answer;
  };
  const Case cases[] = {
      {303, "POST", "GET  -"},
      {303, "PUT", "GET  -"},
      {302, "POST", "GET  -"},
      {302, "PUT", "PUT payload text/plain"},
      {307, "POST", "POST payload text/plain"},
      {308, "DELETE", "DELETE payload text/plain"},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server(redirect_chain(c.status));
    auto engine = start_engine();
    TransferRequest request = get(server.url("/r/1"));
    request.method = c.method;
    request.body = "payload";
    request.headers = {{"content-type", "text/plain"}};
    auto [transfer, head] = begin_and_wait(*engine, request);
    ASSERT_TRUE(head) << c.status;
    auto body = read_all(*transfer);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, c.answer) << c.status << " " << c.method;
  }
}

TEST(HttpTransfer, CredentialsStayWithTheOriginTheyWereGivenTo) {
  // Both on 127.0.0.1; the port makes them different origins.
  auto echoed = [](const shell::test::ServerRequest& request) {
    return fixed_response(200, "OK",
                          request.header("authorization").value_or("-") + " " +
                              request.header("cookie").value_or("-") + " " +
                              request.header("x-keep").value_or("-"));
  };
  ScriptedHttpServer other([&](ServerConnection& c) {
    while (auto request = c.read_request()) {
      if (!c.write(echoed(*request))) return;
    }
  });
  ScriptedHttpServer server([&](ServerConnection& c) {
    while (auto request = c.read_request()) {
      std::string answer = echoed(*request);
      if (request->target == "/same") {
        answer = fixed_response(307, "Temporary Redirect", "", "Location: /echo\r\n");
      } else if (request->target == "/cross") {
        answer = fixed_response(307, "Temporary Redirect", "",
                                "Location: " + other.url("/echo") + "\r\n");
      }
      if (!c.write(answer)) return;
    }
  });
  auto engine = start_engine();
  struct Case {
    std::string path;
    std::string seen;
  };
  const Case cases[] = {
      {"/same", "Bearer t k=v yes"},
      {"/cross", "- - yes"},
  };
  for (const auto& c : cases) {
    TransferRequest request = get(server.url(c.path));
    request.headers = {{"authorization", "Bearer t"}, {"cookie", "k=v"}, {"x-keep", "yes"}};
    auto [transfer, head] = begin_and_wait(*engine, request);
    ASSERT_TRUE(head) << c.path;
    auto body = read_all(*transfer);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, c.seen) << c.path;
  }
}

TEST(HttpTransfer, ADroppedConnectionFailsTheBodyAfterWhatArrived) {
  ScriptedHttpServer server([&](ServerConnection& c) {
    if (!c.read_request()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly-ten-b");
    c.close();
  });
  auto engine = start_engine();
  auto [transfer, head] = begin_and_wait(*engine, get(server.url("/drop")));
  ASSERT_TRUE(head);
  auto body = read_all(*transfer);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, TransferErrorKind::body);
  EXPECT_FALSE(body.error().is_timeout);
}

TEST(HttpTransfer, AStalledServerTimesOutByTheInjectedLimit) {
  ScriptedHttpServer server([&](ServerConnection& c) {
    auto request = c.read_request();
    if (!request) return;
    if (request->target == "/mid-body")
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
    server.gate("end").wait();
  });
  EngineSettings settings;
  settings.stall_limit = std::chrono::milliseconds(100);
  auto engine = start_engine(settings);

  auto [silent, head] = begin_and_wait(*engine, get(server.url("/no-head")));
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().kind, TransferErrorKind::request);
  EXPECT_TRUE(head.error().is_timeout) << transfer_error_text(head.error());
  EXPECT_FALSE(head.error().is_connect);

  auto [stalled, stalled_head] = begin_and_wait(*engine, get(server.url("/mid-body")));
  ASSERT_TRUE(stalled_head);
  auto body = read_all(*stalled);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, TransferErrorKind::body);
  EXPECT_TRUE(body.error().is_timeout) << transfer_error_text(body.error());
  server.gate("end").open();
}

TEST(HttpTransfer, RefusedConnectionsAndSchemesFailBeforeAnyHead) {
  // A port nobody listens on, held so no test beside takes it: the connection is refused.
  int refusing_port = 0;
  const SocketHandle held = refusing_loopback_port(refusing_port);
  ASSERT_NE(held, no_socket);
  const std::string closed_port_url =
      "http://127.0.0.1:" + std::to_string(refusing_port) + "/nothing";
  auto engine = start_engine();
  struct Case {
    std::string url;
    TransferErrorKind kind;
    bool is_connect;
  };
  const Case cases[] = {
      {closed_port_url, TransferErrorKind::request, true},
      {"ftp://127.0.0.1/file", TransferErrorKind::builder, false},
      {"file:///etc/passwd", TransferErrorKind::builder, false},
  };
  for (const auto& c : cases) {
    auto [transfer, head] = begin_and_wait(*engine, get(c.url));
    ASSERT_FALSE(head) << c.url;
    EXPECT_EQ(head.error().kind, c.kind) << c.url;
    EXPECT_EQ(head.error().is_connect, c.is_connect) << c.url;
  }
  close_socket(held);
}

TEST(HttpTransfer, SendsTheUrlPercentEncodedAsTheUrlStandardWritesIt) {
  std::mutex mutex;
  std::vector<std::string> targets;
  ScriptedHttpServer server([&](ServerConnection& c) {
    while (auto request = c.read_request()) {
      {
        std::lock_guard lock(mutex);
        targets.push_back(request->target);
      }
      if (!c.write(fixed_response(200, "OK", "ok"))) return;
    }
  });
  auto engine = start_engine();
  struct Case {
    std::string path;  // after the server's origin
    std::string target;
  };
  const Case cases[] = {
      {"/a b", "/a%20b"},
      {"/a b?x y'z", "/a%20b?x%20y%27z"},
      {"/caf\xc3\xa9/./x/../y", "/caf%C3%A9/y"},
      {"/p#fragment stays home", "/p"},
  };
  for (const auto& c : cases) {
    auto [transfer, head] = begin_and_wait(*engine, get(server.url("") + c.path));
    ASSERT_TRUE(head) << c.path << ": " << transfer_error_text(head.error());
    (void)read_all(*transfer);
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(targets.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(targets[i], cases[i].target) << cases[i].path;
}

TEST(HttpTransfer, ATextThatIsNoUrlFailsAsABuilderErrorWithTheReason) {
  auto engine = start_engine();
  auto [transfer, head] = begin_and_wait(*engine, get("http://127.0.0.1:99999/"));
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().kind, TransferErrorKind::builder);
  EXPECT_EQ(transfer_error_text(head.error()), "builder error: invalid URL: invalid port number");
}

TEST(HttpTransfer, SendsTheMethodHeadersAndBodyAsGiven) {
  std::mutex mutex;
  std::vector<shell::test::ServerRequest> seen;
  ScriptedHttpServer server([&](ServerConnection& c) {
    while (auto request = c.read_request()) {
      {
        std::lock_guard lock(mutex);
        seen.push_back(*request);
      }
      if (!c.write(fixed_response(200, "OK", request->method == "HEAD" ? "" : "ok"))) return;
    }
  });
  auto engine = start_engine();
  struct Case {
    std::string method;
    std::optional<std::string> body;
    HeaderList headers;
    std::string expected_content_length;  // "" when none is sent
  };
  const Case cases[] = {
      {"GET", std::nullopt, {{"x-one", "1"}, {"x-one", "2"}, {"origin", ""}}, ""},
      {"POST", std::string("{\"a\":1}"), {{"content-type", "application/json"}}, "7"},
      {"POST", std::string(), {}, "0"},
      {"PATCH", std::string("p"), {}, "1"},
      {"get", std::nullopt, {}, ""},
  };
  for (const auto& c : cases) {
    TransferRequest request = get(server.url("/echo"));
    request.method = c.method;
    request.body = c.body;
    request.headers = c.headers;
    auto [transfer, head] = begin_and_wait(*engine, request);
    ASSERT_TRUE(head) << c.method;
    (void)read_all(*transfer);
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& request = seen[i];
    EXPECT_EQ(request.method, cases[i].method);
    EXPECT_EQ(request.body, cases[i].body.value_or(""));
    EXPECT_EQ(request.header("content-length").value_or(""), cases[i].expected_content_length)
        << cases[i].method;
    EXPECT_FALSE(request.header("expect")) << cases[i].method;
    EXPECT_FALSE(request.header("user-agent")) << cases[i].method;
    for (const auto& [name, value] : cases[i].headers) {
      EXPECT_EQ(request.header(name).value_or("<none>"), value == "2" ? "1" : value) << name;
    }
    if (!cases[i].body || cases[i].headers.empty()) {
      EXPECT_FALSE(request.header("content-type")) << cases[i].method;
    }
  }
  EXPECT_NE(seen[0].head.find("x-one: 2"), std::string::npos);
}

TEST(HttpTransfer, SpeaksHttp2InClearTextWithPriorKnowledge) {
  std::atomic<bool> served{false};
  ScriptedHttpServer server([&](ServerConnection& c) {
    served = shell::test::serve_h2c(c, {"over ", "h2c"});
    (void)c.peer_closed();
  });
  auto engine = start_engine();
  TransferRequest request = get(server.url("/h2"));
  request.version = HttpVersionPolicy::http2_prior_knowledge;
  auto [transfer, head] = begin_and_wait(*engine, request);
  ASSERT_TRUE(head) << transfer_error_text(head.error());
  EXPECT_EQ(head->status, 200);
  auto body = read_all(*transfer);
  ASSERT_TRUE(body) << transfer_error_text(body.error());
  EXPECT_EQ(*body, "over h2c");
  transfer.reset();
  engine.reset();
  server.stop();
  EXPECT_TRUE(served.load());
}

TEST(HttpTransfer, GoesThroughTheConfiguredProxy) {
  std::mutex mutex;
  std::string target;
  ScriptedHttpServer proxy([&](ServerConnection& c) {
    auto request = c.read_request();
    if (!request) return;
    {
      std::lock_guard lock(mutex);
      target = request->target;
    }
    c.write(fixed_response(200, "OK", "proxied"));
  });
  EngineSettings settings;
  settings.proxy = proxy.url("");
  auto engine = start_engine(settings);
  // The name never resolves: only the proxy can answer it.
  auto [transfer, head] = begin_and_wait(*engine, get("http://upstream.invalid/path?q=1"));
  ASSERT_TRUE(head) << transfer_error_text(head.error());
  auto body = read_all(*transfer);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "proxied");
  std::lock_guard lock(mutex);
  EXPECT_EQ(target, "http://upstream.invalid/path?q=1");
}

}  // namespace
