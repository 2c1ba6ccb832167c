#pragma once

#include <span>
#include <string_view>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

namespace shell {
class App;
}  // namespace shell

// Bringing the main window to the user on the window thread: shown, back on
// a monitor when it lies off every one, restored from the minimised state and
// its taskbar button, and in the foreground, each result checked.
namespace velquist_lib::commands::window {

// Callers tell the foreground refusal apart by this beginning.
inline constexpr std::string_view main_foreground_failed_prefix =
    "main window failed to become foreground:";

// The smallest visible box a window must keep on the monitors, each way.
inline constexpr std::int32_t min_on_screen_extent_px = 100;

// True when the part of window that lies on monitors (bounding box of every
// non-empty intersection) is missing or less than 100 pixels either way.
bool window_off_screen(const platform::Rect& window, std::span<const platform::Rect> monitors);

// Window thread only. True once the main window is visible and in front;
// the error texts name the step that failed. Sets the main-window-shown flag
// only on success.
core::Result<bool> show_main(shell::App& app);

}  // namespace velquist_lib::commands::window
