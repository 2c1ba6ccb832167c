#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/extension_http/extension_network.h"
#include "src/platform/http_client.h"

// The extensions' audio playback: the token every loopback URL of this
// process carries, the two HTTP clients the server fetches the remote audio
// with, the port of the loopback media server once it listens, and the
// sessions that map a loopback URL to a remote one. Thread-safe.
namespace velquist_lib::commands::extension_audio {

namespace net = extension_network;

inline constexpr std::string_view audio_media_session_not_found_text =
    "Audio media session not found";
inline constexpr std::string_view audio_media_log_target =
    "velquist_lib::commands::extension_audio";

inline constexpr std::chrono::seconds audio_media_session_idle{900};
inline constexpr std::size_t max_retained_audio_media_sessions = 64;
inline constexpr std::chrono::seconds audio_client_connect_timeout{10};

// The first upstream attempt's client and the HTTP/1 fallback's, each with a
// connection pool of its own, so the fallback never reuses a connection of
// the first. Neither follows redirects nor decompresses.
struct AudioMediaClients {
  std::shared_ptr<platform::http::TransferEngine> client;
  std::shared_ptr<platform::http::TransferEngine> http1_client;
};

// "Failed to initialize audio media client: {error}" or
// "Failed to initialize HTTP/1 audio media client: {error}".
core::Result<AudioMediaClients> create_extension_audio_media_clients();

struct ExtensionAudioMediaSession {
  std::string url;  // normalised
  std::optional<net::ExtensionNetworkError> last_error;
  std::chrono::steady_clock::time_point last_access;
  net::ExtensionNetworkAccess network_access = net::ExtensionNetworkAccess::deny;
};

class ExtensionAudioMediaState {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ExtensionAudioMediaState(std::string token, AudioMediaClients clients = {},
                                    std::function<Clock::time_point()> now = Clock::now)
      : token_(std::move(token)), clients_(std::move(clients)), now_(std::move(now)) {}

  // The access token of every loopback URL of this process.
  const std::string& media_instance_id() const { return token_; }
  const AudioMediaClients& clients() const { return clients_; }
  Clock::time_point now() const { return now_(); }

  // Set once the server listens; none before, and for good when it could not start.
  void publish_port(std::uint16_t port);
  std::optional<std::uint16_t> port() const;

  // Removes the expired sessions, then the oldest by last access beyond the
  // retained number.
  void prune_sessions();
  void insert_session(std::string id, ExtensionAudioMediaSession session);
  // A copy of the session with its last access moved to now; none for an
  // unknown id or an expired session, which goes.
  std::optional<ExtensionAudioMediaSession> touch_session(const std::string& id);
  // Replaces the session's last error, if the session still exists.
  void record_error(const std::string& id, net::ExtensionNetworkError error);
  void release_session(const std::string& id);
  // Expiry is not looked at: a session not yet removed still answers.
  std::optional<net::ExtensionNetworkError> last_error(const std::string& id) const;
  std::size_t session_count() const;

 private:
  bool expired(const ExtensionAudioMediaSession& session, Clock::time_point now) const;

  const std::string token_;
  const AudioMediaClients clients_;
  const std::function<Clock::time_point()> now_;
  mutable std::shared_mutex port_mutex_;
  std::optional<std::uint16_t> port_;  // guarded by port_mutex_
  mutable std::shared_mutex sessions_mutex_;
  std::map<std::string, ExtensionAudioMediaSession> sessions_;  // guarded by sessions_mutex_
};

}  // namespace velquist_lib::commands::extension_audio
