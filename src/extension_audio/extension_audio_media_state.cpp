/*
 * Keeps the audio sessions and the server's port, each behind a reader-writer lock of its own, so
 * looking up a session never waits for the port. A session enters by insert_session, is kept alive
 * by touch_session, and leaves by release_session, by expiring or by prune_sessions. Lookups hand
 * out copies, so nothing a caller holds points into the map after the lock is gone. Inserting does
 * not prune: the retained number holds only after a call to prune_sessions.
 */
#include "src/extension_audio/extension_audio_media_state.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace velquist_lib::commands::extension_audio {

// Yields both clients or none: a failure of the second start drops the first on return.
core::Result<AudioMediaClients> create_extension_audio_media_clients() {
  auto client = platform::http::TransferEngine::start({}, "vq-audio-media");
  if (!client) return core::fail("Failed to initialize audio media client: " + client.error());
  auto http1_client = platform::http::TransferEngine::start({}, "vq-audio-media-h1");
  if (!http1_client)
    return core::fail("Failed to initialize HTTP/1 audio media client: " + http1_client.error());
  return AudioMediaClients{std::move(*client), std::move(*http1_client)};
}

void ExtensionAudioMediaState::publish_port(std::uint16_t port) {
  std::unique_lock lock(port_mutex_);
  port_ = port;
}

std::optional<std::uint16_t> ExtensionAudioMediaState::port() const {
  std::shared_lock lock(port_mutex_);
  return port_;
}

// Takes no lock, as its callers already hold sessions_mutex_. With the idle time of 900 seconds, a
// session untouched for 899 stays and one at exactly 900 is expired.
bool ExtensionAudioMediaState::expired(const ExtensionAudioMediaSession& session,
                                       Clock::time_point now) const {
  // A last access the clock puts after now counts as fresh.
  return session.last_access <= now && now - session.last_access >= audio_media_session_idle;
}

void ExtensionAudioMediaState::prune_sessions() {
  std::unique_lock lock(sessions_mutex_);
  const Clock::time_point now = now_();
  std::erase_if(sessions_, [&](const auto& entry) { return expired(entry.second, now); });
  if (sessions_.size() <= max_retained_audio_media_sessions) return;
  // Pairs sort by last access and then by id, so sessions touched at the same instant still go in
  // a fixed order.
  std::vector<std::pair<Clock::time_point, std::string>> by_age;
  by_age.reserve(sessions_.size());
  for (const auto& [id, session] : sessions_) by_age.emplace_back(session.last_access, id);
  std::sort(by_age.begin(), by_age.end());
  // With 70 sessions left after expiry and 64 retained, the 6 least recently used go.
  const std::size_t excess = sessions_.size() - max_retained_audio_media_sessions;
  for (std::size_t i = 0; i < excess; ++i) sessions_.erase(by_age[i].second);
}

void ExtensionAudioMediaState::insert_session(std::string id, ExtensionAudioMediaSession session) {
  std::unique_lock lock(sessions_mutex_);
  // An id already present has its whole session replaced, last error and access time included.
  sessions_.insert_or_assign(std::move(id), std::move(session));
}

std::optional<ExtensionAudioMediaSession> ExtensionAudioMediaState::touch_session(
    const std::string& id) {
  // Needs the exclusive lock although it looks like a read, because it either erases the session
  // or moves its last access.
  std::unique_lock lock(sessions_mutex_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return std::nullopt;
  const Clock::time_point now = now_();
  if (expired(found->second, now)) {
    sessions_.erase(found);
    return std::nullopt;
  }
  found->second.last_access = now;
  return found->second;
}

void ExtensionAudioMediaState::record_error(const std::string& id,
                                            net::ExtensionNetworkError error) {
  std::unique_lock lock(sessions_mutex_);
  const auto found = sessions_.find(id);
  // An error that arrives after the session was released does not bring it back, and recording one
  // does not extend the session's life.
  if (found != sessions_.end()) found->second.last_error = std::move(error);
}

void ExtensionAudioMediaState::release_session(const std::string& id) {
  std::unique_lock lock(sessions_mutex_);
  sessions_.erase(id);
}

std::optional<net::ExtensionNetworkError> ExtensionAudioMediaState::last_error(
    const std::string& id) const {
  std::shared_lock lock(sessions_mutex_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return std::nullopt;
  return found->second.last_error;
}

std::size_t ExtensionAudioMediaState::session_count() const {
  std::shared_lock lock(sessions_mutex_);
  return sessions_.size();
}

}  // namespace velquist_lib::commands::extension_audio
