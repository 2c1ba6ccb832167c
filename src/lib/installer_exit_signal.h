#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/shell/service.h"

namespace shell {
class App;
}  // namespace shell

// The installer's way to end the running program gracefully: at every start
// the program makes a named event with a fresh random name that only the
// user (and the system) may set, writes the name into a file of its local
// data folder for the installer's companion to read, and waits on the event
// on a thread of its own. A set event runs the orderly exit with code 0.
// Production identity only; nothing in it is fatal.
namespace velquist_lib {

inline constexpr std::string_view installer_exit_identifier = "com.velquist";
inline constexpr std::string_view installer_exit_event_prefix =
    "Local\\VelquistInstallerExit-com.velquist-v1-";
inline constexpr std::string_view installer_exit_signal_file = "installer-exit-signal-v1";

struct InstallerExitSignalInputs {
  std::string app_identifier;
  std::function<core::Result<std::filesystem::path>()> resolve_local_data_root;
};

// "D:P(A;;GA;;;SY)(A;;GA;;;{sid})S:(ML;;NW;;;ME)".
std::string installer_exit_event_sddl(std::string_view user_sid);

// The set-up step: always succeeds; the outcome is in the log. Main thread.
void install_installer_exit_signal(shell::App& app, const InstallerExitSignalInputs& inputs);

shell::Service installer_exit_signal_service(InstallerExitSignalInputs inputs);

}  // namespace velquist_lib
