#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The processes below one of ours, read from /proc, and ending them. Each
// child the program starts is a subreaper (PR_SET_CHILD_SUBREAPER), so a
// descendant whose parent ends, or that leaves the group and the session
// (setsid), stays below it for as long as it lives.
namespace platform::standin {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot
  bool zombie = false;
};

// Every process that can be read now.
std::vector<ProcessEntry> read_process_table();

// The start time of the process, or none when it is not there (a zombie
// still is).
std::optional<std::uint64_t> process_start_time(pid_t pid);

// Stops the root, kills every descendant until none is left (those of a
// killed one come to the root), then the root's group and the root. The
// root must be a child of this program or one whose identity was checked.
void kill_process_tree(pid_t root);

// Kills the members of the group `group` that started at or after
// `not_before`: what is left of a tree whose root has ended.
void kill_group_members(pid_t group, std::uint64_t not_before);

// Whether the process started with `entry` ("NAME=value") in its environment.
bool started_with_environment_entry(pid_t pid, std::string_view entry);

// Kills every process that started with `entry` in its environment at or
// after `not_before`, until none is left (the children of a killed one carry
// it too).
void kill_processes_started_with(std::string_view entry, std::uint64_t not_before);

}  // namespace platform::standin
