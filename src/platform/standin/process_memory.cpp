#include "src/platform/process_memory.h"

#include <dirent.h>
#include <unistd.h>

#include <sstream>
#include <string_view>

#include "src/core/utf.h"
#include "src/platform/standin/proc_files.h"

namespace platform {

namespace {

using standin::parse_proc_pid;
using standin::proc_image_name;
using standin::proc_stat_fields;
using standin::read_proc_file;

// argv as NUL-separated bytes; an empty file (a kernel thread, or no access) reads as none.
std::optional<std::vector<std::string>> read_command_line(const std::string& folder) {
  auto text = read_proc_file(folder + "/cmdline");
  if (!text || text->empty()) return std::nullopt;
  std::vector<std::string> arguments;
  std::string current;
  for (char c : *text) {
    if (c == '\0') {
      arguments.push_back(core::utf8_lossy(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) arguments.push_back(core::utf8_lossy(current));
  return arguments;
}

bool read_stat(const std::string& folder, ProcessTableRecord& record) {
  auto stat = proc_stat_fields(folder);
  if (!stat) return false;
  const std::vector<std::string>& fields = *stat;
  // Fields after comm, counted from "state" as index 0: ppid 1, starttime 19,
  // vsize 20, rss (pages) 21.
  if (fields.size() < 22) return false;
  if (auto parent = parse_proc_pid(fields[1]); parent && *parent != 0) record.parent_pid = *parent;
  const std::uint64_t ticks = std::stoull(fields[19]);
  const long hz = ::sysconf(_SC_CLK_TCK);
  record.start_time_s = hz > 0 ? ticks / static_cast<std::uint64_t>(hz) : 0;
  record.virtual_bytes = std::stoull(fields[20]);
  const long page = ::sysconf(_SC_PAGESIZE);
  record.resident_bytes =
      std::stoull(fields[21]) * static_cast<std::uint64_t>(page > 0 ? page : 4096);
  return true;
}

std::optional<std::uint64_t> status_kib(const std::string& status, std::string_view key) {
  const auto at = status.find(std::string(key) + ":");
  if (at == std::string::npos) return std::nullopt;
  std::istringstream line(status.substr(at + key.size() + 1));
  std::uint64_t kib = 0;
  if (!(line >> kib)) return std::nullopt;
  return kib * 1024;
}

}  // namespace

core::Result<std::vector<ProcessTableRecord>> read_process_table() {
  DIR* proc = ::opendir("/proc");
  if (!proc) return core::fail(std::string("read the process table: /proc cannot be opened"));
  std::vector<ProcessTableRecord> records;
  while (const struct dirent* entry = ::readdir(proc)) {
    auto pid = parse_proc_pid(entry->d_name);
    if (!pid) continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    ProcessTableRecord record;
    record.pid = *pid;
    try {
      if (!read_stat(folder, record)) continue;  // it ended meanwhile
    } catch (const std::exception&) {
      continue;
    }
    record.image_name = core::utf8_lossy(proc_image_name(folder));
    record.command_line = read_command_line(folder);
    records.push_back(std::move(record));
  }
  ::closedir(proc);
  return records;
}

// The working set is the resident size; private bytes are the anonymous
// resident pages and the swapped ones, the nearest Linux has to a private
// commit charge.
core::Result<ProcessMemoryCounters> query_process_memory(std::uint32_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  auto status = read_proc_file(folder + "/status");
  if (!status || status->empty())
    return core::fail("process " + std::to_string(pid) + " cannot be queried");
  auto resident = status_kib(*status, "VmRSS");
  auto anonymous = status_kib(*status, "RssAnon");
  if (!resident || !anonymous)
    return core::fail("process " + std::to_string(pid) + " has no memory counters");
  ProcessMemoryCounters counters;
  counters.working_set_bytes = *resident;
  counters.private_bytes = *anonymous + status_kib(*status, "VmSwap").value_or(0);
  return counters;
}

}  // namespace platform
