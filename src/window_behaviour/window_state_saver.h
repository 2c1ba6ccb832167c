#pragma once

#include <functional>

#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

namespace velquist_lib::commands::window {

// Where `save_window_state` writes the window placement at once; the window
// placement module registers it.
struct WindowStateSaver {
  std::function<core::Status(shell::App&)> save_now;
  // Every persisted window, before the program exits or restarts; none
  // falls back to save_now.
  std::function<core::Status(shell::App&)> save_all = nullptr;
};

}  // namespace velquist_lib::commands::window
