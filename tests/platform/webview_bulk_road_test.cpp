/*
 * Exercises the bulk road and the small HTTP server over real loopback sockets, with the test
 * playing the browser. The Road fixture starts a road, adds one page and feeds it browser events,
 * so that a token registered for context 7 opens the paths the tests request. A request goes out
 * by send_request or a Socket, reaches the fixture's callback as a PageMessage and is answered
 * through the page's exchange number. The callback's record is shared with the test body under one
 * mutex. The last tests start the server directly with small limits and watch when it closes
 * connections.
 */
#include "src/platform/standin/webview_bulk_road.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "src/platform/standin/loopback_http_server.h"
#include "src/platform/standin/websocket_frames.h"
#include "tests/support/test_files.h"

namespace {

using platform::PageMessage;
using platform::standin::BulkRoad;
using platform::standin::PageState;

// Stays at status 0 with empty strings when no complete head arrived, so a failed connection or a
// timeout cannot pass for one of the expected codes.
struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A server that never answers fails the request instead of holding the test.
constexpr timeval reply_limit{60, 0};

// One request over a fresh loopback connection, read to its end.
Reply send_request(std::uint16_t port, const std::string& request) {
  Reply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback_address(port);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &reply_limit, sizeof reply_limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  char buffer[4096];
  // Reads until the server closes or the receive limit passes, so a reply is complete when the
  // connection ends, not when its Content-Length is reached. Requests therefore send "Connection:
  // close", or count on the server hanging up after a refusal.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, got);
  ::close(fd);
  const auto head_end = all.find("\r\n\r\n");
  if (head_end == std::string::npos) return reply;
  reply.head = all.substr(0, head_end);
  reply.body = all.substr(head_end + 4);
  // The status line starts with "HTTP/1.1 ", nine characters, so the digits begin at offset 9, and
  // atoi stops at the space after them.
  reply.status = std::atoi(all.c_str() + 9);
  return reply;
}

struct Road {
  std::mutex mutex;
  std::vector<PageMessage> delivered;  // guarded by mutex
  std::condition_variable arrived;
  bool answer_calls = true;  // guarded by mutex
  // Declared after the mutex, the record and the condition variable, so it is destroyed before
  // them: the callback given to it captures this and uses all three.
  std::unique_ptr<BulkRoad> road;
  std::shared_ptr<PageState> page = std::make_shared<PageState>();
  std::string script;
  std::string token = std::string(32, 'a');

  Road() {
    // As the shell does: the answer goes to the calling document.
    auto started = BulkRoad::start([this](const std::shared_ptr<PageState>& to,
                                          PageMessage message) {
      // Held through the whole callback, so a test that takes the mutex sees a message either
      // absent or fully recorded.
      std::lock_guard lock(mutex);
      // Everything the answer needs is copied out here, because the message is moved into the
      // record before the answer is sent.
      const std::string document = message.document;
      const std::size_t size = message.text.size();
      const std::optional<std::string> bytes = message.bytes;
      delivered.push_back(std::move(message));
      arrived.notify_all();
      // With answers turned off the exchange stays open, and the request waits until its document
      // or page goes.
      if (!answer_calls) return;
      // The document field reads "context:exchange". For "7:12" the part after the colon gives
      // exchange 12, the number the answer must name.
      const auto colon = document.find(':');
      ASSERT_NE(colon, std::string::npos) << document;
      const std::uint64_t exchange = std::stoull(document.substr(colon + 1));
      EXPECT_TRUE(to->reply_bulk_exchange(exchange, {"answered:" + std::to_string(size), bytes}));
      // An exchange takes one answer. The first reply used it up, so a second to the same number
      // must report failure.
      EXPECT_FALSE(to->reply_bulk_exchange(exchange, {"twice", std::nullopt}));
    });
    if (!started) ADD_FAILURE() << started.error();
    road = std::move(*started);
    // The main frame's id in the events below has to equal this target id; a context in another
    // frame is refused a token, as a later test shows.
    page->target_id = "main-frame";
    script = road->add_page(page);
    // The browser's account of the documents: one of the application in the
    // main frame, one of another origin.
    page->track(
        "Page.frameNavigated",
        {{"frame", {{"id", "main-frame"}, {"url", "http://velquist.localhost/index.html"}}}});
    // Context id 7 is what the tests pass to register_bulk_document and hold_bulk_text, and what a
    // delivered message's document field starts with.
    page->track("Runtime.executionContextCreated", {{"context",
                                                     {{"id", 7},
                                                      {"origin", "http://velquist.localhost"},
                                                      {"auxData", {{"frameId", "main-frame"}}}}}});
  }

