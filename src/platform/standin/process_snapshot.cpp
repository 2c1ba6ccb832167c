#include "src/platform/process_snapshot.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "src/platform/standin/errno_error.h"
#include "src/platform/standin/proc_files.h"

namespace platform {

namespace {

// The parent is the second field after "(comm)".
bool read_parent(const std::string& folder, std::uint32_t& parent) {
  auto fields = standin::proc_stat_fields(folder);
  if (!fields || fields->size() < 2) return false;
  auto pid = standin::parse_proc_pid((*fields)[1]);
  if (!pid) return false;
  parent = *pid;
  return true;
}

}  // namespace

core::Result<std::vector<ProcessSnapshotEntry>, core::OsError> snapshot_processes() {
  DIR* proc = ::opendir("/proc");
  if (!proc) return core::fail(standin::last_errno_error());
  std::vector<ProcessSnapshotEntry> entries;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(proc);
    if (!entry) break;
    ProcessSnapshotEntry process;
    auto pid = standin::parse_proc_pid(entry->d_name);
    if (!pid) continue;
    process.process_id = *pid;
    const std::string folder = std::string("/proc/") + entry->d_name;
    if (!read_parent(folder, process.parent_process_id)) continue;  // it ended meanwhile
    process.executable_name = standin::proc_image_name(folder);
    entries.push_back(std::move(process));
  }
  ::closedir(proc);
  return entries;
}

core::Result<std::vector<ProcessSnapshotEntry>, core::OsError> snapshot_process_and_parent(
    std::uint32_t process_id) {
  std::vector<ProcessSnapshotEntry> entries;
  ProcessSnapshotEntry own;
  own.process_id = process_id;
  const std::string folder = "/proc/" + std::to_string(process_id);
  if (!read_parent(folder, own.parent_process_id)) {
    // Not running, unless there is no process table to read at all.
    if (::access("/proc", R_OK | X_OK) != 0) return core::fail(standin::last_errno_error());
    return entries;
  }
  own.executable_name = standin::proc_image_name(folder);
  entries.push_back(std::move(own));
  ProcessSnapshotEntry parent;
  parent.process_id = entries.front().parent_process_id;
  const std::string parent_folder = "/proc/" + std::to_string(parent.process_id);
  // Process 0 has no folder of its own, as in the full snapshot.
  if (parent.process_id != 0 && read_parent(parent_folder, parent.parent_process_id)) {
    parent.executable_name = standin::proc_image_name(parent_folder);
    entries.push_back(std::move(parent));
  }
  return entries;
}

}  // namespace platform
