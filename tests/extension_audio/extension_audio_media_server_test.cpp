// Boost.Asio's inlined scheduler trips g++ 12's null-dereference analysis on paths it cannot take.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "src/extension_audio/extension_audio_media_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime_logging/logging_test_support.h"
#include "tests/support/eventually.h"

namespace velquist_lib::commands::extension_audio {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::string_view server_token = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

// One request on a fresh connection, the whole answer as the server sent it.
std::string exchange(std::uint16_t port, const std::string& method, const std::string& target) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  const std::string request =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  std::string answer;
  boost::system::error_code error;
  asio::read(socket, asio::dynamic_buffer(answer), error);
  return answer;
}

std::string status_line(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}
std::string body_of(const std::string& answer) {
  return answer.substr(answer.find("\r\n\r\n") + 4);
}

TEST(ExtensionAudioMediaServer, ListensOnLoopbackAndAnswersItsOneRoute) {
  core::TaskRuntime runtime;
  ExtensionAudioMediaState state{std::string(server_token)};
  EXPECT_FALSE(state.port());
  start_extension_audio_media_server(runtime, state);
  ASSERT_TRUE(state.port());
  const std::uint16_t port = *state.port();
  EXPECT_NE(port, 0);

  struct Case {
    const char* name;
    std::string method;
    std::string target;
    std::string status;
    std::string body;
  };
  const std::string session = "/extension-audio/0123?token=" + std::string(server_token);
  const Case cases[] = {
      {"the root is no route", "GET", "/", "HTTP/1.1 404 Not Found", ""},
      {"the route without an id", "GET", "/extension-audio", "HTTP/1.1 404 Not Found", ""},
      {"an id of two segments", "GET", "/extension-audio/a/b?token=x", "HTTP/1.1 404 Not Found",
       ""},
      {"another method on the route", "POST", session, "HTTP/1.1 405 Method Not Allowed", ""},
      {"no token", "GET", "/extension-audio/0123", "HTTP/1.1 400 Bad Request",
       "missing query parameter: token"},
      {"another process's token", "GET", "/extension-audio/0123?token=other",
       "HTTP/1.1 404 Not Found", "Audio media session not found"},
      {"an id no session was registered under", "GET", session, "HTTP/1.1 404 Not Found",
       "Audio media session not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = exchange(port, c.method, c.target);
    EXPECT_EQ(status_line(answer), c.status);
    EXPECT_EQ(body_of(answer), c.body);
  }
  EXPECT_NE(exchange(port, "POST", session).find("Allow: GET,HEAD\r\n"), std::string::npos);

  // HEAD: the head of the GET, without its body.
  const std::string get = exchange(port, "GET", session);
  const std::string head = exchange(port, "HEAD", session);
  EXPECT_EQ(status_line(head), status_line(get));
  EXPECT_NE(head.find("Content-Length: 29\r\n"), std::string::npos) << head;
  EXPECT_EQ(body_of(head), "");
  runtime.shutdown();
}

TEST(ExtensionAudioMediaServer, EachStartPicksItsOwnPort) {
  core::TaskRuntime runtime;
  ExtensionAudioMediaState first{std::string(server_token)};
  ExtensionAudioMediaState second{std::string(server_token)};
  start_extension_audio_media_server(runtime, first);
  start_extension_audio_media_server(runtime, second);
  ASSERT_TRUE(first.port() && second.port());
  EXPECT_NE(*first.port(), *second.port());
  runtime.shutdown();
}

// Everything the server sends on a connection until it closes it.
std::string read_until_closed(tcp::socket& socket) {
  std::string answer;
  boost::system::error_code error;
  asio::read(socket, asio::dynamic_buffer(answer), error);
  return answer;
}

tcp::socket connected(asio::io_context& io, std::uint16_t port) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  return socket;
}

