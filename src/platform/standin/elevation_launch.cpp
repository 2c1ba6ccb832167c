// The stand-in starts the program as a real process of its own, at high
// integrity for the elevated route and at medium integrity for the desktop
// shell's; a scripted "ShellExecuteExW" fault stands for a declined prompt.
#include "src/platform/elevation_launch.h"

#include <vector>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/detached_start.h"

namespace platform {

namespace {

std::vector<std::string> command_line(const std::string& program, const std::string& parameters) {
  std::vector<std::string> argv{program};
  std::string current;
  for (char c : parameters) {
    if (c == ' ') {
      if (!current.empty()) argv.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) argv.push_back(std::move(current));
  return argv;
}

}  // namespace

Win32Result<void> launch_elevated(const std::string& program, const std::string& parameters) {
  if (auto fault = standin::current_desktop()->faults().take("ShellExecuteExW"))
    return std::unexpected(Win32Error{fault->code});
  if (standin::start_detached_at_integrity(command_line(program, parameters), {}, "high") == 0)
    return std::unexpected(Win32Error{error_code::file_not_found});
  return {};
}

core::Status launch_through_desktop_shell(const std::string& program, const std::string& parameters,
                                          const std::string& directory) {
  if (standin::start_detached_at_integrity(command_line(program, parameters), directory,
                                           "medium") == 0)
    return core::fail("launch through Explorer: the program could not be started");
  return {};
}

}  // namespace platform
