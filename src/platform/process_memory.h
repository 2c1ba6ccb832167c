#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"

// The process table with what the memory record needs of each process, and
// the memory counters of one process. Windows: a Toolhelp snapshot, the
// process's command line and GetProcessMemoryInfo; the stand-in: /proc.
namespace platform {

struct ProcessTableRecord {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent_pid;
  std::string image_name;  // file name only, UTF-8 (invalid sequences replaced)
  // Arguments, the program first; none when the command line cannot be read.
  std::optional<std::vector<std::string>> command_line;
  std::uint64_t resident_bytes = 0;
  std::uint64_t virtual_bytes = 0;
  std::uint64_t start_time_s = 0;  // as the system table reports it
};

// Every process visible to the caller, read once. Blocking; any thread.
core::Result<std::vector<ProcessTableRecord>> read_process_table();

struct ProcessMemoryCounters {
  std::uint64_t working_set_bytes = 0;
  std::uint64_t private_bytes = 0;  // commit charge private to the process
};

// Opens the process for limited query and VM read; fails when it cannot be
// opened (access denied, ended) or queried.
core::Result<ProcessMemoryCounters> query_process_memory(std::uint32_t pid);

}  // namespace platform
