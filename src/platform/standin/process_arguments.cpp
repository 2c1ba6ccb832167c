#include "src/platform/process_arguments.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "src/platform/files.h"

namespace platform {

std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  const auto read = read_file("/proc/self/cmdline");
  if (!read) return args;
  const std::string& bytes = *read;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) {
      args.push_back(bytes.substr(start));
      break;
    }
    args.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::optional<int> standin_exit_after_start_code() {
  const char* value = std::getenv("VELQUIST_STANDIN_EXIT_AFTER_START");
  if (!value) return std::nullopt;
  const std::string_view text(value);
  int code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return code;
}

}  // namespace platform
