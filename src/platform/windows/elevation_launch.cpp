#include "src/platform/elevation_launch.h"

#include <windows.h>
#include <shellapi.h>

#include "src/platform/windows/wide.h"

namespace platform {

Win32Result<ProcessHandle> launch_elevated(const std::string& program,
                                           const std::string& parameters, ElevatedWindow window) {
  const std::wstring file = windows::to_wide(program);
  const std::wstring arguments = windows::to_wide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = arguments.c_str();
  info.nShow = window == ElevatedWindow::hidden ? SW_HIDE : SW_SHOWNORMAL;
  ::SetLastError(0);
  if (!::ShellExecuteExW(&info)) return std::unexpected(Win32Error{::GetLastError()});
  if (info.hProcess == nullptr) return ProcessHandle();
  return ProcessHandle(reinterpret_cast<std::uintptr_t>(info.hProcess),
                       ::GetProcessId(info.hProcess));
}

core::Status launch_through_desktop_shell(const std::string& program, const std::string& parameters,
                                          const std::string& directory) {
  (void)program;
  (void)parameters;
  (void)directory;
  // The Explorer shell-dispatch chain has no declarations in this build yet.
  return core::fail("launch through Explorer: not available in this build");
}

}  // namespace platform