  // Gives "/bulk/index/secret/" with its closing slash; callers append the token and then the
  // action, such as "/call" or "/take/3".
  std::string base() const {
    return "/bulk/" + std::to_string(page->bulk_index) + "/" + page->bulk_secret + "/";
  }
  // Plain requests name the road by address and port. The socket handshake needs the application's
  // host name instead and is refused with this one.
  std::string host() const { return "127.0.0.1:" + std::to_string(road->port()); }

  // An empty host_name stands for the road's own host. An empty origin still sends the Origin
  // header, with nothing after it, which is the "no origin" case below.
  Reply post(const std::string& path, const std::string& body,
             const std::string& origin = "http://velquist.localhost", std::string host_name = "") {
    if (host_name.empty()) host_name = host();
    return send_request(road->port(), "POST " + path + " HTTP/1.1\r\nHost: " + host_name +
                                          "\r\nOrigin: " + origin +
                                          "\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\nConnection: close\r\n\r\n" + body);
  }
  // A take is a POST without a body: the path alone names the kept text.
  Reply take(const std::string& path, const std::string& origin = "http://velquist.localhost") {
    return send_request(road->port(), "POST " + path + " HTTP/1.1\r\nHost: " + host() +
                                          "\r\nOrigin: " + origin +
                                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  // Takes the mutex itself, and std::mutex is not recursive, so a test must let go of its own lock
  // before calling this.
  std::size_t delivered_count() {
    std::lock_guard lock(mutex);
    return delivered.size();
  }
};

TEST(WebviewBulkRoad, TheScriptGivesTheRoadOnlyToTheApplicationsTopDocuments) {
  Road road;
  // The script is checked as text and not run: these are the conditions on origin and top window
  // that it must contain, followed by the page's secret and socket address.
  EXPECT_NE(road.script.find("location.origin !== \"http://velquist.localhost\""),
            std::string::npos);
  EXPECT_NE(road.script.find("window !== window.top"), std::string::npos);
  EXPECT_NE(road.script.find(road.page->bulk_secret), std::string::npos);
  // The page's socket goes by the application's own host, to its page's road.
  EXPECT_NE(road.script.find("new WebSocket(\"ws://velquist.localhost/bulk/" +
                             std::to_string(road.page->bulk_index) + "/" + road.page->bulk_secret +
                             "/\" + token + '/socket')"),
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
  // Has the right length and a valid page number and token, so the secret's value is all that is
  // wrong with it.
  const std::string wrong_secret = "/bulk/" + std::to_string(road.page->bulk_index) + "/" +
                                   std::string(64, '0') + "/" + road.token + "/call";
  struct Case {
    std::string name;
    std::string path;
    std::string origin;
    std::string host;
    int status;
  };
  // Each row spoils one part of an otherwise good request. A wrong origin, host, page number or
  // secret gives 403, while a token that fits the path but was registered by no document gives
  // 409.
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
  // Checked before the good call below, so a refused request that still reached the callback would
  // show here.
  EXPECT_EQ(road.delivered_count(), 0u);

  const std::string large(100000, 'x');
  const Reply answered = road.post(call, large);
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(answered.body, "answered:100000");
  EXPECT_NE(answered.head.find("Access-Control-Allow-Origin: http://velquist.localhost"),
            std::string::npos);
  // Held to the end of the test, because the reference taken below points into the guarded vector.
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
  // As 7 is odd, the low byte of i * 7 runs through all 256 values, zero and line breaks included,
  // so a road that treated the bytes as text would damage them.
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7));
  const std::string head = "{\"id\":3,\"cmd\":\"x\"}";
  // The head is 18 characters, so the path ends in "call-bytes/18" and the body is 18 + 70000
  // bytes. The callback answers "answered:18", 11 characters, followed by the same bytes, so the
  // length header must say 11.
  const Reply reply = road.post(
      road.base() + road.token + "/call-bytes/" + std::to_string(head.size()), head + bytes);
  const std::string answer_text = "answered:" + std::to_string(head.size());
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.head.find("X-Velquist-Text-Length: " + std::to_string(answer_text.size())),
            std::string::npos)
      << reply.head;
  // Without this header a browser hides the length from a script of another origin, which then
  // could not tell where the text ends and the bytes begin.
  EXPECT_NE(reply.head.find("Access-Control-Expose-Headers: X-Velquist-Text-Length"),
            std::string::npos);
  EXPECT_EQ(reply.body, answer_text + bytes);
  {
    // Scoped so that the mutex is free again for the next request's callback and for
    // delivered_count.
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
    // Set before the first request is sent, so no callback can be reading it yet.
    road.answer_calls = false;
    ASSERT_TRUE(road.page->register_bulk_document(road.token, 7));
    // The post below blocks until its call ends, so another thread has to end it. It waits for the
    // delivery first; otherwise the document could go before the call arrived and the request
    // would be refused instead of left unanswered.
    std::thread ender([&] {
      std::unique_lock lock(road.mutex);
      // The predicate is checked before sleeping, so a delivery that came before this thread
      // started waiting is not missed.
      road.arrived.wait(lock, [&] { return !road.delivered.empty(); });
      // Releases the fixture's mutex before calling into the page, so the two are not held
      // together here.
      lock.unlock();
      c.end(*road.page);
    });
    // Status 204 marks a call that ended without an answer, apart from the 409 given when the
    // document is already gone.
    EXPECT_EQ(road.post(road.base() + road.token + "/call", "{\"id\":1}").status, 204);
    ender.join();
  }
}

TEST(WebviewBulkRoad, OnlyAnApplicationMainFrameDocumentNamesAToken) {
  Road road;
  // Context 8 is in the main frame but has another origin; context 9 has the right origin but sits
  // in a child frame. Context 42, tried below, was never announced.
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
  // A text is kept for a document that has named its token. Until then there is no path to take it
  // by, and no number is given.
  EXPECT_FALSE(road.page->hold_bulk_text(7, {"no token yet", std::nullopt}));
  ASSERT_TRUE(road.page->register_bulk_document(road.token, 7));
  // Ends in a character of more than one byte, so a length counted in characters would cut the
  // text short.
  const std::string text = std::string(70000, 'y') + "\u00e9";
  const auto number = road.page->hold_bulk_text(7, {text, std::nullopt});
  ASSERT_TRUE(number);
  const std::string take = road.base() + road.token + "/take/" + std::to_string(*number);
  // Neither this refusal nor the one for a foreign token uses the text up: the take by its own
  // document afterwards still gets it whole.
  EXPECT_EQ(road.take(take, "https://example.com").status, 403);
  EXPECT_EQ(
      road.take(road.base() + std::string(32, 'b') + "/take/" + std::to_string(*number)).status,
      404);
  const Reply taken = road.take(take);
  EXPECT_EQ(taken.status, 200);
  EXPECT_EQ(taken.body, text);
  EXPECT_NE(taken.head.find("Access-Control-Allow-Origin: http://velquist.localhost"),
            std::string::npos);
  // The first successful take removed the text, so the same number now finds nothing.
  EXPECT_EQ(road.take(take).status, 404);

  // A document that goes takes its token and kept texts with it.
  const auto left = road.page->hold_bulk_text(7, {"left behind", std::string("\x01\x02")});
  ASSERT_TRUE(left);
  road.page->track("Runtime.executionContextDestroyed", {{"executionContextId", 7}});
  EXPECT_EQ(road.take(road.base() + road.token + "/take/" + std::to_string(*left)).status, 404);
  // The token went with its document, so the call gets the same 409 as a token that was never
  // registered.
  EXPECT_EQ(road.post(road.base() + road.token + "/call", "{}").status, 409);
  EXPECT_FALSE(road.page->reply_bulk_exchange(1, {"to no exchange", std::nullopt}));
}

// A client's frame, masked as a browser masks it.
std::string client_frame(std::uint8_t opcode, std::string_view payload, bool fin = true) {
  std::string frame;
  // The top bit marks the last fragment of a message and the low four bits hold the opcode.
  frame.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  const std::uint64_t length = payload.size();
  // The length has three forms: below 126 it sits in the second byte; up to 65535 that byte says
  // 126 and two bytes follow; above that it says 127 and eight follow, high byte first. A payload
  // of 30000 goes out as 126, 0x75, 0x30. The 0x80 added to the second byte says that a mask
  // follows.
  if (length < 126) {
    frame.push_back(static_cast<char>(0x80 | length));
  } else if (length <= 0xFFFF) {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length & 0xFF));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
  frame.append(mask, 4);
  // The four mask bytes repeat along the payload, and the receiver restores it by applying the
  // same XOR again.
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(payload[i] ^ mask[i & 3]);
  return frame;
}

