#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/extension_processes/command_paths.h"
#include "src/platform/child_process.h"

// The clean environment every extension process starts from: the machine's
// and the user's environment values, merged (machine PATH, then user PATH),
// %NAME% references expanded against them, and the program's own and shell
// variables left out. Built once per run.
namespace velquist_lib::extension_processes {

// Names in ASCII upper case, ordered by their bytes.
using EnvironmentBaseline = std::map<std::string, std::string>;

inline constexpr int max_expansion_passes = 8;

struct EnvironmentSources {
  PathRules rules;
  std::vector<platform::EnvironmentSourceValue> machine;
  std::vector<platform::EnvironmentSourceValue> user;
  std::vector<platform::EnvironmentSourceValue> volatile_values;
  // This program's own SystemRoot, for the repair when the sources lack one.
  std::optional<std::string> own_system_root;
  // True when "<root>\System32" (or "/System32") leads to a directory.
  std::function<bool(const std::string& root)> has_system32;
};

// The sources of this machine and this process.
EnvironmentSources read_environment_sources();

// Builds the baseline; logs a missing or invalid SystemRoot and a missing PATH.
EnvironmentBaseline build_environment_baseline(const EnvironmentSources& sources);

// One value of the registry map expanded as the baseline does (exposed for tests).
std::string expand_environment_value(const std::string& value,
                                     const std::map<std::string, std::string>& registry_map);

// True for a name the baseline leaves out (already upper-cased).
bool is_excluded_environment_name(const std::string& upper_name);

}  // namespace velquist_lib::extension_processes
