#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/core/os_error.h"
#include "src/core/result.h"

// A snapshot of the processes of the system (Windows: a Toolhelp snapshot;
// stand-in: /proc), as the start-up trace names its parent process.
namespace platform {

struct ProcessSnapshotEntry {
  std::uint32_t process_id = 0;
  std::uint32_t parent_process_id = 0;
  std::string executable_name;  // the file name only, UTF-8
};

// Every process visible to the caller. Processes that end while the snapshot
// is taken may be missing. Blocking; any thread.
core::Result<std::vector<ProcessSnapshotEntry>, core::OsError> snapshot_processes();

// The entries a full snapshot holds for one process and for its parent, in
// that order: empty when the process is not running, only the process's own
// when its parent is not. The stand-in reads just those two instead of every
// process (a few hundred take some milliseconds at each start).
core::Result<std::vector<ProcessSnapshotEntry>, core::OsError> snapshot_process_and_parent(
    std::uint32_t process_id);

}  // namespace platform