const std::string one_request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// A client that sends nothing is closed at the idle time; past the cap a new
// connection takes the place of the oldest one waiting between requests.
TEST(ExtensionAudioMediaServer, ClosesIdleConnectionsAndMakesRoomPastTheCap) {
  core::TaskRuntime runtime;
  ExtensionAudioMediaState state{std::string(server_token)};
  start_extension_audio_media_server(
      runtime, state, {.idle_timeout = std::chrono::milliseconds(200), .max_connections = 2});
  ASSERT_TRUE(state.port());
  asio::io_context io;
  tcp::socket silent = connected(io, *state.port());
  EXPECT_EQ(read_until_closed(silent), "") << "an idle connection is closed";

  ExtensionAudioMediaState capped{std::string(server_token)};
  // An idle time long enough that only making room closes a connection here.
  start_extension_audio_media_server(
      runtime, capped, {.idle_timeout = std::chrono::seconds(60), .max_connections = 2});
  ASSERT_TRUE(capped.port());
  tcp::socket first = connected(io, *capped.port());
  tcp::socket second = connected(io, *capped.port());
  // Both are served: each gets its answer on a kept connection.
  const std::string kept = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (tcp::socket* socket : {&first, &second}) {
    asio::write(*socket, asio::buffer(kept));
    std::string head;
    asio::read_until(*socket, asio::dynamic_buffer(head), "\r\n\r\n");
    EXPECT_EQ(status_line(head), "HTTP/1.1 404 Not Found");
  }
  // The two wait between requests once the server has seen their answers
  // written, which may be a moment after the client read them: until then a
  // connection past the cap finds every one answering and is closed unheard.
  std::string over_the_cap;
  EXPECT_TRUE(test_support::eventually([&] {
    tcp::socket third = connected(io, *capped.port());
    boost::system::error_code refused;
    asio::write(third, asio::buffer(one_request), refused);
    over_the_cap = status_line(read_until_closed(third));
    return !over_the_cap.empty();
  }));
  EXPECT_EQ(over_the_cap, "HTTP/1.1 404 Not Found") << "over the cap";
  EXPECT_EQ(read_until_closed(first), "") << "the oldest waiting one made room";
  runtime.shutdown();
}

// Connections held open without a word, as many as the cap, lock nobody out:
// the next one with a request is answered.
TEST(ExtensionAudioMediaServer, SilentConnectionsAtTheCapLockNobodyOut) {
  core::TaskRuntime runtime;
  ExtensionAudioMediaState state{std::string(server_token)};
  const AudioMediaServerLimits limits;
  start_extension_audio_media_server(runtime, state, limits);
  ASSERT_TRUE(state.port());
  asio::io_context io;
  std::vector<tcp::socket> silent;
  for (std::size_t i = 0; i < limits.max_connections; ++i)
    silent.push_back(connected(io, *state.port()));
  tcp::socket player = connected(io, *state.port());
  asio::write(player, asio::buffer(one_request));
  EXPECT_EQ(status_line(read_until_closed(player)), "HTTP/1.1 404 Not Found");
  runtime.shutdown();
}

// With no file handle left, accepting fails; the server goes on once handles
// are free again and answers the connection that waited.
TEST(ExtensionAudioMediaServer, KeepsAcceptingAfterRunningOutOfFileHandles) {
  VQ_IN_OWN_PROCESS({
    using namespace velquist_lib::runtime_logging;
    static testing::CapturingLogger logger;
    ASSERT_TRUE(install_logger(logger));
    set_max_log_level(LogLevelFilter::trace);
    const auto saw_the_failure = [] {
      for (const auto& record : logger.records()) {
        if (record.message.find("Too many open files") != std::string::npos) return true;
      }
      return false;
    };
    core::TaskRuntime runtime;
    ExtensionAudioMediaState state{std::string(server_token)};
    start_extension_audio_media_server(runtime, state);
    ASSERT_TRUE(state.port());
    asio::io_context io;
    tcp::socket client(io);
    client.open(tcp::v4());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor becomes the limit: the next one anyone opens fails.
    const int lowest_free = ::dup(2);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    client.connect(tcp::endpoint(asio::ip::address_v4::loopback(), *state.port()));
    asio::write(client, asio::buffer(one_request));
    while (!saw_the_failure()) std::this_thread::yield();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(status_line(read_until_closed(client)), "HTTP/1.1 404 Not Found");
    runtime.shutdown();
  });
}

}  // namespace
}  // namespace velquist_lib::commands::extension_audio
