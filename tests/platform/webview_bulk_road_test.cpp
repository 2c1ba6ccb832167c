#include "src/platform/standin/webview_bulk_road.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace {

using platform::PageMessage;
using platform::standin::BulkRoad;
using platform::standin::PageState;

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

// One request over a fresh loopback connection, read to its end.
Reply send_request(std::uint16_t port, const std::string& request) {
  Reply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, got);
  ::close(fd);
  const auto head_end = all.find("\r\n\r\n");
  if (head_end == std::string::npos) return reply;
  reply.head = all.substr(0, head_end);
  reply.body = all.substr(head_end + 4);
  reply.status = std::atoi(all.c_str() + 9);
  return reply;
}

struct Road {
  std::mutex mutex;
  std::vector<PageMessage> delivered;  // guarded by mutex
  std::condition_variable arrived;
  bool answer_calls = true;  // guarded by mutex
  std::unique_ptr<BulkRoad> road;
  std::shared_ptr<PageState> page = std::make_shared<PageState>();
  std::string script;
  std::string token = std::string(32, 'a');

  Road() {
    // As the shell does: the answer goes to the calling document.
    auto started = BulkRoad::start([this](const std::shared_ptr<PageState>& to,
                                          PageMessage message) {
      std::lock_guard lock(mutex);
      const std::string document = message.document;
      const std::size_t size = message.text.size();
      const std::optional<std::string> bytes = message.bytes;
      delivered.push_back(std::move(message));
      arrived.notify_all();
      if (!answer_calls) return;
      const auto colon = document.find(':');
      ASSERT_NE(colon, std::string::npos) << document;
      const std::uint64_t exchange = std::stoull(document.substr(colon + 1));
      EXPECT_TRUE(to->reply_bulk_exchange(exchange, {"answered:" + std::to_string(size), bytes}));
      EXPECT_FALSE(to->reply_bulk_exchange(exchange, {"twice", std::nullopt}));
    });
    if (!started) ADD_FAILURE() << started.error();
    road = std::move(*started);
    page->target_id = "main-frame";
    script = road->add_page(page);
    // The browser's account of the documents: one of the application in the
    // main frame, one of another origin.
    page->track(
        "Page.frameNavigated",
        {{"frame", {{"id", "main-frame"}, {"url", "http://velquist.localhost/index.html"}}}});
    page->track("Runtime.executionContextCreated", {{"context",
                                                     {{"id", 7},
                                                      {"origin", "http://velquist.localhost"},
                                                      {"auxData", {{"frameId", "main-frame"}}}}}});
  }

  std::string base() const {
    return "/bulk/" + std::to_string(page->bulk_index) + "/" + page->bulk_secret + "/";
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(road->port()); }

