#include "src/commands/extension_audio_ipc.h"

#include <string>

#include "src/core/json_decode.h"
#include "src/extension_audio/audio_media_url.h"
#include "src/extension_audio/extension_audio_media_state.h"

namespace velquist_lib::commands::extension_audio {

namespace {

struct PrepareArgs {
  std::string url;
  net::ExtensionNetworkAccess network_access = net::ExtensionNetworkAccess::deny;
};
shell::ArgStatus read_args(const shell::ArgReader& in, PrepareArgs& args) {
  return in.read({{"url", args.url}, {"networkAccess", args.network_access}});
}

struct SessionArgs {
  std::string id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, SessionArgs& args) {
  return in.read({{"id", args.id}});
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<ExtensionAudioMediaState>("extension_audio")
      .row<PrepareArgs>(
          "extension_prepare_audio_media_url", shell::RunsOn::runtime,
          [](ExtensionAudioMediaState& state,
             PrepareArgs args) -> core::Result<core::Json, core::Json> {
            auto prepared = prepare_audio_media_url(state, args.url, args.network_access);
            if (!prepared)
              return core::fail(net::serialize_extension_network_error(prepared.error()));
            return to_json(*prepared);
          })
      .row<SessionArgs>(
          "extension_release_audio_media_url", shell::RunsOn::runtime,
          [](ExtensionAudioMediaState& state, SessionArgs args) -> core::Result<core::Json> {
            state.release_session(args.id);
            return core::Json(nullptr);
          })
      .row<SessionArgs>(
          "extension_get_audio_media_error", shell::RunsOn::runtime,
          [](ExtensionAudioMediaState& state, SessionArgs args) -> core::Result<core::Json> {
            const auto error = state.last_error(args.id);
            if (!error) return core::Json(nullptr);
            return net::serialize_extension_network_error(*error);
          })
      .done();
}

}  // namespace velquist_lib::commands::extension_audio
