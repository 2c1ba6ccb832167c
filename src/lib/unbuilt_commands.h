#pragma once

#include <span>
#include <string>
#include <string_view>

#include "src/shell/service.h"

// The commands of the program whose module is not part of this build. Each
// answers "`{name}` is not available in this build"; its module replaces the
// entry with its family's row.
namespace velquist_lib {

struct UnbuiltCommand {
  std::string_view name;
  shell::CommandMode mode;  // where the answer comes from: the main thread or a task
};

// Sorted by name in byte order.
std::span<const UnbuiltCommand> unbuilt_commands();

// "`{name}` is not available in this build".
std::string unbuilt_command_text(std::string_view name);

}  // namespace velquist_lib
