#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "src/core/result.h"
#include "src/core/task_runtime.h"
#include "src/extension_audio/extension_audio_media_state.h"

// The loopback HTTP server behind the extensions' audio URLs
// (http://127.0.0.1:<port>/extension-audio/<id>?token=<token>). One per
// process, started by the setup and never stopped: its listener closes with
// the process.
namespace velquist_lib::commands::extension_audio {

inline constexpr std::string_view audio_media_route_prefix = "/extension-audio/";

// What bounds the server's connections: one that sends nothing for the idle
// time is closed, and past the cap a new one takes the place of the oldest
// that has sent no request (then of the oldest waiting between requests); it
// is closed unanswered only when every one is answering.
struct AudioMediaServerLimits {
  std::chrono::milliseconds idle_timeout{30'000};
  std::size_t max_connections = 32;
};

// Binds 127.0.0.1 on a port the system picks, publishes the port in the
// state, logs "[audio-media] server started port=" and serves on the
// runtime's asynchronous pool. A failure to bind, or to read the bound
// address, is logged "[audio-media] failed to start: ..." and the port stays
// unset. A failed accept (too many open files, for one) is logged "[audio-media]
// accept failed, retrying: ..." and accepting goes on shortly after. Returns
// once the server listens or has failed; the state must outlive the runtime.
void start_extension_audio_media_server(core::TaskRuntime& runtime, ExtensionAudioMediaState& state,
                                        AudioMediaServerLimits limits = {});

}  // namespace velquist_lib::commands::extension_audio
