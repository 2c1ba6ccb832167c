#include "src/platform/process_memory.h"

#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <vector>

#include "src/platform/windows/wide.h"

namespace platform {

namespace {

// NtQueryInformationProcess's class for the command line (a UNICODE_STRING
// followed by its characters), loaded at run time from ntdll.
constexpr ULONG process_command_line_information = 60;
using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

constexpr ULONG process_vm_counters = 3;

// The head of the system's VM counters record: what the table needs.
struct VmCountersHead {
  SIZE_T peak_virtual_size;
  SIZE_T virtual_size;
  ULONG page_fault_count;
  SIZE_T peak_working_set_size;
  SIZE_T working_set_size;
  SIZE_T rest[6];
};

struct CountedUtf16 {
  USHORT length;  // bytes
  USHORT maximum_length;
  PWSTR buffer;
};

NtQueryInformationProcessFn query_information() {
  static const auto query = reinterpret_cast<NtQueryInformationProcessFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return query;
}

std::optional<std::uint64_t> virtual_size_of(HANDLE process) {
  const auto query = query_information();
  VmCountersHead counters{};
  ULONG written = 0;
  if (!query || query(process, process_vm_counters, &counters, sizeof counters, &written) < 0)
    return std::nullopt;
  return counters.virtual_size;
}

std::optional<std::vector<std::string>> read_command_line(HANDLE process) {
  const auto query = query_information();
  if (!query) return std::nullopt;
  ULONG needed = 0;
  query(process, process_command_line_information, nullptr, 0, &needed);
  if (needed < sizeof(CountedUtf16)) return std::nullopt;
  std::vector<unsigned char> buffer(needed);
  if (query(process, process_command_line_information, buffer.data(), needed, &needed) < 0)
    return std::nullopt;
  const auto* text = reinterpret_cast<const CountedUtf16*>(buffer.data());
  if (!text->buffer || text->length == 0) return std::vector<std::string>{};
  const std::wstring line(text->buffer, text->length / sizeof(wchar_t));
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(line.c_str(), &count);
  if (!arguments) return std::nullopt;
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(windows::from_wide(arguments[i]));
  ::LocalFree(arguments);
  return out;
}

}  // namespace

core::Result<std::vector<ProcessTableRecord>> read_process_table() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return core::fail(std::string("read the process table: snapshot failed"));
  std::vector<ProcessTableRecord> records;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    ProcessTableRecord record;
    record.pid = entry.th32ProcessID;
    if (entry.th32ParentProcessID != 0) record.parent_pid = entry.th32ParentProcessID;
    record.image_name = windows::from_wide(entry.szExeFile);
    if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE,
                                       entry.th32ProcessID)) {
      record.command_line = read_command_line(process);
      PROCESS_MEMORY_COUNTERS_EX counters{};
      if (::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters)) {
        record.resident_bytes = counters.WorkingSetSize;
      }
      record.virtual_bytes = virtual_size_of(process).value_or(0);
      FILETIME created{}, exited{}, kernel{}, user{};
      if (::GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        const ULONGLONG ticks =
            (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
        record.start_time_s = ticks / 10'000'000ULL;
      }
      ::CloseHandle(process);
    }
    records.push_back(std::move(record));
    entry.dwSize = sizeof entry;
  }
  ::CloseHandle(snapshot);
  return records;
}

core::Result<ProcessMemoryCounters> query_process_memory(std::uint32_t pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return core::fail("process " + std::to_string(pid) + " cannot be opened");
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  const BOOL read = ::GetProcessMemoryInfo(
      process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  ::CloseHandle(process);
  if (!read) return core::fail("process " + std::to_string(pid) + " cannot be queried");
  return ProcessMemoryCounters{counters.WorkingSetSize, counters.PrivateUsage};
}

}  // namespace platform
