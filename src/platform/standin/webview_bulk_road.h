#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/core/result.h"
#include "src/platform/standin/loopback_http_server.h"
#include "src/platform/standin/webview_page_state.h"
#include "src/platform/webview.h"

// Large messages between the program and its pages, outside DevTools: the
// browser's inspector (de)serialises every DevTools text in both processes,
// most of a large message's cost. A page's document sends a large message
// over a WebSocket to a loopback server of the environment, and takes a large
// text meant for it from there once told its number.
//
// Who may use it: the path holds the page's own secret (given only to its
// main-frame documents of the application origin, by an initialisation
// script) and the document's own token, which the document named through a
// binding call, so the browser vouches for the document, its origin and its
// frame; the Origin header must be the application origin and the Host the
// loopback address. Anything else is refused and nothing is delivered.
namespace platform::standin {

// Texts shorter than this go by DevTools (`bench/ipc_bench.cpp`). No call of
// a page's start is this large, so the socket opens after it.
inline constexpr std::size_t bulk_road_min_text_bytes = 72 * 1024;
// An answer given up to the port for a call that came by the road goes as the
// road's reply, which the call holds open, from this size: the page's thread
// then takes it for a few milliseconds less than a DevTools message of it.
inline constexpr std::size_t bulk_reply_min_text_bytes = 16 * 1024;
// Bodies longer than this are refused unread; the page then sends by DevTools.
inline constexpr std::size_t bulk_road_max_body_bytes = 64 * 1024 * 1024;

// A page keeps a few connections (the browser's six to a host at most); the
// rest of the cap is room for the page while others hold connections open.
inline constexpr std::size_t bulk_road_max_connections = 64;
// A page's request comes whole at once; a connection that sends nothing, or
// stalls, is let go.
inline constexpr std::chrono::milliseconds bulk_road_idle_timeout{5'000};

// The binding a document names its token through, and the function the road's
// script leaves in the document for taking a kept text by its number.
inline constexpr std::string_view bulk_hello_binding_name = "__VELQUIST_IPC_BULK_HELLO__";
inline constexpr std::string_view bulk_take_function_name = "__VELQUIST_IPC_BULK_TAKE__";

// The application origin's host, which the browser's host rules send to the
// road's port (webview.cpp); the page's socket goes there by that name.
inline constexpr std::string_view application_host = "velquist.localhost";

// Whether text is a document's token as the road's script makes one.
bool is_bulk_token(std::string_view text);

class BulkRoad {
 public:
  // Runs on a connection thread with a message a document sent over the road.
  using Deliver = std::function<void(const std::shared_ptr<PageState>&, PageMessage)>;

  static core::Result<std::unique_ptr<BulkRoad>> start(Deliver deliver);
  ~BulkRoad();  // stop()

  // Gives the page its secret and number; the page's script for the road,
  // to run before every other script of its documents.
  std::string add_page(const std::shared_ptr<PageState>& page);
  void remove_page(const PageState& page);

  // What a request gets; public for the road's tests.
  LoopbackHttpResponse answer(LoopbackHttpRequest request);
  // Whether a request line's target names a page of the road by its number
  // and secret: the server reads nothing more of a request that does not.
  bool names_a_page(std::string_view target);

  std::uint16_t port() const { return server_ ? server_->port() : 0; }
  // A page's socket: its handshake names the application's host and origin,
  // a page's number and secret and a token; each message is a request of the
  // road and its answer goes back as the reply. Public for the road's tests.
  bool accepts_socket(const LoopbackHttpRequest& handshake);
  std::optional<std::string> answer_message(const LoopbackHttpRequest& handshake,
                                            std::string message);
  void stop();

 private:
  explicit BulkRoad(Deliver deliver) : deliver_(std::move(deliver)) {}
  // The open page of that number whose secret this is, or none.
  std::shared_ptr<PageState> page_of(std::string_view index, std::string_view secret);

  Deliver deliver_;
  std::unique_ptr<LoopbackHttpServer> server_;
  std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::uint64_t, std::weak_ptr<PageState>> pages_;
  std::uint64_t next_index_ = 1;
};

}  // namespace platform::standin
