// Boost.Asio's inlined scheduler trips g++ 12's null-dereference analysis on paths it cannot take.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "src/extension_audio/extension_audio_media_server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "src/core/percent_encoding.h"
#include "src/extension_audio/audio_request.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::commands::extension_audio {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace rl = runtime_logging;
using tcp = asio::ip::tcp;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

void log_failure(const std::string& error) {
  rl::log_semantic_event_for_target(rl::SemanticLogKind::terminal_failure, "velquist_lib",
                                    "[audio-media] failed to start: " + error);
}

Response text_response(const Request& request, http::status status, std::string_view body) {
  Response response(status, request.version());
  response.keep_alive(request.keep_alive());
  if (!body.empty()) response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::string(body);
  response.prepare_payload();
  return response;
}

// The token of a query ("token=..." among others), percent-decoded.
std::optional<std::string> query_token(std::string_view query) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.substr(0, 6) == "token=") return core::percent_decode(pair.substr(6));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// What the route parses out of a request, or the answer that needs no session.
struct Routed {
  std::optional<Response> answer;
  std::string id;
  std::string token;
  std::optional<std::string> range;
};

Routed route(const Request& request) {
  const std::string_view target(request.target().data(), request.target().size());
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  const bool on_route =
      path.substr(0, audio_media_route_prefix.size()) == audio_media_route_prefix &&
      path.size() > audio_media_route_prefix.size() &&
      path.find('/', audio_media_route_prefix.size()) == std::string_view::npos;
  if (!on_route) return {text_response(request, http::status::not_found, ""), {}, {}, {}};
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    Response response = text_response(request, http::status::method_not_allowed, "");
    response.set(http::field::allow, "GET,HEAD");
    return {std::move(response), {}, {}, {}};
  }
  std::optional<std::string> token = query_token(query);
  if (!token) {
    return {text_response(request, http::status::bad_request, "missing query parameter: token"),
            {},
            {},
            {}};
  }
  Routed routed;
  routed.id = core::percent_decode(path.substr(audio_media_route_prefix.size()));
  routed.token = std::move(*token);
  const auto range = request.find(http::field::range);
  if (range != request.end()) routed.range = std::string(range->value());
  return routed;
}

// How long a failed accept waits before the next try: the failure (no file
// handle left, for one) usually passes once other connections close.
constexpr std::chrono::milliseconds accept_retry_delay{100};

