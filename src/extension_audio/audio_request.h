#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/extension_audio/extension_audio_media_state.h"
#include "src/platform/http_client.h"

// Answering one request for a loopback audio URL: the token and the session
// checked, the remote audio fetched with the session's permission (each
// redirect hop checked, a failed send tried once more over HTTP/1), its
// status and type checked, and its body handed to the server to stream.
namespace velquist_lib::commands::extension_audio {

inline constexpr int max_audio_redirects = 10;
inline constexpr std::string_view audio_user_agent = "Velquist/1.0";

struct AudioTextAnswer {
  int status = 0;
  std::string body;  // text/plain; charset=utf-8
};

// The upstream answer to stream: its status, the headers to send in order,
// and the exchange whose body the server reads.
struct AudioStreamAnswer {
  int status = 0;
  platform::http::HeaderList headers;
  std::shared_ptr<platform::http::Transfer> transfer;
};

using AudioAnswer = std::variant<AudioTextAnswer, AudioStreamAnswer>;

// Absent, not visible ASCII, audio/*, application/octet-stream or
// binary/octet-stream (the media type before ";", trimmed, any case).
bool is_playable_audio_content_type(std::optional<std::string_view> content_type);

// Waits for the upstream heads: run it where blocking is allowed.
AudioAnswer serve_extension_audio_request(ExtensionAudioMediaState& state, const std::string& id,
                                          const std::string& token,
                                          const std::optional<std::string>& range);

}  // namespace velquist_lib::commands::extension_audio