// Owns one connection and closes it when it goes. Bytes received but not yet used stay in pending,
// which open_socket and frame share, so what arrives in one read with the handshake's answer or an
// earlier frame is kept for the next call.
struct Socket {
  int fd = -1;
  std::string pending;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  void send(const std::string& bytes) const {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Adds whatever one receive brings, which may be part of a frame or several. False means that
  // the connection ended, failed or stayed silent past the limit.
  bool fill() {
    char buffer[65536];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // The server's next frame (unmasked): its opcode and payload.
  std::optional<std::pair<int, std::string>> frame() {
    // Tries to cut a frame from pending and reads more only when the header or payload is still
    // incomplete, so two frames that arrive together come out one call after the other.
    for (;;) {
      if (pending.size() >= 2) {
        std::uint64_t length = static_cast<std::uint8_t>(pending[1]) & 0x7F;
        std::size_t at = 2;
        if (length == 126 && pending.size() >= 4) {
          length = (std::uint64_t{static_cast<std::uint8_t>(pending[2])} << 8) |
                   static_cast<std::uint8_t>(pending[3]);
          at = 4;
        } else if (length == 127 && pending.size() >= 10) {
          length = 0;
          for (std::size_t i = 2; i < 10; ++i)
            length = (length << 8) | static_cast<std::uint8_t>(pending[i]);
          at = 10;
        }
        // A length still at 126 or 127 with at equal to 2 means that the longer length field has
        // not fully arrived. A real length of 126 passes, since reading its two extra bytes moved
        // at to 4.
        if (length < 126 || at > 2) {
          if (pending.size() >= at + length) {
            // Keeps the opcode and drops the final-fragment bit, so a fragmented answer would come
            // out as separate frames.
            std::pair<int, std::string> frame{static_cast<std::uint8_t>(pending[0]) & 0x0F,
                                              pending.substr(at, length)};
            // Removes this frame alone; the start of the next one may already be behind it.
            pending.erase(0, at + length);
            return frame;
          }
        }
      }
      if (!fill()) return std::nullopt;
    }
  }
};

// The handshake a page's socket sends; the status line and head of the answer.
std::string open_socket(Socket& socket, std::uint16_t port, const std::string& path,
                        const std::string& host, const std::string& origin) {
  socket.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback_address(port);
  ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &reply_limit, sizeof reply_limit);
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return {};
  socket.send("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  std::size_t end;
  // The head may come in several reads. If the connection ends first, the part received is
  // returned, so the caller's status check fails with that text.
  while ((end = socket.pending.find("\r\n\r\n")) == std::string::npos) {
    if (!socket.fill()) return socket.pending;
  }
  std::string head = socket.pending.substr(0, end);
  // Frames can follow the head at once, so the bytes after the blank line stay in pending for
  // frame().
  socket.pending.erase(0, end + 4);
  return head;
}

// The page's socket: its handshake by the application's host and origin with
// its page's secret; each message a request of the road, fragments and pings
// and all, each answer a binary message naming the message's number.
TEST(WebviewBulkRoad, ThePagesSocketCarriesItsCallsAndTakesAndNoOneElsesSocketOpens) {
  Road road;
  ASSERT_TRUE(road.page->register_bulk_document(road.token, 7));
  const std::string path = road.base() + road.token + "/socket";
  struct Refusal {
    std::string name;
    std::string path;
    std::string host;
    std::string origin;
  };
  // Each row changes one part of the good handshake below. The road's own address, which plain
  // calls use as their host, is refused here too.
  const Refusal refusals[] = {
      {"the road's own address as the host", path, road.host(), "http://velquist.localhost"},
      {"another host", path, "rebound.example", "http://velquist.localhost"},
      {"another origin", path, "velquist.localhost", "https://example.com"},
      {"a wrong secret",
       "/bulk/" + std::to_string(road.page->bulk_index) + "/" + std::string(64, '0') + "/" +
           road.token + "/socket",
       "velquist.localhost", "http://velquist.localhost"},
      {"not a token", road.base() + "xyz/socket", "velquist.localhost",
       "http://velquist.localhost"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    Socket refused;
    EXPECT_TRUE(open_socket(refused, road.road->port(), refusal.path, refusal.host, refusal.origin)
                    .starts_with("HTTP/1.1 403"));
  }
  EXPECT_EQ(road.delivered_count(), 0u);

  Socket socket;
  const std::string head = open_socket(socket, road.road->port(), path, "velquist.localhost",
                                       "http://velquist.localhost");
  ASSERT_TRUE(head.starts_with("HTTP/1.1 101")) << head;
  // RFC 6455's own example key and answer.
  EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);

  // A call in two fragments with a ping between them.
  const std::string large(100000, 'x');
  // A message is "number action", a line break, then the body, so this is message 4 with the
  // action call. The first frame carries 7 + 70000 bytes and is not final; the continuation brings
  // the other 30000 and ends the message.
  socket.send(
      client_frame(platform::standin::websocket_text, "4 call\n" + large.substr(0, 70000), false) +
      client_frame(platform::standin::websocket_ping, "are you there") +
      client_frame(platform::standin::websocket_continuation, large.substr(70000)));
  // The pong comes first because the call is not complete until the fragment after the ping. Its
  // payload must repeat the ping's.
  auto pong = socket.frame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->first, platform::standin::websocket_pong);
  EXPECT_EQ(pong->second, "are you there");
  auto answered = socket.frame();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->first, platform::standin::websocket_binary);
  // The answer's first line holds the message's number, the status and the text's length, or "-"
  // when no bytes follow the text.
  EXPECT_EQ(answered->second, "4 200 -\nanswered:100000");

