#pragma once

#include "src/screenshot_session/screenshot_session_ports.h"

namespace shell {
class App;
}  // namespace shell

// The screenshot session's ports over the running program: its events, the
// capture mask, the window runtime, the managed images, the runtime's
// blocking pool and the overlay's own thread.
namespace velquist_lib::screenshot_session {

ScreenshotSessionPorts app_screenshot_session_ports(shell::App& app);

}  // namespace velquist_lib::screenshot_session
