#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "src/shell/invoke.h"
#include "src/shell/service.h"

// The program's own IPC commands: one fixed entry per name.
namespace velquist_lib {

// Takes the call and answers it: before returning for a synchronous command,
// from the task it runs in for an asynchronous one.
using CommandWrapper = void (*)(shell::Invoke call);

struct CommandEntry {
  std::string_view name;  // ASCII lower-case words joined by "_"
  shell::CommandMode mode;
  CommandWrapper wrapper;
};

inline constexpr std::size_t command_count = 281;
inline constexpr std::size_t shortest_command_name_bytes = 5;   // "greet"
inline constexpr std::size_t longest_command_name_bytes = 53;

// Every entry, sorted by name in byte order.
std::span<const CommandEntry> command_table();

// The entry whose name equals `name` in every byte, or null. Allocates
// nothing and touches no shared state.
const CommandEntry* find_command(std::string_view name);

}  // namespace velquist_lib
