#include "src/platform/standin/process_tree.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "src/platform/standin/proc_files.h"

namespace platform::standin {

namespace {

// Rounds of killing a tree whose members keep starting new ones, with a
// pause after each for the killed to end and their orphans to come up.
constexpr int max_kill_rounds = 500;
constexpr std::chrono::milliseconds kill_round_pause{1};

std::optional<ProcessEntry> entry_of(pid_t pid) {
  const auto fields = proc_stat_fields("/proc/" + std::to_string(pid));
  // After "(comm)": state, ppid, pgrp, ... starttime is the 20th.
  if (!fields || fields->size() < 20) return std::nullopt;
  const auto number = [](const std::string& text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  ProcessEntry entry;
  entry.pid = pid;
  entry.zombie = (*fields)[0] == "Z";
  entry.parent = static_cast<pid_t>(number((*fields)[1]));
  entry.group = static_cast<pid_t>(number((*fields)[2]));
  entry.start_time = number((*fields)[19]);
  return entry;
}

std::vector<ProcessEntry> descendants_of(pid_t root, const std::vector<ProcessEntry>& table) {
  std::vector<ProcessEntry> found;
  std::vector<pid_t> parents{root};
  for (std::size_t at = 0; at < parents.size(); ++at) {
    for (const auto& entry : table) {
      if (entry.parent != parents[at] || entry.pid == root) continue;
      found.push_back(entry);
      parents.push_back(entry.pid);
    }
  }
  return found;
}

}  // namespace

std::vector<ProcessEntry> read_process_table() {
  std::vector<ProcessEntry> table;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return table;
  while (const dirent* item = ::readdir(proc)) {
    const auto pid = parse_proc_pid(item->d_name);
    if (!pid) continue;
    if (auto entry = entry_of(static_cast<pid_t>(*pid))) table.push_back(*entry);
  }
  ::closedir(proc);
  return table;
}

std::optional<std::uint64_t> process_start_time(pid_t pid) {
  const auto entry = entry_of(pid);
  if (!entry) return std::nullopt;
  return entry->start_time;
}

void kill_process_tree(pid_t root) {
  // A stopped root starts nothing more, and stays there to adopt the orphans
  // of the descendants killed below it.
  ::kill(root, SIGSTOP);
  for (int round = 0; round < max_kill_rounds; ++round) {
    const auto table = read_process_table();
    bool any = false;
    for (const ProcessEntry& entry : descendants_of(root, table)) {
      if (entry.zombie) continue;
      ::kill(entry.pid, SIGKILL);
      any = true;
    }
    if (!any) break;
    std::this_thread::sleep_for(kill_round_pause);
  }
  ::kill(-root, SIGKILL);
  ::kill(root, SIGKILL);
}

void kill_group_members(pid_t group, std::uint64_t not_before) {
  for (int round = 0; round < max_kill_rounds; ++round) {
    bool any = false;
    for (const auto& entry : read_process_table()) {
      if (entry.group == group && !entry.zombie && entry.start_time >= not_before) {
        ::kill(entry.pid, SIGKILL);
        any = true;
      }
    }
    if (!any) break;
    std::this_thread::sleep_for(kill_round_pause);
  }
}

bool started_with_environment_entry(pid_t pid, std::string_view entry) {
  const auto environment = read_proc_file("/proc/" + std::to_string(pid) + "/environ");
  if (!environment) return false;
  // NUL-separated entries, each compared whole.
  std::string_view rest = *environment;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    if (rest.substr(0, end) == entry) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

void kill_processes_started_with(std::string_view entry, std::uint64_t not_before) {
  const pid_t self = ::getpid();
  for (int round = 0; round < max_kill_rounds; ++round) {
    bool any = false;
    for (const auto& process : read_process_table()) {
      if (process.zombie || process.pid == self || process.start_time < not_before) continue;
      if (!started_with_environment_entry(process.pid, entry)) continue;
      ::kill(process.pid, SIGKILL);
      any = true;
    }
    if (!any) break;
    std::this_thread::sleep_for(kill_round_pause);
  }
}

}  // namespace platform::standin
