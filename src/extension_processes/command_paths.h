#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/extension_processes/process_error.h"

// How an extension's command names its program, and where that program is:
// a bare name looked up through PATH (and PATHEXT on Windows) of the child's
// environment, or an absolute path used as given. Pure string rules; the
// file test is the caller's.
namespace velquist_lib::extension_processes {

struct PathRules {
  bool windows = true;
};

// The rules of the system this build runs on.
PathRules system_path_rules();

bool is_absolute_command(const PathRules& rules, std::string_view path);
bool is_bare_command(const PathRules& rules, std::string_view command);
char path_list_separator(const PathRules& rules);

// The command rule: a bare name or an absolute path, and no PowerShell script.
ProcessStatus validate_extension_process_command(const PathRules& rules, std::string_view command);

// PATH split by the system's list rules (";" with double-quoted sections on
// Windows, ":" otherwise); empty entries are dropped.
std::vector<std::string> split_path_list(const PathRules& rules, std::string_view list);

// The PATHEXT candidates a bare name is tried with, in order, as typed.
std::vector<std::string> path_extension_candidates(std::string_view name,
                                                   const std::string* path_ext);

using ChildEnvironment = std::map<std::string, std::string>;

// The first entry, in key order, whose name equals `name` ignoring ASCII case.
const std::string* find_environment_entry(const ChildEnvironment& environment,
                                          std::string_view name);
// The overlay laid over the environment, one case-blind replacement per entry.
void apply_environment_overlay(ChildEnvironment& environment,
                               const std::map<std::string, std::string>& overlay);

using FileTest = std::function<bool(const std::string& path)>;

// The program a valid command names, or command_not_found.
ProcessResult<std::string> resolve_program(const PathRules& rules, const std::string& command,
                                           const ChildEnvironment& environment,
                                           const FileTest& is_launchable);

}  // namespace velquist_lib::extension_processes
