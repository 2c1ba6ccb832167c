// The request reader of the stand-in's loopback server (the bulk road's and
// the audio server's): the bytes a local client sends, read request after
// request from one connection until it ends. What is read keeps to what was
// sent: a method and a target without spaces (a handler refuses
// what it does not know, an empty method too), header names in lower case,
// a body of exactly its Content-Length and never past the limit; after a
// WebSocket's handshake, whole messages never past the limit either. The
// reader is the file's own, so the file is taken whole.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "src/platform/standin/loopback_http_server.cpp"

namespace {

constexpr std::size_t max_body_bytes = 1024;

void check(const platform::standin::LoopbackHttpRequest& request) {
  FUZZ_CHECK(request.method.find(' ') == std::string::npos);
  FUZZ_CHECK(request.target.find(' ') == std::string::npos);
  FUZZ_CHECK(request.target.find("deny") == std::string::npos);
  FUZZ_CHECK(request.body.size() <= max_body_bytes);
  std::size_t declared = 0;
  for (const auto& [name, value] : request.headers) {
    for (char c : name) FUZZ_CHECK(c < 'A' || c > 'Z');
    if (name == "content-length") declared = std::stoull(value);
  }
  FUZZ_CHECK(request.body.size() == declared);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  // The whole input waits in the socket, then the client is done sending.
  const int room = 1 << 20;
  ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  const std::string_view sent(reinterpret_cast<const char*>(data), size);
  const bool whole = platform::standin::send_all(ends[1], sent);
  ::shutdown(ends[1], SHUT_WR);
  if (whole) {
    platform::standin::LoopbackHttpLimits limits;
    limits.max_body_bytes = max_body_bytes;
    limits.idle_timeout = std::chrono::milliseconds(1000);
    limits.gate = [](std::string_view target) { return target.find("deny") == target.npos; };
    std::string pending;
    std::size_t admitted = 0;
    for (std::size_t read = 0; read <= size; ++read) {
      auto outcome = platform::standin::read_request(ends[0], pending, limits, [&] { ++admitted; });
      if (!outcome.request) break;
      check(*outcome.request);
      // A WebSocket's handshake: the rest is frames, and every whole message
      // handed on keeps to the body's limit.
      if (platform::standin::is_socket_handshake(*outcome.request)) {
        std::atomic<std::size_t> messages{0};
        const platform::standin::LoopbackSocketRoad road{
            .accepts = [](const platform::standin::LoopbackHttpRequest&) { return true; },
            .handler = [&messages](const platform::standin::LoopbackHttpRequest& handshake,
                                   std::string message) -> std::optional<std::string> {
              FUZZ_CHECK(message.size() <= max_body_bytes);
              FUZZ_CHECK(handshake.method == "GET");
              ++messages;
              return std::nullopt;
            }};
        platform::standin::serve_socket(ends[0], std::move(pending), *outcome.request, road,
                                        max_body_bytes, limits.idle_timeout);
        FUZZ_CHECK(messages.load() <= size);
        break;
      }
    }
    FUZZ_CHECK(admitted <= size);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  return 0;
}
