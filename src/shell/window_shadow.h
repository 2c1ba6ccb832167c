#pragma once

#include <string_view>

#include "src/core/result.h"

namespace shell {

class App;

// The system's shadow around a frameless window: a frame of one pixel pulled
// into the client area, none without it. A window whose page names no native
// window has nothing to change. Fails with "no window labelled {label}" or
// "set the shadow of window {label}: {HRESULT}".
core::Status set_window_shadow(App& app, std::string_view label, bool enabled);

}  // namespace shell
