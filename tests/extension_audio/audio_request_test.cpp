// Boost.Asio's inlined scheduler trips g++ 12's null-dereference analysis on paths it cannot take.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "src/extension_audio/audio_request.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/extension_audio/audio_media_url.h"
#include "src/extension_audio/extension_audio_media_server.h"
#include "tests/support/scripted_http_server.h"

namespace velquist_lib::commands::extension_audio {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view request_token = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

std::string head_of(std::string status, const std::vector<std::string>& headers,
                    std::string_view body) {
  std::string out = "HTTP/1.1 " + status + "\r\n";
  for (const auto& header : headers) out += header + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return out + std::string(body);
}

// The remote side: each path answers as a real origin might.
class Origin {
 public:
  Origin()
      : server_([this](shell::test::ServerConnection& connection) {
          auto request = connection.read_request();
          if (!request) return;
          {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
          }
          connection.write(answer(*request));
        }) {}

  std::string url(std::string_view path) const { return server_.url(path); }
  std::vector<shell::test::ServerRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static std::string answer(const shell::test::ServerRequest& request) {
    const std::string& path = request.target;
    if (path == "/a.mp3") {
      return head_of(
          "200 OK",
          {"Content-Type: audio/mpeg", "Set-Cookie: s=1", "ETag: \"e\"", "Accept-Ranges: bytes"},
          "0123456789");
    }
    if (path == "/range.mp3") {
      if (!request.header("range"))
        return head_of("200 OK", {"Content-Type: audio/mpeg"}, "0123456789");
      return head_of(
          "206 Partial Content",
          {"Content-Type: audio/mpeg", "Content-Range: bytes 2-4/10", "Accept-Ranges: bytes"},
          "234");
    }
    if (path == "/chunked.mp3") {
      return "HTTP/1.1 200 OK\r\nContent-Type: audio/ogg\r\nTransfer-Encoding: chunked\r\n"
             "Connection: close\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n";
    }
    static const std::map<std::string, std::string> typed = {
        {"/type/ogg", "Content-Type: AUDIO/OGG; codecs=opus"},
        {"/type/octet", "Content-Type: application/octet-stream"},
        {"/type/binary", "Content-Type: binary/octet-stream"},
        {"/type/video", "Content-Type: video/mp4"},
        {"/type/html", "Content-Type: text/html; charset=utf-8"},
        {"/type/empty", "Content-Type: "},
    };
    if (const auto found = typed.find(path); found != typed.end())
      return head_of("200 OK", {found->second}, "xyz");
    if (path == "/type/none") return head_of("200 OK", {}, "xyz");
    if (path.starts_with("/hop/")) {
      const int left = std::stoi(path.substr(5));
      if (left == 0) return head_of("200 OK", {"Content-Type: audio/mpeg"}, "arrived");
      // Relative to the hop that answers it.
      return head_of("302 Found", {"Location: " + std::to_string(left - 1)}, "");
    }
    if (path == "/to-ftp")
      return head_of("301 Moved Permanently", {"Location: ftp://h.example/x.mp3"}, "");
    if (path == "/not-modified") return head_of("304 Not Modified", {}, "");
    return head_of("404 Not Found", {"Content-Type: text/plain"}, "no");
  }

  std::mutex mutex_;
  std::vector<shell::test::ServerRequest> requests_;
  shell::test::ScriptedHttpServer server_;
};

struct Answer {
  std::string status;
  std::string head;
  std::string body;
  std::optional<std::string> header(std::string_view name) const {
    shell::test::ServerRequest parsed;
    parsed.head = head;
    return parsed.header(name);
  }
};

std::string dechunked(std::string body) {
  std::string out;
  for (;;) {
    const auto line_end = body.find("\r\n");
    if (line_end == std::string::npos) return out;
    const std::size_t size = std::stoul(body.substr(0, line_end), nullptr, 16);
    if (size == 0) return out;
    out += body.substr(line_end + 2, size);
    body.erase(0, line_end + 2 + size + 2);
  }
}

Answer fetch(std::uint16_t port, const std::string& method, const std::string& target,
             const std::string& extra_headers = "") {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              extra_headers + "Connection: close\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  std::string raw;
  boost::system::error_code error;
  asio::read(socket, asio::dynamic_buffer(raw), error);
  Answer answer;
  const auto head_end = raw.find("\r\n\r\n");
  answer.status = raw.substr(0, raw.find("\r\n"));
  answer.head = raw.substr(0, head_end);
  answer.body = head_end == std::string::npos ? "" : raw.substr(head_end + 4);
  if (answer.header("transfer-encoding") == "chunked") answer.body = dechunked(answer.body);
  return answer;
}

// The real server and clients, on a clock the test may move.
struct Served {
  Clock::time_point now = Clock::now();
  core::TaskRuntime runtime;
  std::unique_ptr<ExtensionAudioMediaState> state;
  std::uint16_t port = 0;

