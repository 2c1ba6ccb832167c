#include "src/platform/process_snapshot.h"

#include <dirent.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "src/platform/standin/errno_error.h"

namespace platform {

namespace {

bool parse_process_id(std::string_view text, std::uint32_t& out) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

// /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may hold blanks and
// parentheses, so the last ")" ends it.
bool read_parent(const std::string& folder, std::uint32_t& parent) {
  std::ifstream stat(folder + "/stat");
  if (!stat) return false;
  std::stringstream buffer;
  buffer << stat.rdbuf();
  const std::string text = buffer.str();
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  std::string ppid;
  rest >> state >> ppid;
  return parse_process_id(ppid, parent);
}

std::string executable_name(const std::string& folder) {
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(folder + "/exe", ec);
  if (!ec && !target.empty()) {
    std::string name = target.filename().string();
    // A replaced executable reads as "name (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (name.ends_with(deleted)) name.resize(name.size() - deleted.size());
    return name;
  }
  // Another user's process: its short name is still readable.
  std::ifstream comm(folder + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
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
    if (!parse_process_id(entry->d_name, process.process_id)) continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    if (!read_parent(folder, process.parent_process_id)) continue;  // it ended meanwhile
    process.executable_name = executable_name(folder);
    entries.push_back(std::move(process));
  }
  ::closedir(proc);
  return entries;
}

}  // namespace platform
