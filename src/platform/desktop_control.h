#pragma once

#include <optional>
#include <string>

#include "src/core/result.h"

// The stand-in desktop's control channel: when VELQUIST_STANDIN_DESKTOP_CONTROL
// names a path, a Unix socket there (0600) takes one JSON request per line and
// answers one JSON line, so a test outside the process can act as a person at
// the desktop. Windows has no control channel: the call does nothing.
namespace platform {

inline constexpr const char* desktop_control_variable = "VELQUIST_STANDIN_DESKTOP_CONTROL";

// Starts listening when the variable is set; fails when the socket cannot be
// made, with the socket's path and the reason (a missing or unwritable folder
// named as such). Any thread; once per process.
core::Status start_desktop_control_channel();

// Why the channel asked for is not listening (the start's failure, or a later
// takeover's), for the log once it runs; nothing when it listens or was not
// asked for. Any thread.
std::optional<std::string> desktop_control_channel_failure();

}  // namespace platform
