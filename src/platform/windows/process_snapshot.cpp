#include "src/platform/process_snapshot.h"

#include <windows.h>
#include <tlhelp32.h>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/wide.h"

namespace platform {

core::Result<std::vector<ProcessSnapshotEntry>, core::OsError> snapshot_processes() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return core::fail(windows::last_windows_error());
  std::vector<ProcessSnapshotEntry> entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (!::Process32FirstW(snapshot, &entry)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(snapshot);
    if (code == ERROR_NO_MORE_FILES) return entries;
    return core::fail(windows::windows_error(code));
  }
  do {
    entries.push_back(ProcessSnapshotEntry{entry.th32ProcessID, entry.th32ParentProcessID,
                                           windows::from_wide(entry.szExeFile)});
    entry.dwSize = sizeof entry;
  } while (::Process32NextW(snapshot, &entry));
  ::CloseHandle(snapshot);
  return entries;
}

// Toolhelp lists every process in one call; the two entries come from that list.
core::Result<std::vector<ProcessSnapshotEntry>, core::OsError> snapshot_process_and_parent(
    std::uint32_t process_id) {
  auto all = TRY(snapshot_processes());
  std::vector<ProcessSnapshotEntry> entries;
  for (auto& entry : all) {
    if (entry.process_id == process_id) entries.push_back(std::move(entry));
  }
  if (entries.empty()) return entries;
  const std::uint32_t parent_id = entries.front().parent_process_id;
  for (auto& entry : all) {
    if (entry.process_id == parent_id && parent_id != process_id) {
      entries.push_back(std::move(entry));
      break;
    }
  }
  return entries;
}

}  // namespace platform
