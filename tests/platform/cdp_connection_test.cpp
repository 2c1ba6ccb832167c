/*
 * Drives a CdpConnection over a socket pair, with the test playing the browser at the far end and
 * each message ending in a NUL byte. Events come back through a callback that stores them under a
 * mutex, and a marker event sent last tells the test that everything before it has been handled.
 * With that, one test compares the events delivered for binding calls with what a plain JSON parse
 * of the same text gives. The other reads the commands the connection writes, answers them by id
 * and checks that only the awaited answer reaches its callback.
 */
#include "src/platform/standin/cdp_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using platform::standin::CdpConnection;

// Holds copies, because the callback receives string views and a reference that need not outlive
// the call.
struct SeenEvent {
  std::string method;
  json params;
  std::string session;
};

// A connection over a socket pair whose far end the test writes as the
// browser would.
class FakeBrowser {
 public:
  FakeBrowser() {
    int fds[2];
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // setup ends the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    browser_fd_ = fds[1];
    connection_ = std::make_unique<CdpConnection>(
        fds[0],
        [this](std::string_view method, const json& params, std::string_view session) {
          // Events may arrive on another thread than the test's, so the list is touched only under
          // this mutex.
          std::lock_guard lock(mutex_);
          events_.push_back({std::string(method), params, std::string(session)});
          changed_.notify_all();
        },
        nullptr);
  }
  ~FakeBrowser() {
    // The connection must go first: its callback uses the mutex, the condition variable and the
    // list, which are declared after it and would otherwise be destroyed before it.
    connection_.reset();
    ::close(browser_fd_);
  }

  void send(const std::string& message) {
    std::string framed = message;
    framed.push_back('\0');
    std::size_t sent = 0;
    // A write may take only part of a large message, so the loop goes on from where the last one
    // stopped until the closing NUL is out too.
    while (sent < framed.size()) {
      const ssize_t n = ::write(browser_fd_, framed.data() + sent, framed.size() - sent);
      if (n <= 0) std::abort();
      sent += static_cast<std::size_t>(n);
    }
  }

  CdpConnection& connection() { return *connection_; }

  // The next message the connection wrote, without its terminating NUL.
  json read_message() {
    // Reads one byte at a time so that nothing of a following message is consumed. It blocks until
    // a NUL or the end of the stream, and text that is no JSON comes back as a discarded value
    // instead of an exception.
    std::string text;
    char c = 0;
    while (::read(browser_fd_, &c, 1) == 1 && c != '\0') text.push_back(c);
    return json::parse(text, nullptr, false);
  }

  // Every event up to and including the marker event.
  std::vector<SeenEvent> events_until_marker() {
    // The marker travels the same stream behind the earlier messages, so its arrival also proves
    // that a dropped message produced no event, without waiting out a timeout. It is sent before
    // the lock is taken because the callback needs that lock while the connection reads.
    send(R"({"method":"Test.marker","params":{}})");
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10),
                      [&] { return !events_.empty() && events_.back().method == "Test.marker"; });
    std::vector<SeenEvent> out;
    // Leaves the shared list empty, so the next case starts without this one's events.
    out.swap(events_);
    if (!out.empty()) out.pop_back();
    return out;
  }

 private:
  int browser_fd_ = -1;
  std::unique_ptr<CdpConnection> connection_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SeenEvent> events_;
};

