// A later launch's completion receiver over real loopback connections: the
// primary's line is read whole, and a line past the protocol's limit is
// refused wherever its line feed falls.
#include "src/windows_run_mode/completion_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/loopback_socket.h"
#include "src/windows_run_mode/run_mode_protocol.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using namespace std::chrono_literals;

void send_all(platform::LoopbackSocket& socket, const std::string& bytes) {
  std::span<const std::byte> rest(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
  while (!rest.empty()) {
    auto sent = socket.send(rest);
    ASSERT_TRUE(sent && *sent > 0);
    rest = rest.subspan(*sent);
  }
}

// The receiver polls without blocking, as the later launch's wait does.
core::Result<core::Json> next_message(wrm::CompletionReceiver& receiver) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto message = receiver.accept_message()) return std::move(*message);
    std::this_thread::sleep_for(5ms);
  }
  return core::fail("no connection arrived");
}

TEST(CompletionReceiver, ReadsThePrimarysCompletion) {
  auto receiver = wrm::CompletionReceiver::open();
  ASSERT_TRUE(receiver) << receiver.error();
  EXPECT_FALSE((*receiver)->accept_message());
  const core::Json completion{{"requestId", "r"}, {"token", "t"}, {"error", nullptr}};
  ASSERT_TRUE(wrm::send_protocol_message((*receiver)->port(), completion));
  auto message = next_message(**receiver);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->value("requestId", ""), "r");
  EXPECT_EQ(message->value("token", ""), "t");
  EXPECT_TRUE(message->at("error").is_null());
}

TEST(CompletionReceiver, RefusesALinePastTheLimitWhereverTheLineFeedFalls) {
  const std::size_t limit = wrm::run_mode_message_limit;
  struct Case {
    const char* name;
    std::size_t content_bytes;
    std::vector<std::size_t> chunk_ends;  // into content + LF
    const char* error;                    // none: accepted
  };
  const std::vector<Case> cases{
      {"at the limit", limit, {limit + 1}, nullptr},
      {"one past, line feed in the same chunk", limit + 1, {limit + 2}, "exceeded"},
      {"one past, line feed alone", limit + 1, {limit + 1, limit + 2}, "exceeded"},
      {"far past in one chunk", 4 * limit, {4 * limit + 1}, "exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto receiver = wrm::CompletionReceiver::open();
    ASSERT_TRUE(receiver) << receiver.error();
    auto peer = platform::LoopbackSocket::connect((*receiver)->port(), 5s);
    ASSERT_TRUE(peer);
    // A JSON string of content_bytes: quotes and 'a's.
    const std::string wire = "\"" + std::string(c.content_bytes - 2, 'a') + "\"\n";
    std::thread sender([&] {
      std::size_t from = 0;
      for (std::size_t end : c.chunk_ends) {
        send_all(*peer, wire.substr(from, end - from));
        from = end;
        std::this_thread::sleep_for(20ms);
      }
    });
    auto message = next_message(**receiver);
    sender.join();
    if (c.error == nullptr) {
      ASSERT_TRUE(message) << message.error();
      EXPECT_EQ(message->get<std::string>().size() + 2, c.content_bytes);
    } else {
      ASSERT_FALSE(message);
      EXPECT_EQ(message.error(), "run-mode protocol message exceeded size limit");
    }
  }
}

TEST(CompletionReceiver, APeerThatClosesEarlyOrSendsNoJsonHasItsText) {
  auto receiver = wrm::CompletionReceiver::open();
  ASSERT_TRUE(receiver) << receiver.error();
  {
    auto peer = platform::LoopbackSocket::connect((*receiver)->port(), 5s);
    ASSERT_TRUE(peer);
    send_all(*peer, "{\"requestId\":");
  }
  auto closed = next_message(**receiver);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "run-mode protocol peer closed the connection");
  auto peer = platform::LoopbackSocket::connect((*receiver)->port(), 5s);
  ASSERT_TRUE(peer);
  send_all(*peer, "not json\n");
  auto garbled = next_message(**receiver);
  ASSERT_FALSE(garbled);
  EXPECT_TRUE(garbled.error().starts_with("parse run-mode protocol message: ")) << garbled.error();
}

}  // namespace
