#pragma once

#include <cstdint>

#include "src/platform/standin/desktop/desktop_state.h"

// The desktop model's hot-key view: the registrations of RegisterHotKey and
// the step of the input road that takes a registered combination's press.
namespace platform::standin {

// On a key press after the hooks and the key state: true when a hot key
// took it (WM_HOTKEY went to its registrant and the foreground window gets
// nothing). No model lock may be held.
bool take_hot_key_press(DesktopState& state, std::uint32_t virtual_key, bool repeat);

}  // namespace platform::standin
