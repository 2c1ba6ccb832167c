// The stand-in starts the program as a real process of its own, at high
// integrity for the elevated route and at the desktop shell's integrity for
// the shell's (the process of the model's shell desktop window, medium when
// there is none); a scripted "ShellExecuteExW" fault stands for a declined
// prompt.
#include "src/platform/elevation_launch.h"

#include <optional>
#include <string_view>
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

// The process of the shell's desktop window, as Explorer's shell windows
// name it on Windows; none when no shell runs.
std::optional<standin::ProcessRecord> desktop_shell_process() {
  auto desktop = standin::current_desktop();
  const std::optional<standin::WindowInfo> window = desktop->window_info(desktop->shell_window());
  if (!window) return std::nullopt;
  std::optional<standin::ProcessRecord> process = desktop->process(window->process_id);
  if (!process || process->ended) return std::nullopt;
  return process;
}

std::string_view integrity_text(std::uint32_t rid) {
  if (rid >= integrity_rid_system) return "system";
  if (rid >= integrity_rid_high) return "high";
  if (rid >= integrity_rid_medium) return "medium";
  return "low";
}

}  // namespace

Win32Result<ProcessHandle> launch_elevated(const std::string& program,
                                           const std::string& parameters, ElevatedWindow window) {
  (void)window;  // the stand-in's processes show no window of their own
  auto desktop = standin::current_desktop();
  if (auto fault = desktop->faults().take("ShellExecuteExW"))
    return std::unexpected(Win32Error{fault->code});
  // The handle is taken before the process may end, as the system gives it.
  Win32Result<ProcessHandle> process = std::unexpected(Win32Error{error_code::file_not_found});
  const std::int32_t started = standin::start_detached_at_integrity(
      command_line(program, parameters), {}, "high", [&](std::int32_t id) {
        // The starter knows what it started: this program's image, elevated.
        const ProcessId process_id = static_cast<ProcessId>(id);
        standin::ProcessSpec spec;
        if (auto self = desktop->process(desktop->self_process_id())) spec = self->spec;
        spec.integrity_rid = integrity_rid_high;
        desktop->add_peer_process(process_id, spec);
        process = open_process(
            process_access::synchronize | process_access::query_limited_information, process_id);
      });
  if (started == 0) return std::unexpected(Win32Error{error_code::file_not_found});
  return process;
}

core::Status launch_through_desktop_shell(const std::string& program, const std::string& parameters,
                                          const std::string& directory,
                                          const DesktopShellObserver& before_launch) {
  const std::optional<standin::ProcessRecord> shell = desktop_shell_process();
  if (before_launch) before_launch(shell ? shell->process_id : 0);
  const std::uint32_t rid = shell ? shell->spec.integrity_rid : integrity_rid_medium;
  if (standin::start_detached_at_integrity(command_line(program, parameters), directory,
                                           integrity_text(rid)) == 0)
    return core::fail("launch through Explorer: the program could not be started");
  return {};
}

}  // namespace platform
