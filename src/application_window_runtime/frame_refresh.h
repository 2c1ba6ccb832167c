#pragma once

#include <cstdint>

#include "src/platform/windowing.h"

namespace velquist_lib::application_window_runtime {

// SetWindowPos flags that only make the system draw a window's frame again.
inline constexpr std::uint32_t frame_refresh_flags =
    platform::swp::nosize | platform::swp::nomove | platform::swp::nozorder |
    platform::swp::noactivate | platform::swp::framechanged;

}  // namespace velquist_lib::application_window_runtime