// Where a connection is, for choosing one to let go when the cap is met.
enum class ConnectionPhase : std::uint8_t { fresh, idle, busy };

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, core::TaskRuntime& runtime, ExtensionAudioMediaState& state,
             std::chrono::milliseconds idle_timeout,
             std::shared_ptr<std::atomic<std::size_t>> open_count)
      : stream_(std::move(socket)),
        runtime_(runtime),
        state_(state),
        idle_timeout_(idle_timeout),
        open_count_(std::move(open_count)) {}
  ~Connection() {
    if (upstream_) upstream_->cancel();
    --*open_count_;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ConnectionPhase phase() const { return phase_.load(); }

  // Closes it from its own strand unless a request came meanwhile; the
  // pending read ends with an error.
  void let_go() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->phase() != ConnectionPhase::busy) self->close();
    });
  }

  void read() {
    if (phase_.load() == ConnectionPhase::busy) phase_.store(ConnectionPhase::idle);
    request_ = {};
    // A client that sends nothing is let go.
    stream_.expires_after(idle_timeout_);
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return self->close();
                       self->respond();
                     });
  }

 private:
  void respond() {
    phase_.store(ConnectionPhase::busy);
    Routed routed = route(request_);
    if (routed.answer) return write_text(std::make_shared<Response>(std::move(*routed.answer)));
    // The upstream heads are waited for off the server's threads.
    stream_.expires_never();
    runtime_.spawn_blocking([self = shared_from_this(), routed = std::move(routed)] {
      AudioAnswer answer =
          serve_extension_audio_request(self->state_, routed.id, routed.token, routed.range);
      asio::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
        if (auto* text = std::get_if<AudioTextAnswer>(&answer)) {
          return self->write_text(std::make_shared<Response>(
              text_response(self->request_, static_cast<http::status>(text->status), text->body)));
        }
        self->stream(std::move(std::get<AudioStreamAnswer>(answer)));
      });
    });
  }

  void write_text(std::shared_ptr<Response> response) {
    const bool head = request_.method() == http::verb::head;
    auto done = [self = shared_from_this(), response](beast::error_code error, std::size_t) {
      if (error || !response->keep_alive()) return self->close();
      self->read();
    };
    stream_.expires_after(idle_timeout_);
    if (head) {
      // The head of the answer a GET would have, without its body.
      auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
      http::async_write_header(
          stream_, *serializer,
          [serializer, done](beast::error_code error, std::size_t n) { done(error, n); });
    } else {
      http::async_write(stream_, *response, done);
    }
  }

  // The upstream status and headers, then its body block by block as the
  // requester takes them: a slow requester slows the upstream reading.
  void stream(AudioStreamAnswer answer) {
    upstream_ = std::move(answer.transfer);
    streamed_ = std::make_shared<StreamedResponse>(static_cast<http::status>(answer.status),
                                                   request_.version());
    bool has_length = false;
    for (const auto& [name, value] : answer.headers) {
      streamed_->insert(name, value);
      has_length = has_length || name == "Content-Length";
    }
    streamed_->keep_alive(request_.keep_alive());
    if (!has_length) {
      if (request_.version() >= 11) {
        streamed_->chunked(true);
      } else {
        streamed_->keep_alive(false);  // the end of the body is the end of the connection
      }
    }
    streamed_->body().data = nullptr;
    streamed_->body().more = true;
    serializer_ = std::make_shared<StreamSerializer>(*streamed_);
    stream_.expires_after(idle_timeout_);
    http::async_write_header(stream_, *serializer_,
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                               if (error) return self->close();
                               if (self->request_.method() == http::verb::head)
                                 return self->finish_stream();
                               self->pump();
                             });
  }

  void pump() {
    stream_.expires_never();
    upstream_->read(
        [self = shared_from_this()](
            core::Result<std::optional<std::string>, platform::http::TransferError> chunk) {
          asio::post(self->stream_.get_executor(), [self, chunk = std::move(chunk)]() mutable {
            self->on_chunk(std::move(chunk));
          });
        });
  }

  void on_chunk(core::Result<std::optional<std::string>, platform::http::TransferError> chunk) {
    // A failing upstream breaks the answer off: the requester sees a cut body.
    if (!chunk) return close();
    if (!*chunk) {
      streamed_->body().data = nullptr;
      streamed_->body().size = 0;
      streamed_->body().more = false;
    } else {
      block_ = std::move(**chunk);
      streamed_->body().data = block_.data();
      streamed_->body().size = block_.size();
      streamed_->body().more = true;
    }
    stream_.expires_after(idle_timeout_);
    http::async_write(stream_, *serializer_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error == http::error::need_buffer) return self->pump();
                        if (error) return self->close();
                        self->finish_stream();
                      });
  }

  void finish_stream() {
    const bool keep_alive = streamed_->keep_alive();
    if (upstream_) upstream_->cancel();
    upstream_.reset();
    serializer_.reset();
    streamed_.reset();
    if (!keep_alive) return close();
    read();
  }

  void close() {
    if (upstream_) upstream_->cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  using StreamedResponse = http::response<http::buffer_body>;
  using StreamSerializer = http::response_serializer<http::buffer_body>;

  beast::tcp_stream stream_;
  // Written on the strand, read by the listener.
  std::atomic<ConnectionPhase> phase_{ConnectionPhase::fresh};
  core::TaskRuntime& runtime_;
  ExtensionAudioMediaState& state_;
  const std::chrono::milliseconds idle_timeout_;
  std::shared_ptr<std::atomic<std::size_t>> open_count_;
  beast::flat_buffer buffer_;
  Request request_;
  // While an upstream body streams; only touched on the connection's strand.
  std::shared_ptr<platform::http::Transfer> upstream_;
  std::shared_ptr<StreamedResponse> streamed_;
  std::shared_ptr<StreamSerializer> serializer_;
  std::string block_;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(core::TaskRuntime& runtime, ExtensionAudioMediaState& state,
           AudioMediaServerLimits limits)
      : runtime_(runtime),
        acceptor_(runtime.io_context()),
        retry_(runtime.io_context()),
        state_(state),
        limits_(limits) {}

  core::Result<std::uint16_t> open() {
    beast::error_code error;
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(loopback.protocol(), error);
    if (!error) acceptor_.bind(loopback, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) return core::fail("Failed to bind audio media server: " + error.message());
    const tcp::endpoint bound = acceptor_.local_endpoint(error);
    if (error) return core::fail("Failed to read audio media server address: " + error.message());
    return bound.port();
  }

  void accept() {
    // Each connection on a strand of its own: its stream's time-out closes the
    // socket from a handler that would otherwise run beside the read's on
    // another thread, and a close racing with it could hit a descriptor the
    // system had already given to a new socket or listener.
    acceptor_.async_accept(
        asio::make_strand(acceptor_.get_executor()),
        [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
          if (error == asio::error::operation_aborted) return;
          if (error) return self->retry_later(error);
          self->failing_ = false;
          self->serve(std::move(socket));
          self->accept();
        });
  }

 private:
  void serve(tcp::socket socket) {
    if (open_count_->load() >= limits_.max_connections && !make_room()) {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    ++*open_count_;
    auto connection = std::make_shared<Connection>(std::move(socket), runtime_, state_,
                                                   limits_.idle_timeout, open_count_);
    connections_.push_back(connection);
    connection->read();
  }

  // At the cap, the oldest connection that has sent no request goes, then the
  // oldest waiting between requests: idle connections never keep a player
  // out. False when every one is answering.
  bool make_room() {
    std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
    for (const ConnectionPhase wanted : {ConnectionPhase::fresh, ConnectionPhase::idle}) {
      for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        auto connection = it->lock();
        if (!connection || connection->phase() != wanted) continue;
        connections_.erase(it);
        connection->let_go();
        return true;
      }
    }
    return false;
  }

  void retry_later(const beast::error_code& error) {
    // One line for a run of failures, not one per try.
    if (!failing_) {
      rl::log_semantic_event_for_target(
          rl::SemanticLogKind::degraded, audio_media_log_target,
          "[audio-media] accept failed, retrying: " + error.message());
    }
    failing_ = true;
    retry_.expires_after(accept_retry_delay);
    retry_.async_wait([self = shared_from_this()](beast::error_code waited) {
      if (waited == asio::error::operation_aborted) return;
      self->accept();
    });
  }

  core::TaskRuntime& runtime_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  ExtensionAudioMediaState& state_;
  const AudioMediaServerLimits limits_;
  std::shared_ptr<std::atomic<std::size_t>> open_count_ =
      std::make_shared<std::atomic<std::size_t>>(0);
  bool failing_ = false;  // the accept chain runs one step at a time
  // Oldest first; only the accept chain touches it.
  std::list<std::weak_ptr<Connection>> connections_;
};

}  // namespace

void start_extension_audio_media_server(core::TaskRuntime& runtime, ExtensionAudioMediaState& state,
                                        AudioMediaServerLimits limits) {
  auto listener = std::make_shared<Listener>(runtime, state, limits);
  auto port = listener->open();
  if (!port) {
    log_failure(port.error());
    return;
  }
  state.publish_port(*port);
  rl::log_semantic_event_for_target(rl::SemanticLogKind::step, audio_media_log_target,
                                    "[audio-media] server started port=" + std::to_string(*port));
  listener->accept();
}

}  // namespace velquist_lib::commands::extension_audio
