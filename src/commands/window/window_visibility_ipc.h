#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/shell/invoke.h"

// Hiding and showing application windows by label over IPC. The target
// need not be the calling window; none checks the caller's label.
namespace velquist_lib::command_wrappers {

// {"label"}: null once hidden, whatever the lifecycle held.
void hide_window(shell::Invoke call);
// {"label"}: the hide's lifecycle snapshot.
void hide_window_with_lifecycle(shell::Invoke call);
// {"label", "topmost"?, "openIntent"?}: the show's lifecycle snapshot.
void show_window_no_activate(shell::Invoke call);

// "explicitOpen", {"explicitOpen": null}, null or absent: 1 for an explicit
// open, else 0; any other value is an argument error (the text).
core::Result<std::uint8_t, std::string> decode_open_intent(const std::optional<core::Json>& value);

}  // namespace velquist_lib::command_wrappers
