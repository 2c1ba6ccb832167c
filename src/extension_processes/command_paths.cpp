#include "src/extension_processes/command_paths.h"

#include <array>

#include "src/platform/child_process.h"

namespace velquist_lib::extension_processes {

namespace {

bool is_separator(const PathRules& rules, char c) {
  return c == '/' || (rules.windows && c == '\\');
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equals_ignoring_case(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t at = 0; at < left.size(); ++at) {
    if (ascii_upper(left[at]) != ascii_upper(right[at])) return false;
  }
  return true;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool is_drive_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The dot that starts the extension: the last one, unless it is the first character.
std::size_t extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot;
}

constexpr std::array<std::string_view, 4> executable_extensions = {".COM", ".EXE", ".BAT", ".CMD"};

bool is_executable_extension(std::string_view dotted) {
  const std::string up = upper(dotted);
  for (auto known : executable_extensions) {
    if (up == known) return true;
  }
  return false;
}

std::string join(const PathRules& rules, const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (is_separator(rules, directory.back())) return directory + name;
  return directory + (rules.windows ? '\\' : '/') + name;
}

}  // namespace

PathRules system_path_rules() {
  return PathRules{platform::uses_windows_paths()};
}

bool is_absolute_command(const PathRules& rules, std::string_view path) {
  if (!rules.windows) return !path.empty() && path.front() == '/';
  if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == ':' &&
      is_separator(rules, path[2]))
    return true;
  if (path.size() >= 4 && is_separator(rules, path[0]) && is_separator(rules, path[1])) {
    if ((path[2] == '?' || path[2] == '.') && is_separator(rules, path[3])) return true;
    // \\server\share: a server and a share, each non-empty.
    std::size_t at = 2;
    const std::size_t server_end = path.find_first_of("\\/", at);
    if (server_end == std::string_view::npos || server_end == at) return false;
    const std::size_t share_start = server_end + 1;
    if (share_start >= path.size() || is_separator(rules, path[share_start])) return false;
    return true;
  }
  return false;
}

bool is_bare_command(const PathRules& rules, std::string_view command) {
  if (command.empty() || command == "." || command == "..") return false;
  for (char c : command) {
    if (is_separator(rules, c)) return false;
  }
  if (rules.windows && command.size() >= 2 && is_drive_letter(command[0]) && command[1] == ':')
    return false;
  return true;
}

char path_list_separator(const PathRules& rules) {
  return rules.windows ? ';' : ':';
}

ProcessStatus validate_extension_process_command(const PathRules& rules, std::string_view command) {
  if (!is_bare_command(rules, command) && !is_absolute_command(rules, command)) {
    return process_failure(ExtensionProcessErrorKind::invalid_options,
                           "command must be a bare executable name or an absolute path");
  }
  std::size_t last = command.size();
  while (last > 0 && !is_separator(rules, command[last - 1])) --last;
  const std::string_view name = command.substr(last);
  const std::size_t dot = extension_dot(name);
  if (dot != std::string_view::npos && name.size() - dot - 1 == 3 &&
      equals_ignoring_case(name.substr(dot + 1), "ps1")) {
    return process_failure(
        ExtensionProcessErrorKind::invalid_options,
        "PowerShell scripts require an explicitly selected PowerShell executable");
  }
  return {};
}

std::vector<std::string> split_path_list(const PathRules& rules, std::string_view list) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  const char separator = path_list_separator(rules);
  for (char c : list) {
    if (rules.windows && c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      if (!current.empty()) entries.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) entries.push_back(std::move(current));
  return entries;
}

std::vector<std::string> path_extension_candidates(std::string_view name,
                                                   const std::string* path_ext) {
  const std::size_t dot = extension_dot(name);
  if (dot != std::string_view::npos) {
    if (is_executable_extension(name.substr(dot))) return {std::string(name.substr(dot + 1))};
    return {};
  }
  const std::string list = path_ext ? *path_ext : ".COM;.EXE;.BAT;.CMD";
  std::vector<std::string> candidates;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = list.find(';', at);
    const std::string piece =
        list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!piece.empty() && is_executable_extension(piece)) candidates.push_back(piece);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return candidates;
}

const std::string* find_environment_entry(const ChildEnvironment& environment,
                                          std::string_view name) {
  for (const auto& [key, value] : environment) {
    if (equals_ignoring_case(key, name)) return &value;
  }
  return nullptr;
}

void apply_environment_overlay(ChildEnvironment& environment,
                               const std::map<std::string, std::string>& overlay) {
  for (const auto& [name, value] : overlay) {
    for (auto entry = environment.begin(); entry != environment.end(); ++entry) {
      if (equals_ignoring_case(entry->first, name)) {
        environment.erase(entry);
        break;
      }
    }
    environment[name] = value;
  }
}

ProcessResult<std::string> resolve_program(const PathRules& rules, const std::string& command,
                                           const ChildEnvironment& environment,
                                           const FileTest& is_launchable) {
  if (is_absolute_command(rules, command)) {
    if (!is_launchable(command)) {
      return process_failure(ExtensionProcessErrorKind::command_not_found,
                             "absolute command path was not found or is not executable");
    }
    return command;
  }
  const std::string* path = find_environment_entry(environment, "PATH");
  const auto directories = split_path_list(rules, path ? *path : std::string());
  std::vector<std::string> names;
  if (rules.windows) {
    const auto candidates =
        path_extension_candidates(command, find_environment_entry(environment, "PATHEXT"));
    const std::size_t dot = extension_dot(command);
    const std::string stem = dot == std::string::npos ? command : command.substr(0, dot);
    for (const auto& candidate : candidates) {
      std::size_t skip = 0;
      while (skip < candidate.size() && candidate[skip] == '.') ++skip;
      names.push_back(stem + "." + candidate.substr(skip));
    }
  } else {
    names.push_back(command);
  }
  for (const auto& directory : directories) {
    for (const auto& name : names) {
      std::string candidate = join(rules, directory, name);
      if (is_launchable(candidate)) return candidate;
    }
  }
  return process_failure(ExtensionProcessErrorKind::command_not_found,
                         "bare command was not found in the sanitized user PATH");
}

}  // namespace velquist_lib::extension_processes
