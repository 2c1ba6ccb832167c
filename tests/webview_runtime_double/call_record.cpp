#include "tests/webview_runtime_double/call_record.h"

#include <windows.h>

#include <cstdlib>

namespace webview_double {

namespace {

// A system handle and lock, never closed or destroyed: the C runtime closes its
// streams at exit while the double's reader thread may still record a call,
// and a write into a closed stream crashed the program on its way out.
HANDLE record_file() {
  static const HANDLE file = [] {
    const char* path = std::getenv("VELQUIST_WEBVIEW_DOUBLE_RECORD");
    if (path == nullptr || *path == '\0') return INVALID_HANDLE_VALUE;
    return ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }();
  return file;
}

SRWLOCK record_lock = SRWLOCK_INIT;

}  // namespace

void record_call(std::string_view call, std::string_view arguments) {
  const HANDLE file = record_file();
  if (file == INVALID_HANDLE_VALUE) return;
  std::string line(call);
  if (!arguments.empty()) {
    line += ' ';
    // One call, one line.
    for (const char c : arguments) line += (c == '\n' || c == '\r') ? ' ' : c;
  }
  line += '\n';
  ::AcquireSRWLockExclusive(&record_lock);
  DWORD written = 0;
  (void)::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::ReleaseSRWLockExclusive(&record_lock);
}

}  // namespace webview_double
