// The run-mode protocol's line framing over a real loopback connection: the
// limit holds wherever the peer's chunks end, a line is never read past its
// LF, and every failure has its fixed text.
#include "src/windows_run_mode/run_mode_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "src/windows_run_mode/run_mode_messages.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using namespace std::chrono_literals;

struct Connection {
  platform::LoopbackSocket reader;
  platform::LoopbackSocket peer;
};

Connection connect_pair() {
  auto pair = platform::LoopbackSocket::connected_pair();
  EXPECT_TRUE(pair) << (pair ? "" : pair.error().text());
  Connection connection{std::move(pair->first), std::move(pair->second)};
  // A reader that waits for bytes that never come fails the case instead of hanging it.
  EXPECT_TRUE(connection.reader.set_receive_timeout(20s));
  return connection;
}

void send_all(platform::LoopbackSocket& socket, const std::string& bytes) {
  std::span<const std::byte> rest(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
  while (!rest.empty()) {
    auto sent = socket.send(rest);
    ASSERT_TRUE(sent && *sent > 0);
    rest = rest.subspan(*sent);
  }
}

constexpr std::string_view size_limit_text = "run-mode protocol message exceeded size limit";

struct LimitCase {
  const char* name;
  std::size_t content_bytes;
  // Where the peer's sends end, as offsets into content + LF; the LF is the
  // last byte. The reader's side sees each chunk arrive separately.
  std::vector<std::size_t> chunk_ends;
  bool accepted;
};

TEST(RunModeProtocolFraming, TheLimitHoldsWhereverTheLineFeedFalls) {
  const std::size_t limit = wrm::run_mode_message_limit;
  const std::vector<LimitCase> cases{
      {"limit, line feed in the same chunk", limit, {limit + 1}, true},
      {"limit, line feed in the chunk after", limit, {limit, limit + 1}, true},
      {"limit in small chunks", limit, {100, 8000, limit - 1, limit, limit + 1}, true},
      {"one past the limit, line feed in the chunk after",
       limit + 1,
       {limit + 1, limit + 2},
       false},
      {"one past the limit, line feed in the same chunk", limit + 1, {limit + 2}, false},
      {"one past the limit, the last byte alone", limit + 1, {limit, limit + 1, limit + 2}, false},
      {"far past the limit", 3 * limit, {3 * limit + 1}, false},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection = connect_pair();
    const std::string wire = std::string(c.content_bytes, 'a') + "\n";
    std::thread peer([&] {
      std::size_t from = 0;
      for (std::size_t end : c.chunk_ends) {
        send_all(connection.peer, wire.substr(from, end - from));
        from = end;
        std::this_thread::sleep_for(20ms);
      }
    });
    auto line = wrm::read_run_mode_protocol_line(connection.reader);
    peer.join();
    if (c.accepted) {
      ASSERT_TRUE(line) << line.error();
      EXPECT_EQ(line->size(), c.content_bytes);
    } else {
      ASSERT_FALSE(line);
      EXPECT_EQ(line.error(), size_limit_text);
    }
  }
}

TEST(RunModeProtocolFraming, AnOverlongLineFailsWithoutWaitingForItsEnd) {
  Connection connection = connect_pair();
  // No LF ever comes: the reader gives up on the byte past the limit.
  send_all(connection.peer, std::string(wrm::run_mode_message_limit + 1, 'a'));
  auto line = wrm::read_run_mode_protocol_line(connection.reader);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error(), size_limit_text);
}

TEST(RunModeProtocolFraming, TheWriterRefusesAtTheLimitBeforeSendingAnything) {
  Connection connection = connect_pair();
  // {"token":"…"} is 12 bytes around the string.
  const auto message_of = [](std::size_t json_bytes) {
    return core::Json{{"token", std::string(json_bytes - 12, 'x')}};
  };
  auto refused = wrm::write_run_mode_protocol_message(connection.peer,
                                                      message_of(wrm::run_mode_message_limit));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), size_limit_text);
  ASSERT_TRUE(wrm::write_run_mode_protocol_message(connection.peer,
                                                   message_of(wrm::run_mode_message_limit - 1)));
  // The first thing on the wire is the message that was allowed.
  auto line = wrm::read_run_mode_protocol_line(connection.reader);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size() + 1, wrm::run_mode_message_limit);
}

TEST(RunModeProtocolFraming, BackToBackMessagesAreReadOnceEach) {
  Connection connection = connect_pair();
  send_all(connection.peer, "{\"token\":\"a\"}\n{\"token\":\"b\"}\n");
  auto first = wrm::read_child_takeover_prepared(connection.reader);
  auto second = wrm::read_child_takeover_acquired(connection.reader);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->token, "a");
  EXPECT_EQ(second->token, "b");
}

struct ParseCase {
  const char* name;
  std::string line;
  std::string error_part;  // empty: the record is read
};

TEST(RunModeProtocolFraming, ALineIsExactlyOneObjectOfTheRecord) {
  const std::vector<ParseCase> cases{
      {"trailing CR", "{\"token\":\"t\"}\r\n", ""},
      {"spaces around", "  {\"token\":\"t\"}  \n", ""},
      {"an unknown member", "{\"token\":\"t\",\"extra\":1}\n", ""},
      {"an empty object", "{}\r\n", "`token`"},
      {"two objects", "{\"token\":\"t\"}{\"token\":\"t\"}\n", "parse run-mode protocol message: "},
      {"a repeated member", "{\"token\":\"t\",\"token\":\"u\"}\n",
       "parse run-mode protocol message: "},
      {"an empty line", "\n", "parse run-mode protocol message: "},
      {"not an object", "[\"t\"]\n", "parse run-mode protocol message: "},
      {"a number for the token", "{\"token\":1}\n", "parse run-mode protocol message: "},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection = connect_pair();
    send_all(connection.peer, c.line);
    auto record = wrm::read_recovery_helper_grant(connection.reader);
    if (c.error_part.empty()) {
      ASSERT_TRUE(record) << record.error();
      EXPECT_EQ(record->token, "t");
    } else {
      ASSERT_FALSE(record);
      EXPECT_NE(record.error().find(c.error_part), std::string::npos) << record.error();
      EXPECT_TRUE(record.error().starts_with("parse run-mode protocol message: "))
          << record.error();
    }
  }
}

TEST(RunModeProtocolFraming, APeerThatGoesOrFallsSilentEndsTheRead) {
  {
    Connection connection = connect_pair();
    send_all(connection.peer, "{\"token\":");
    connection.peer.close();
    auto line = wrm::read_run_mode_protocol_line(connection.reader);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), "run-mode protocol peer closed the connection");
  }
  {
    Connection connection = connect_pair();
    ASSERT_TRUE(connection.reader.set_receive_timeout(100ms));
    auto line = wrm::read_run_mode_protocol_line(connection.reader);
    ASSERT_FALSE(line);
    EXPECT_TRUE(line.error().starts_with("read run-mode protocol message: ")) << line.error();
    EXPECT_NE(line.error(), "read run-mode protocol message: ");
  }
}

}  // namespace