  // Bytes beside a text, the answer's text length in its first line.
  const std::string call_head = "{\"id\":3}";
  // The length is given because the first byte is zero, which would end a plain string literal.
  const std::string bytes("\x00\x01\xff\x7f", 4);
  // The text is 8 characters, so the message starts "5 call-bytes/8". Its answer "answered:8" is
  // 10 characters and the reply starts "5 200 10", with the four bytes after the text.
  socket.send(
      client_frame(platform::standin::websocket_binary,
                   "5 call-bytes/" + std::to_string(call_head.size()) + "\n" + call_head + bytes));
  answered = socket.frame();
  ASSERT_TRUE(answered);
  const std::string answer_text = "answered:" + std::to_string(call_head.size());
  EXPECT_EQ(answered->second,
            "5 200 " + std::to_string(answer_text.size()) + "\n" + answer_text + bytes);

  // A kept text taken by its number; a second take finds nothing.
  const std::string kept = std::string(80000, 'k') + "\u00e9";
  const auto number = road.page->hold_bulk_text(7, {kept, std::nullopt});
  ASSERT_TRUE(number);
  socket.send(
      client_frame(platform::standin::websocket_text, "6 take/" + std::to_string(*number) + "\n"));
  answered = socket.frame();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->second, "6 200 -\n" + kept);
  socket.send(
      client_frame(platform::standin::websocket_text, "7 take/" + std::to_string(*number) + "\n"));
  answered = socket.frame();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answered->second.starts_with("7 404 -\n")) << answered->second;
  {
    std::lock_guard lock(road.mutex);
    // Two deliveries for four requests: takes are answered from the page's kept texts and do not
    // reach the callback.
    ASSERT_EQ(road.delivered.size(), 2u);
    EXPECT_EQ(road.delivered[0].text, large);
    EXPECT_EQ(road.delivered[1].text, call_head);
    EXPECT_EQ(road.delivered[1].bytes, bytes);
  }
  // A close is answered and the connection ends.
  socket.send(client_frame(platform::standin::websocket_close, "\x03\xe8"));
  auto closed = socket.frame();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->first, platform::standin::websocket_close);
  // After the close frame there must be no further frame, so the read runs into the connection's
  // end.
  EXPECT_FALSE(socket.frame());
}

