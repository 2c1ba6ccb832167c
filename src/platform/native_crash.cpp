#include "src/platform/native_crash.h"

#include <fmt/format.h>

namespace platform {

std::string native_crash_message(const NativeCrash& crash) {
  return fmt::format("native crash: {} at address 0x{:016x}", crash.kind, crash.fault_address);
}

}  // namespace platform
