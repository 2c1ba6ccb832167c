#pragma once

#include <functional>

namespace shell {
class App;
}  // namespace shell

namespace velquist_lib::commands::window {

// What the window procedure's end-session message starts: the program's
// orderly exit, which sits above the windows; the application lifecycle
// registers it. Unregistered, the message is logged and goes on to the
// shell's procedure, and a later one may still start the exit.
struct SessionEndExit {
  std::function<void(shell::App&)> run;
};

}  // namespace velquist_lib::commands::window
