#pragma once

#include <stop_token>
#include <string_view>

#include "src/core/result.h"
#include "src/platform/child_process.h"

namespace platform {

inline constexpr std::string_view pipe_write_stopped_text =
    "write pipe: stopped before the reader took every byte";

// Writes all of `bytes` as write_pipe does, but gives up once `stop` is
// requested, so a reader that never reads cannot hold the writer until it
// ends (pipe_write_stopped_text). Bytes written before the stop stay
// written. Blocking; one writer per pipe.
core::Status write_pipe_until_stopped(PipeEnd& pipe, std::string_view bytes, std::stop_token stop);

}  // namespace platform
