#include "src/extension_audio/audio_media_url.h"

#include <utility>

#include "src/core/url.h"
#include "src/core/uuid.h"
#include "src/shell_permissions/url_pattern.h"

namespace velquist_lib::commands::extension_audio {

core::Json to_json(const ExtensionAudioMediaUrl& url) {
  core::Json json = core::Json::object();
  json["id"] = url.id;
  json["url"] = url.url;
  json["expiresAtMs"] = url.expires_at_ms;
  return json;
}

core::Result<ExtensionAudioMediaUrl, net::ExtensionNetworkError> prepare_audio_media_url(
    ExtensionAudioMediaState& state, std::string_view url, net::ExtensionNetworkAccess access,
    std::chrono::system_clock::time_point wall_now) {
  auto parsed = core::parse_url(url);
  if (!parsed) return core::fail(net::GeneralError{"Invalid audio URL: " + parsed.error()});
  const shell_permissions::UrlComponents components =
      shell_permissions::url_components(std::move(*parsed));
  if (!net::is_extension_network_url_allowed(components, access)) {
    return core::fail(net::network_permission_blocked_error(net::initial_url_not_allowed,
                                                            components, components));
  }
  std::string id = core::new_uuid_v4_text();
  const std::optional<std::uint16_t> port = state.port();
  if (!port) return core::fail(net::GeneralError{"Audio media server is not ready"});
  std::string loopback = "http://127.0.0.1:" + std::to_string(*port) + "/extension-audio/" + id +
                         "?token=" + state.media_instance_id();
  state.prune_sessions();
  state.insert_session(id, ExtensionAudioMediaSession{shell_permissions::url_text(components),
                                                      std::nullopt, state.now(), access});
  const auto since_epoch = wall_now.time_since_epoch();
  const std::uint64_t now_ms =
      since_epoch.count() < 0
          ? 0
          : static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  const auto idle_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(audio_media_session_idle).count());
  return ExtensionAudioMediaUrl{std::move(id), std::move(loopback), now_ms + idle_ms};
}

}  // namespace velquist_lib::commands::extension_audio
