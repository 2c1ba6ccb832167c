#pragma once

#include <string_view>

#include "src/platform/desktop_types.h"
#include "src/shell/app.h"

// What a native window became by itself (the user's drag or resize at its
// frame, a minimise or a restore from the taskbar, a DPI change), carried
// into the shell's window so its queries answer what the screen shows and
// its window-event listeners hear of each change. Any thread: the shell's
// window follows on the main thread, from the native window as it is then,
// so a late report never undoes a newer change.
namespace shell {

void observe_native_window_change(App& app, std::string_view label, platform::Hwnd hwnd);

// The window's DPI changed: its listeners hear of it as a resize, after
// which a window's frame and pages are measured again.
void observe_native_scale_change(App& app, std::string_view label);

}  // namespace shell
