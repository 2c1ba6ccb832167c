#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// The extensions' audio playback: the media instance this process names in
// its loopback URLs (their access token) and the port of the loopback media
// server once it listens. Thread-safe.
namespace velquist_lib::commands::extension_audio {

class ExtensionAudioMediaState {
 public:
  explicit ExtensionAudioMediaState(std::string media_instance_id)
      : media_instance_id_(std::move(media_instance_id)) {}

  // The access token of every loopback URL of this process.
  const std::string& media_instance_id() const { return media_instance_id_; }

  // Set once the server listens; none before, and for good when it could not start.
  void publish_port(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    port_ = port;
  }
  std::optional<std::uint16_t> port() const {
    std::lock_guard lock(mutex_);
    return port_;
  }

 private:
  const std::string media_instance_id_;
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::optional<std::uint16_t> port_;
};

}  // namespace velquist_lib::commands::extension_audio
