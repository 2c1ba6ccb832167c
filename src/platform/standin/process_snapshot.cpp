#include "src/platform/process_snapshot.h"

#include <dirent.h>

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

}  // namespace platform
