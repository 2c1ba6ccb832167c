#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the kernel's per-process folders under /proc.
namespace platform::standin {

// A /proc entry name as a process id; other entries ("self", "net") are none.
std::optional<std::uint32_t> parse_proc_pid(std::string_view text);

// The whole file, or none when it cannot be opened (the process ended, or no access).
std::optional<std::string> read_proc_file(const std::string& path);

// The executable's file name; for another user's process, whose exe link is
// unreadable, its short name.
std::string proc_image_name(const std::string& folder);

// The blank-separated fields of "stat" after "(comm)", "state" first; comm may
// hold blanks and parentheses, so the last ")" ends it. None when unreadable.
std::optional<std::vector<std::string>> proc_stat_fields(const std::string& folder);

}  // namespace platform::standin