TEST(WebviewBulkRoad, ABodyOverTheLimitIsRefusedUnread) {
  Road road;
  ASSERT_TRUE(road.page->register_bulk_document(road.token, 7));
  // Announces one byte more than the limit and sends no body, so the 413 has to come from the
  // headers alone.
  const Reply reply = send_request(
      road.road->port(),
      "POST " + road.base() + road.token + "/call HTTP/1.1\r\nHost: " + road.host() +
          "\r\nOrigin: http://velquist.localhost\r\nContent-Length: " +
          std::to_string(platform::standin::bulk_road_max_body_bytes + 1) + "\r\n\r\n");
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(road.delivered_count(), 0u);
}

// A request line naming no page of the road is refused before its headers
// come: nothing past that line is waited for.
TEST(WebviewBulkRoad, ARequestLineWithoutThePagesSecretIsRefusedBeforeItsHeaders) {
  Road road;
  ASSERT_TRUE(road.page->register_bulk_document(road.token, 7));
  const std::string index = std::to_string(road.page->bulk_index);
  // Each entry is a single request line without the blank line that ends the headers. A server
  // that waited for the rest would not give the 403 expected here.
  const std::string lines[] = {
      "POST /bulk/" + index + "/" + std::string(64, '0') + "/" + road.token + "/call HTTP/1.1\r\n",
      "POST /bulk/99/" + road.page->bulk_secret + "/" + road.token + "/call HTTP/1.1\r\n",
      "GET / HTTP/1.1\r\n",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(send_request(road.road->port(), line).status, 403);
  }
  EXPECT_EQ(road.delivered_count(), 0u);
}