  Reply post(const std::string& path, const std::string& body,
             const std::string& origin = "http://velquist.localhost", std::string host_name = "") {
    if (host_name.empty()) host_name = host();
    return send_request(road->port(), "POST " + path + " HTTP/1.1\r\nHost: " + host_name +
                                          "\r\nOrigin: " + origin +
                                          "\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\nConnection: close\r\n\r\n" + body);
  }
  Reply take(const std::string& path, const std::string& origin = "http://velquist.localhost") {
    return send_request(road->port(), "POST " + path + " HTTP/1.1\r\nHost: " + host() +
                                          "\r\nOrigin: " + origin +
                                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  std::size_t delivered_count() {
    std::lock_guard lock(mutex);
    return delivered.size();
  }
};

TEST(WebviewBulkRoad, TheScriptGivesTheRoadOnlyToTheApplicationsTopDocuments) {
  Road road;
  EXPECT_NE(road.script.find("location.origin !== \"http://velquist.localhost\""),
            std::string::npos);
  EXPECT_NE(road.script.find("window !== window.top"), std::string::npos);
  EXPECT_NE(road.script.find(road.page->bulk_secret), std::string::npos);
  // The worker any page script may start fetches the road's URLs alone.
  EXPECT_NE(road.road->worker_script_text().find("!m.url.startsWith(\"http://127.0.0.1:" +
                                                 std::to_string(road.road->port()) + "/bulk/\")"),
            std::string::npos);
  EXPECT_EQ(road.page->bulk_secret.size(), 64u);
  // Each page its own secret.
  auto other = std::make_shared<PageState>();
  (void)road.road->add_page(other);
  EXPECT_NE(other->bulk_secret, road.page->bulk_secret);
}

TEST(WebviewBulkRoad, OnlyTheDocumentsOwnCallWithThePagesSecretIsDelivered) {
  Road road;
  ASSERT_TRUE(road.page->register_bulk_document(road.token, 7));
  const std::string call = road.base() + road.token + "/call";
  const std::string wrong_secret = "/bulk/" + std::to_string(road.page->bulk_index) + "/" +
                                   std::string(64, '0') + "/" + road.token + "/call";
  struct Case {
    std::string name;
    std::string path;
    std::string origin;
    std::string host;
    int status;
  };
  const Case refusals[] = {
      {"another origin", call, "https://example.com", "", 403},
      {"an opaque origin", call, "null", "", 403},
      {"no origin", call, "", "", 403},
      {"a wrong secret", wrong_secret, "http://velquist.localhost", "", 403},
      {"another page's number", "/bulk/99/" + road.page->bulk_secret + "/" + road.token + "/call",
       "http://velquist.localhost", "", 403},
      {"another host name", call, "http://velquist.localhost", "rebound.example:80", 403},
      {"a token no document named", road.base() + std::string(32, 'b') + "/call",
       "http://velquist.localhost", "", 409},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(road.post(c.path, "{\"id\":1}", c.origin, c.host).status, c.status);
  }
  EXPECT_EQ(road.delivered_count(), 0u);

  const std::string large(100000, 'x');
  const Reply answered = road.post(call, large);
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(answered.body, "answered:100000");
  EXPECT_NE(answered.head.find("Access-Control-Allow-Origin: http://velquist.localhost"),
            std::string::npos);
  std::lock_guard lock(road.mutex);
  ASSERT_EQ(road.delivered.size(), 1u);
  const PageMessage& message = road.delivered.front();
  EXPECT_EQ(message.text, large);
  EXPECT_EQ(message.origin, "http://velquist.localhost");
  EXPECT_EQ(message.url, "http://velquist.localhost/index.html");
  EXPECT_TRUE(message.main_frame);
  EXPECT_TRUE(message.document.starts_with("7:")) << message.document;
}

// Bytes beside the text: the text's length in the path, the bytes after it;
// the answer's bytes come back after its text, whose length a header gives.
TEST(WebviewBulkRoad, BytesTravelBesideTheTextBothWays) {
  Road road;
  ASSERT_TRUE(road.page->register_bulk_document(road.token, 7));
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7));
  const std::string head = "{\"id\":3,\"cmd\":\"x\"}";
  const Reply reply = road.post(
      road.base() + road.token + "/call-bytes/" + std::to_string(head.size()), head + bytes);
  const std::string answer_text = "answered:" + std::to_string(head.size());
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.head.find("X-Velquist-Text-Length: " + std::to_string(answer_text.size())),
            std::string::npos)
      << reply.head;
  EXPECT_NE(reply.head.find("Access-Control-Expose-Headers: X-Velquist-Text-Length"),
            std::string::npos);
  EXPECT_EQ(reply.body, answer_text + bytes);
  {
    std::lock_guard lock(road.mutex);
    ASSERT_EQ(road.delivered.size(), 1u);
    EXPECT_EQ(road.delivered.front().text, head);
    EXPECT_EQ(road.delivered.front().bytes, bytes);
  }
  // A text length past the body is refused and nothing delivered.
  EXPECT_EQ(road.post(road.base() + road.token + "/call-bytes/99", "short").status, 400);
  EXPECT_EQ(road.delivered_count(), 1u);
}