  Served() {
    auto clients = create_extension_audio_media_clients();
    EXPECT_TRUE(clients) << clients.error();
    state = std::make_unique<ExtensionAudioMediaState>(std::string(request_token),
                                                       std::move(*clients), [this] { return now; });
    start_extension_audio_media_server(runtime, *state);
    port = state->port().value_or(0);
  }
  ~Served() { runtime.shutdown(); }

  ExtensionAudioMediaUrl registered(const std::string& url) {
    auto prepared = prepare_audio_media_url(*state, url, net::ExtensionNetworkAccess::unrestricted);
    EXPECT_TRUE(prepared);
    return *prepared;
  }
  std::string target_of(const ExtensionAudioMediaUrl& url) const {
    return url.url.substr(url.url.find("/extension-audio/"));
  }
  std::string last_error_text(const std::string& id) const {
    const auto error = state->last_error(id);
    return error ? net::serialize_extension_network_error(*error).dump() : "none";
  }
};

TEST(AudioRequest, StreamsTheOriginsAudioWithItsOwnFewHeaders) {
  Origin origin;
  Served served;
  const auto media = served.registered(origin.url("/a.mp3"));
  const Answer got = fetch(served.port, "GET", served.target_of(media));
  EXPECT_EQ(got.status, "HTTP/1.1 200 OK");
  EXPECT_EQ(got.body, "0123456789");
  const auto order = [&](std::string_view name) { return got.head.find(std::string(name) + ":"); };
  EXPECT_LT(order("Access-Control-Allow-Origin"), order("Cache-Control"));
  EXPECT_LT(order("Cache-Control"), order("Content-Type"));
  EXPECT_LT(order("Content-Type"), order("Content-Length"));
  EXPECT_LT(order("Content-Length"), order("Accept-Ranges"));
  EXPECT_EQ(got.header("access-control-allow-origin"), "*");
  EXPECT_EQ(got.header("cache-control"), "no-store");
  EXPECT_FALSE(got.header("set-cookie"));
  EXPECT_FALSE(got.header("etag"));
  const auto sent = origin.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("user-agent"), "Velquist/1.0");
  EXPECT_FALSE(sent[0].header("range"));
  EXPECT_FALSE(sent[0].header("accept-encoding")) << "only a range request asks for identity";

  // HEAD: the same status and headers, no body, from a full upstream GET.
  const Answer head = fetch(served.port, "HEAD", served.target_of(media));
  EXPECT_EQ(head.status, "HTTP/1.1 200 OK");
  EXPECT_EQ(head.header("content-length"), "10");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(origin.requests().back().method, "GET");

  // A body of unknown length goes chunked.
  const Answer chunked =
      fetch(served.port, "GET", served.target_of(served.registered(origin.url("/chunked.mp3"))));
  EXPECT_EQ(chunked.status, "HTTP/1.1 200 OK");
  EXPECT_EQ(chunked.body, "abcdefg");
}

