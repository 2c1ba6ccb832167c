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

}  // namespace platform
