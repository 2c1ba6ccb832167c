#include "src/platform/backtrace.h"

#include <execinfo.h>

#include <cstdlib>

namespace platform {

std::string capture_backtrace() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (!out.empty()) out.push_back('\n');
    out += "#" + std::to_string(i) + " " + (symbols != nullptr ? symbols[i] : "?");
  }
  std::free(symbols);
  return out;
}

}  // namespace platform
