#include "tests/webview_runtime_double/call_record.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace webview_double {

void record_call(std::string_view call, std::string_view arguments) {
  static std::mutex mutex;
  static std::FILE* file = [] {
    const char* path = std::getenv("VELQUIST_WEBVIEW_DOUBLE_RECORD");
    return path != nullptr && *path != '\0' ? std::fopen(path, "ab") : nullptr;
  }();
  if (file == nullptr) return;
  std::string line(call);
  if (!arguments.empty()) {
    line += ' ';
    // One call, one line.
    for (const char c : arguments) line += (c == '\n' || c == '\r') ? ' ' : c;
  }
  line += '\n';
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), file);
  std::fflush(file);
}

}  // namespace webview_double