// A call whose document goes before it is answered ends with no answer
// (nothing is left waiting); so does one whose page closes.
TEST(WebviewBulkRoad, ACallLeftUnansweredEndsWhenItsDocumentOrPageGoes) {
  struct Case {
    std::string name;
    std::function<void(PageState&)> end;
  };
  const Case cases[] = {
      {"document destroyed",
       [](PageState& page) {
         page.track("Runtime.executionContextDestroyed", {{"executionContextId", 7}});
       }},
      {"contexts cleared",
       [](PageState& page) { page.track("Runtime.executionContextsCleared", {}); }},
      {"page closed", [](PageState& page) { page.mark_closed(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Road road;
    road.answer_calls = false;
    ASSERT_TRUE(road.page->register_bulk_document(road.token, 7));
    std::thread ender([&] {
      std::unique_lock lock(road.mutex);
      road.arrived.wait(lock, [&] { return !road.delivered.empty(); });
      lock.unlock();
      c.end(*road.page);
    });
    EXPECT_EQ(road.post(road.base() + road.token + "/call", "{\"id\":1}").status, 204);
    ender.join();
  }
}

TEST(WebviewBulkRoad, OnlyAnApplicationMainFrameDocumentNamesAToken) {
  Road road;
  road.page->track(
      "Runtime.executionContextCreated",
      {{"context",
        {{"id", 8}, {"origin", "https://example.com"}, {"auxData", {{"frameId", "main-frame"}}}}}});
  road.page->track("Runtime.executionContextCreated",
                   {{"context",
                     {{"id", 9},
                      {"origin", "http://velquist.localhost"},
                      {"auxData", {{"frameId", "child-frame"}}}}}});
  EXPECT_FALSE(road.page->register_bulk_document(road.token, 8));
  EXPECT_FALSE(road.page->register_bulk_document(road.token, 9));
  EXPECT_FALSE(road.page->register_bulk_document(road.token, 42));
  EXPECT_TRUE(road.page->register_bulk_document(road.token, 7));
  // One token a document: a second one is not taken.
  EXPECT_FALSE(road.page->register_bulk_document(std::string(32, 'c'), 7));
}

TEST(WebviewBulkRoad, AKeptTextIsTakenOnceByItsOwnDocumentAndGoesWithIt) {
  Road road;
  EXPECT_FALSE(road.page->hold_bulk_text(7, {"no token yet", std::nullopt}));
  ASSERT_TRUE(road.page->register_bulk_document(road.token, 7));
  const std::string text = std::string(70000, 'y') + "\u00e9";
  const auto number = road.page->hold_bulk_text(7, {text, std::nullopt});
  ASSERT_TRUE(number);
  const std::string take = road.base() + road.token + "/take/" + std::to_string(*number);
  EXPECT_EQ(road.take(take, "https://example.com").status, 403);
  EXPECT_EQ(
      road.take(road.base() + std::string(32, 'b') + "/take/" + std::to_string(*number)).status,
      404);
  const Reply taken = road.take(take);
  EXPECT_EQ(taken.status, 200);
  EXPECT_EQ(taken.body, text);
  EXPECT_NE(taken.head.find("Access-Control-Allow-Origin: http://velquist.localhost"),
            std::string::npos);
  EXPECT_EQ(road.take(take).status, 404);

  // A document that goes takes its token and kept texts with it.
  const auto left = road.page->hold_bulk_text(7, {"left behind", std::string("\x01\x02")});
  ASSERT_TRUE(left);
  road.page->track("Runtime.executionContextDestroyed", {{"executionContextId", 7}});
  EXPECT_EQ(road.take(road.base() + road.token + "/take/" + std::to_string(*left)).status, 404);
  EXPECT_EQ(road.post(road.base() + road.token + "/call", "{}").status, 409);
  EXPECT_FALSE(road.page->reply_bulk_exchange(1, {"to no exchange", std::nullopt}));
}

TEST(WebviewBulkRoad, ABodyOverTheLimitIsRefusedUnread) {
  Road road;
  ASSERT_TRUE(road.page->register_bulk_document(road.token, 7));
  const Reply reply = send_request(
      road.road->port(),
      "POST " + road.base() + road.token + "/call HTTP/1.1\r\nHost: " + road.host() +
          "\r\nOrigin: http://velquist.localhost\r\nContent-Length: " +
          std::to_string(platform::standin::bulk_road_max_body_bytes + 1) + "\r\n\r\n");
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(road.delivered_count(), 0u);
}

}  // namespace