TEST(AudioRequest, PassesARangeThroughAndItsPartialAnswerBack) {
  Origin origin;
  Served served;
  const auto media = served.registered(origin.url("/range.mp3"));
  const Answer got = fetch(served.port, "GET", served.target_of(media), "Range: bytes=2-4\r\n");
  EXPECT_EQ(got.status, "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(got.body, "234");
  EXPECT_EQ(got.header("content-range"), "bytes 2-4/10");
  EXPECT_EQ(got.header("accept-ranges"), "bytes");
  const auto sent = origin.requests().back();
  EXPECT_EQ(sent.header("range"), "bytes=2-4");
  EXPECT_EQ(sent.header("accept-encoding"), "identity");
}

TEST(AudioRequest, AnswersEachFailureWithItsStatusAndRecordsIt) {
  Origin origin;
  Served served;
  struct Case {
    std::string path;
    std::string status;
    std::string body;
  };
  const Case cases[] = {
      {"/type/ogg", "HTTP/1.1 200 OK", "xyz"},
      {"/type/octet", "HTTP/1.1 200 OK", "xyz"},
      {"/type/binary", "HTTP/1.1 200 OK", "xyz"},
      {"/type/none", "HTTP/1.1 200 OK", "xyz"},
      {"/type/video", "HTTP/1.1 502 Bad Gateway",
       "Audio URL did not return playable content: Content-Type video/mp4"},
      {"/type/html", "HTTP/1.1 502 Bad Gateway",
       "Audio URL did not return playable content: Content-Type text/html; charset=utf-8"},
      {"/type/empty", "HTTP/1.1 502 Bad Gateway",
       "Audio URL did not return playable content: Content-Type "},
      {"/hop/10", "HTTP/1.1 200 OK", "arrived"},
      {"/hop/11", "HTTP/1.1 502 Bad Gateway", "Audio request failed: too many redirects"},
      {"/not-modified", "HTTP/1.1 502 Bad Gateway", "Audio redirect missing Location header"},
      {"/gone", "HTTP/1.1 502 Bad Gateway", "Audio request failed: HTTP 404 Not Found"},
      {"/to-ftp", "HTTP/1.1 403 Forbidden",
       "Network permission blocked (redirect-url-not-allowed): ftp://h.example/x.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The hop paths resolve relative to their own folder.
    const auto media = served.registered(origin.url(c.path));
    const Answer got = fetch(served.port, "GET", served.target_of(media));
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body, c.body);
    if (c.status != "HTTP/1.1 200 OK") {
      EXPECT_EQ(got.header("content-type"), "text/plain; charset=utf-8");
      EXPECT_NE(served.last_error_text(media.id).find(
                    c.path == "/to-ftp" ? "redirect-url-not-allowed" : c.body),
                std::string::npos)
          << served.last_error_text(media.id);
    } else {
      EXPECT_EQ(served.last_error_text(media.id), "none");
    }
  }
}

TEST(AudioRequest, ARefusedRedirectNamesTheFirstAndTheRefusedUrl) {
  Origin origin;
  Served served;
  const auto media = served.registered(origin.url("/to-ftp"));
  fetch(served.port, "GET", served.target_of(media));
  const auto error = served.state->last_error(media.id);
  ASSERT_TRUE(error);
  const core::Json json = net::serialize_extension_network_error(*error);
  EXPECT_EQ(json["kind"], "NetworkPermissionBlocked");
  EXPECT_EQ(json["initialUrl"]["path"], "/to-ftp");
  EXPECT_EQ(json["blockedUrl"]["scheme"], "ftp");
  EXPECT_EQ(json["blockedUrl"]["path"], "/x.mp3");
}

TEST(AudioRequest, AWrongTokenIsAnUnknownSessionAndDoesNotKeepItAlive) {
  Origin origin;
  Served served;
  const auto media = served.registered(origin.url("/a.mp3"));
  served.now += std::chrono::seconds(899);
  const Answer wrong = fetch(served.port, "GET", "/extension-audio/" + media.id + "?token=other");
  EXPECT_EQ(wrong.status, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(wrong.body, "Audio media session not found");
  served.now += std::chrono::seconds(1);
  const Answer late = fetch(served.port, "GET", served.target_of(media));
  EXPECT_EQ(late.status, "HTTP/1.1 404 Not Found") << "900 s after its last accepted request";
  EXPECT_EQ(served.state->session_count(), 0u);
  EXPECT_TRUE(origin.requests().empty());
}

TEST(AudioRequest, ASendThatFailsTwiceIsTheFirstAttemptsError) {
  Served served;
  // A port nothing listens on, held bound so no test beside takes it: both
  // attempts fail to connect.
  asio::io_context held_io;
  tcp::socket held(held_io);
  held.open(tcp::v4());
  held.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::uint16_t closed_port = held.local_endpoint().port();
  const auto media =
      served.registered("http://127.0.0.1:" + std::to_string(closed_port) + "/a.mp3");
  const Answer got = fetch(served.port, "GET", served.target_of(media));
  EXPECT_EQ(got.status, "HTTP/1.1 502 Bad Gateway");
  EXPECT_TRUE(got.body.starts_with("Audio request failed: error sending request")) << got.body;
}

TEST(AudioContentType, AcceptsAudioAndOctetStreamsInAnyCase) {
  const std::pair<std::optional<std::string_view>, bool> cases[] = {
      {std::nullopt, true},
      {"audio/mpeg", true},
      {" Audio/OGG ; codecs=opus", true},
      {"application/octet-stream", true},
      {"binary/octet-stream", true},
      {"video/mp4", false},
      {"text/html", false},
      {"", false},
      {"audio/\xC3\xA9", true},
  };
  for (const auto& [type, accepted] : cases) {
    SCOPED_TRACE(std::string(type.value_or("(absent)")));
    EXPECT_EQ(is_playable_audio_content_type(type), accepted);
  }
}

}  // namespace
}  // namespace velquist_lib::commands::extension_audio