// Each case with `big` as its payload's (or name's) text.
void expect_binding_calls_read_as_the_general_reader_reads_them(const std::string& big) {
  // The name is more than a label: the loop below picks out "lone surrogate" by it.
  struct Case {
    std::string name;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"plain", R"({"method":"Runtime.bindingCalled","params":{"name":"post","payload":")" + big +
                    R"(","executionContextId":7},"sessionId":"S1"})"},
      {"escapes",
       R"({"method":"Runtime.bindingCalled","params":{"name":"post","payload":"{\"id\":1,\"t\":\"a\\\\b\/c\n\t\b\f\r\u00e9\u20ac\ud83d\ude00\"})" +
           big + R"(","executionContextId":-3},"sessionId":"S1"})"},
      {"order and white space",
       " {\"sessionId\" : \"S2\", \"params\" : { \"executionContextId\" : 12 , \"payload\" : \"" +
           big + "\" , \"name\" : \"post\" } , \"method\" : \"Runtime.bindingCalled\" } "},
      {"no session", R"({"method":"Runtime.bindingCalled","params":{"name":"other","payload":")" +
                         big + R"("}})"},
      {"unknown member",
       R"({"method":"Runtime.bindingCalled","params":{"name":"post","payload":")" + big +
           R"(","executionContextId":7,"extra":[1,{"a":null}]},"sessionId":"S1"})"},
      {"another event",
       R"({"method":"Page.lifecycleEvent","params":{"name":")" + big + R"("},"sessionId":"S1"})"},
      {"fractional context",
       R"({"method":"Runtime.bindingCalled","params":{"name":"post","payload":")" + big +
           R"(","executionContextId":1.5},"sessionId":"S1"})"},
      {"lone surrogate",
       R"({"method":"Runtime.bindingCalled","params":{"name":"post","payload":"\ud800)" + big +
           R"("},"sessionId":"S1"})"},
      {"cut short",
       R"({"method":"Runtime.bindingCalled","params":{"name":"post","payload":")" + big},
      {"trailing text", R"({"method":"Runtime.bindingCalled","params":{"name":"post","payload":")" +
                            big + R"("},"sessionId":"S1"} x)"},
  };
  // One connection serves all cases, so a message that is dropped must also leave the stream
  // usable for the next one.
  FakeBrowser browser;
  for (const Case& c : cases) {
    browser.send(c.message);
    const std::vector<SeenEvent> events = browser.events_until_marker();
    // With exceptions off, broken text gives a discarded value, which is no object. The cases "cut
    // short" and "trailing text" therefore expect no event at all.
    const json expected = json::parse(c.message, nullptr, false);
    if (c.name == "lone surrogate") {
      // The general reader refuses it; the call goes on with the code unit's own
      // three bytes, for the shell to refuse by its id.
      ASSERT_EQ(events.size(), 1u) << c.name;
      EXPECT_EQ(events[0].method, "Runtime.bindingCalled");
      // U+D800 written as a three-byte sequence is ED A0 80, followed by the untouched rest of the
      // payload.
      EXPECT_EQ(events[0].params["payload"].get<std::string>(), "\xED\xA0\x80" + big);
      continue;
    }
    if (!expected.is_object()) {
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    // A failed assertion leaves only this function, so the other payload size is still tried.
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].method, expected["method"]) << c.name;
    EXPECT_EQ(events[0].params, expected["params"]) << c.name;
    // A message without a session id must arrive with an empty session, as in the case "no
    // session".
    EXPECT_EQ(events[0].session, expected.value("sessionId", std::string())) << c.name;
  }
}

// Page calls take a reader of their own, small and large; whatever it takes,
// it must hand on exactly what the general reader would, and what it cannot
// take must still arrive (or be dropped) as before.
TEST(CdpConnection, BindingCallsArriveAsTheGeneralReaderReadsThem) {
  for (const std::size_t size : {std::size_t{8192}, std::size_t{16}}) {
    SCOPED_TRACE(size);
    expect_binding_calls_read_as_the_general_reader_reads_them(std::string(size, 'p'));
  }
}

// An answer nobody waits for is dropped; the answers and events around it
// still arrive, each answer at its own command.
TEST(CdpConnection, UnansweredCommandsLeaveTheOthersTheirAnswers) {
  FakeBrowser browser;
  ASSERT_TRUE(
      browser.connection().send_unanswered("Runtime.callFunctionOn", R"({"arguments":[]})", "S1"));
  // The far end has to read the command to learn its id, which the late answer below must quote.
  const json unanswered = browser.read_message();
  EXPECT_EQ(unanswered["method"], "Runtime.callFunctionOn");
  EXPECT_EQ(unanswered["sessionId"], "S1");
  EXPECT_EQ(unanswered["params"], json::parse(R"({"arguments":[]})"));

  // The callback fills these by reference, possibly from another thread, hence the mutex and the
  // condition variable.
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<core::Result<json>> answer;
  browser.connection().call_async("Runtime.evaluate", json::object(), "S1",
                                  std::chrono::seconds(10), [&](core::Result<json> result) {
                                    std::lock_guard lock(mutex);
                                    answer = std::move(result);
                                    answered.notify_all();
                                  });
  const json awaited = browser.read_message();
  ASSERT_TRUE(awaited["id"].is_number_integer());
  EXPECT_NE(awaited["id"], unanswered["id"]) << "every command has its own id";

  // The unwanted answer goes first, so the event and the awaited answer must get through after it.
  // The id is copied as JSON text, in whatever form the connection wrote it.
  browser.send(R"({"id":)" + unanswered["id"].dump() +
               R"(,"result":{"result":{"type":"undefined"}},"sessionId":"S1"})");
  browser.send(R"({"method":"Page.loadEventFired","params":{},"sessionId":"S1"})");
  browser.send(R"({"id":)" + awaited["id"].dump() +
               R"(,"result":{"result":{"value":2}},"sessionId":"S1"})");
  const std::vector<SeenEvent> events = browser.events_until_marker();
  // Just the one event: neither answer may surface as an event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].method, "Page.loadEventFired");
  std::unique_lock lock(mutex);
  // The predicate is checked before waiting, so an answer that came before this line is not
  // missed.
  ASSERT_TRUE(
      answered.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); }));
  ASSERT_TRUE(*answer) << answer->error();
  // The value 2 is only in the second answer; the first one's result would fail here.
  EXPECT_EQ((**answer)["result"]["value"], 2);
}

}  // namespace
