#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/extension_audio/extension_audio_media_state.h"

// Registering a remote audio URL for an extension: the session it becomes
// and the loopback URL the renderer plays instead.
namespace velquist_lib::commands::extension_audio {

struct ExtensionAudioMediaUrl {
  std::string id;
  std::string url;  // http://127.0.0.1:{port}/extension-audio/{id}?token={token}
  std::uint64_t expires_at_ms = 0;
};

core::Json to_json(const ExtensionAudioMediaUrl& url);

// The access check comes before the server's readiness, so a refused URL is
// refused while the server is not ready too; a failure leaves no session.
core::Result<ExtensionAudioMediaUrl, net::ExtensionNetworkError> prepare_audio_media_url(
    ExtensionAudioMediaState& state, std::string_view url, net::ExtensionNetworkAccess access,
    std::chrono::system_clock::time_point wall_now = std::chrono::system_clock::now());

}  // namespace velquist_lib::commands::extension_audio
