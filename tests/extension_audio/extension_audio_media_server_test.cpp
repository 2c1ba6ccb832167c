// Boost.Asio's inlined scheduler trips g++ 12's null-dereference analysis on paths it cannot take.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "src/extension_audio/extension_audio_media_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <string>

namespace velquist_lib::commands::extension_audio {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::string_view token = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

// One request on a fresh connection, the whole answer as the server sent it.
std::string exchange(std::uint16_t port, const std::string& method, const std::string& target) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  std::string answer;
  boost::system::error_code error;
  asio::read(socket, asio::dynamic_buffer(answer), error);
  return answer;
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

TEST(ExtensionAudioMediaServer, ListensOnLoopbackAndAnswersItsOneRoute) {
  core::TaskRuntime runtime;
  ExtensionAudioMediaState state{std::string(token)};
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
  const std::string session = "/extension-audio/0123?token=" + std::string(token);
  const Case cases[] = {
      {"the root is no route", "GET", "/", "HTTP/1.1 404 Not Found", ""},
      {"the route without an id", "GET", "/extension-audio", "HTTP/1.1 404 Not Found", ""},
      {"an id of two segments", "GET", "/extension-audio/a/b?token=x", "HTTP/1.1 404 Not Found", ""},
      {"another method on the route", "POST", session, "HTTP/1.1 405 Method Not Allowed", ""},
      {"no token", "GET", "/extension-audio/0123", "HTTP/1.1 400 Bad Request", "missing query parameter: token"},
      {"another process's token", "GET", "/extension-audio/0123?token=other", "HTTP/1.1 404 Not Found",
       "Audio media session not found"},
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
  ExtensionAudioMediaState first{std::string(token)};
  ExtensionAudioMediaState second{std::string(token)};
  start_extension_audio_media_server(runtime, first);
  start_extension_audio_media_server(runtime, second);
  ASSERT_TRUE(first.port() && second.port());
  EXPECT_NE(*first.port(), *second.port());
  runtime.shutdown();
}

}  // namespace
}  // namespace velquist_lib::commands::extension_audio
