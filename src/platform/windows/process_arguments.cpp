#include "src/platform/process_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "src/platform/windows/wide.h"

namespace platform {

std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* parts = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!parts) return args;
  for (int i = 0; i < count; ++i) args.push_back(windows::from_wide(parts[i]));
  ::LocalFree(parts);
  return args;
}

std::optional<int> standin_exit_after_start_code() {
  return std::nullopt;
}

}  // namespace platform
