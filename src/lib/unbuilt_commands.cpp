#include "src/lib/unbuilt_commands.h"

#include <string>

namespace velquist_lib {

// Every command's module is built, so the list is empty. One engine is not:
// the Windows build has no QR decoder (zxing-cpp is not among the libraries
// scripts/windows-deps cross-builds), so there `qr_detect` answers this same
// text from its own family (commands/qr_detect_ipc.cpp).
std::span<const UnbuiltCommand> unbuilt_commands() {
  return {};
}

std::string unbuilt_command_text(std::string_view name) {
  return "`" + std::string(name) + "` is not available in this build";
}

}  // namespace velquist_lib
