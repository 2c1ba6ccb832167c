#pragma once

#include <functional>

#include "src/shell/app.h"

namespace velquist_lib::commands::window {

// What the window procedure's end-session message starts: the program's
// orderly exit, which sits above the windows; the application lifecycle
// registers it. Unregistered, the message is logged and nothing follows.
struct SessionEndExit {
  std::function<void(shell::App&)> run;
};

}  // namespace velquist_lib::commands::window