// Runs body in a process of its own (a re-run of this test program), for a
// test that changes the process's descriptor limit; a failure's text is the
// child's output.
void in_own_process(const std::function<std::string()>& body) {
  // In this style the child starts the test program afresh and runs the test up to the statement
  // below, so it does not inherit a fork of a process with running threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves through _Exit, which skips destructors and exit handlers, so output is
  // flushed and temporary folders are removed by hand first. The empty pattern matches whatever
  // the child printed.
  EXPECT_EXIT(
      {
        const std::string failure = body();
        if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
        std::fflush(nullptr);
        test_support::remove_live_temp_folders();
        std::_Exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A connection opened without blocking: -1 with errno when no descriptor is
// left or the connect failed at once.
int open_connection(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = loopback_address(port);
  // A non-blocking connect usually reports EINPROGRESS, which counts as opened here because the
  // handshake goes on without the caller.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    // close may change errno, and the caller decides by it whether the descriptors ran out.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// Another local user floods the road with 2,000 connections that send
// nothing, in a process with a low descriptor limit so that it runs out of
// descriptors on the way; then the page's call goes through and the process
// can still write a file.
TEST(WebviewBulkRoad, ThePagesCallAndAFileWriteGoThroughAfterAFloodAtTheDescriptorLimit) {
  in_own_process([]() -> std::string {
    Road road;
    if (!road.page->register_bulk_document(road.token, 7)) return "the document was not named";
    const test_support::TempFolder folder("velquist-bulk-flood-");
    // dup returns the lowest free descriptor, which is closed again at once. The new limit lies
    // 300 above it, so with 9 free it becomes 309 and 308 is the highest number usable. The road
    // is already running, so its own descriptors are counted in.
    const int lowest_free = ::dup(2);
    ::close(lowest_free);
    rlimit lowered{};
    ::getrlimit(RLIMIT_NOFILE, &lowered);
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free + 300);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return "the limit could not be lowered";
    // Oldest connection in front, so that room is made in the order the connections were opened.
    std::deque<int> held;
    bool ran_out = false;
    // Counts successful connections only; an attempt that failed for want of a descriptor is made
    // again after some are released. Both ends live in this process, so an accepted connection
    // uses up two descriptors.
    for (int opened = 0; opened < 2000;) {
      const int fd = open_connection(road.road->port());
      if (fd >= 0) {
        held.push_back(fd);
        ++opened;
        continue;
      }
      if (errno != EMFILE && errno != ENFILE)
        return std::string("connect: ") + std::strerror(errno);
      // The process is at its limit: the oldest half of the flood lets go.
      ran_out = true;
      for (std::size_t i = held.size() / 2; i > 0; --i) {
        ::close(held.front());
        held.pop_front();
      }
    }
    for (const int fd : held) ::close(fd);
    // Without this check the test could pass without ever having met the condition it is about.
    if (!ran_out) return "the flood never reached the descriptor limit";

    std::string failures;
    const std::string large(100000, 'x');
    // The request needs a descriptor for its client end and another for the server's end, so it
    // fails if the road has not recovered.
    const Reply answered = road.post(road.base() + road.token + "/call", large);
    if (answered.status != 200 || answered.body != "answered:100000")
      failures += "the page's call got status " + std::to_string(answered.status) + "; ";
    std::ofstream file(folder.path() / "written.txt");
    file << "still writing";
    file.close();
    // Tested after close, since a short text may sit in the stream's buffer until then and a
    // failed write would show no earlier.
    if (!file) failures += "a file could not be written after the flood";
    return failures;
  });
}

// The server alone with small limits: a connection that sends nothing goes at
// the idle time, and past the cap a new connection takes the place of the
// oldest one that has sent no request, so silent connections lock nobody out.
TEST(LoopbackHttpServer, ClosesSilentConnectionsAndMakesRoomPastTheCap) {
  using platform::standin::LoopbackHttpServer;
  const auto ok = [](platform::standin::LoopbackHttpRequest) {
    return platform::standin::LoopbackHttpResponse{204, {}, {}};
  };
  // True when the peer ended the connection, by an orderly close or a reset. A received byte or
  // the 60-second limit gives false, so a server that merely stays quiet does not count as
  // closing.
  const auto closed_by_server = [](int fd) {
    char byte;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &reply_limit, sizeof reply_limit);
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
  };
  {
    auto server = LoopbackHttpServer::start("test-idle",
                                            {.max_body_bytes = 16,
                                             .max_connections = 64,
                                             .idle_timeout = std::chrono::milliseconds(200),
                                             .gate = {},
                                             .sockets = {}},
                                            ok);
    ASSERT_TRUE(server);
    // Opened non-blocking, so its flags are cleared below; otherwise the receive would return at
    // once instead of waiting for the close.
    const int silent = open_connection((*server)->port());
    ASSERT_GE(silent, 0);
    ::fcntl(silent, F_SETFL, 0);
    EXPECT_TRUE(closed_by_server(silent)) << "a silent connection is let go";
    ::close(silent);
  }
  // An idle time of one hour rules out the timeout, so a close seen below comes from the cap of
  // two.
  auto server = LoopbackHttpServer::start("test-cap",
                                          {.max_body_bytes = 16,
                                           .max_connections = 2,
                                           .idle_timeout = std::chrono::hours(1),
                                           .gate = {},
                                           .sockets = {}},
                                          ok);
  ASSERT_TRUE(server);
  std::vector<int> silent;
  for (int i = 0; i < 2; ++i) {
    silent.push_back(open_connection((*server)->port()));
    ASSERT_GE(silent.back(), 0);
    ::fcntl(silent.back(), F_SETFL, 0);
  }
  // This is the third connection on a server that holds two, so the one opened first must go
  // before it can be served.
  const Reply served =
      send_request((*server)->port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(served.status, 204) << "a new connection is served while two silent ones are held";
  EXPECT_TRUE(closed_by_server(silent.front())) << "the oldest silent one made room";
  for (const int fd : silent) ::close(fd);
}

// A body that comes in pieces, with the connection's next request right
// behind it, is read whole and exact, and the next request after it; a body
// that stalls half-way is let go at the idle time and nothing is handled.
TEST(LoopbackHttpServer, ReadsABodyInPiecesExactlyAndLetsAStalledOneGo) {
  using platform::standin::LoopbackHttpRequest;
  using platform::standin::LoopbackHttpResponse;
  using platform::standin::LoopbackHttpServer;
  // Declared before the server, as is the vector, so both still exist while the server shuts down;
  // its handler refers to them.
  std::mutex mutex;
  std::vector<std::string> bodies;  // guarded by mutex
  auto server = LoopbackHttpServer::start(
      "test-pieces",
      {.max_body_bytes = 8 << 20,
       .max_connections = 8,
       .idle_timeout = std::chrono::milliseconds(300),
       .gate = {},
       .sockets = {}},
      [&](LoopbackHttpRequest request) {
        std::lock_guard lock(mutex);
        bodies.push_back(std::move(request.body));
        return LoopbackHttpResponse{200, {}, std::to_string(bodies.back().size())};
      });
  ASSERT_TRUE(server);
  // Leaving out "Connection: close" keeps the connection open for a second request. The last
  // request asks for the close, which ends the reading loop below.
  const auto request_of = [](const std::string& body, bool close) {
    return "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
           (close ? "\r\nConnection: close" : "") + "\r\n\r\n" + body;
  };
  std::string large(3 << 20, '\0');
  // The product alone repeats every 256 bytes. Adding i >> 12 shifts the pattern with each
  // 4096-byte block, so a neighbouring block repeated or swapped shows up in the comparison.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 + (i >> 12));
  const std::string both = request_of(large, false) + request_of("second", true);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback_address((*server)->port());
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &reply_limit, sizeof reply_limit);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Sends from its own thread, so the answers are read while the body is still going out.
  std::thread reader_side([&] {
    // Pieces of uneven sizes, some with a pause before them.
    std::size_t at = 0;
    // The piece values run 1, 8, 57, 400, 2801 and on, which gives sends of 37, 296, 2109, 14800
    // and 103637 bytes. Multiples of 5, such as 400, pause first or after their send, so the
    // server sees the body stop and resume.
    for (std::size_t piece = 1; at < both.size(); piece = piece * 7 % 100'003 + 1) {
      const std::size_t size = std::min(both.size() - at, piece * 37);
      if (::send(fd, both.data() + at, size, MSG_NOSIGNAL) <= 0) return;
      at += size;
      if (piece % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::string all;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, got);
  reader_side.join();
  ::close(fd);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(bodies.size(), 2u);
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not three MiB of bytes.
    EXPECT_TRUE(bodies[0] == large) << "the body is the bytes sent, " << bodies[0].size();
    EXPECT_EQ(bodies[1], "second");
  }
  EXPECT_NE(all.find(std::to_string(large.size())), std::string::npos) << all.substr(0, 200);

  const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &reply_limit, sizeof reply_limit);
  ASSERT_EQ(::connect(stalled, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The headers promise 200000 bytes, but headers and body together are cut at 100000, so the
  // server is left waiting for the rest.
  const std::string half = request_of(std::string(200'000, 'h'), true).substr(0, 100'000);
  ASSERT_EQ(::send(stalled, half.data(), half.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(half.size()));
  char byte;
  // Waits for the server to give up after its 300 ms idle time, well inside the 60-second receive
  // limit.
  const ssize_t got = ::recv(stalled, &byte, 1, 0);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << "the stalled connection is let go";
  ::close(stalled);
  std::lock_guard lock(mutex);
  EXPECT_EQ(bodies.size(), 2u) << "nothing of the stalled body was handled";
}

}  // namespace
