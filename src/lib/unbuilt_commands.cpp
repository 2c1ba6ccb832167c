#include "src/lib/unbuilt_commands.h"

#include <string>

namespace velquist_lib {

// Every command of the program is built; the list stays for the next one.
std::span<const UnbuiltCommand> unbuilt_commands() {
  return {};
}

std::string unbuilt_command_text(std::string_view name) {
  return "`" + std::string(name) + "` is not available in this build";
}

}  // namespace velquist_lib
