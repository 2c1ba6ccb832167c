#include "src/extension_processes/environment_baseline.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "src/core/utf.h"
#include "src/extension_processes/command_paths.h"
#include "src/extension_processes/process_log.h"
#include "src/platform/environment.h"

namespace velquist_lib::extension_processes {

namespace {

constexpr std::uint32_t reg_sz = 1;
constexpr std::uint32_t reg_expand_sz = 2;
constexpr std::uint32_t reg_multi_sz = 7;

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<std::string> value_text(const platform::EnvironmentSourceValue& value) {
  if (value.type != reg_sz && value.type != reg_expand_sz && value.type != reg_multi_sz)
    return std::nullopt;
  std::u16string units;
  for (std::size_t at = 0; at + 1 < value.data.size(); at += 2)
    units.push_back(static_cast<char16_t>(value.data[at] | (value.data[at + 1] << 8)));
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (value.type == reg_multi_sz) {
    for (char16_t& unit : units) {
      if (unit == u'\0') unit = u'\n';
    }
  }
  return core::utf16_to_utf8_lossy(units);
}

void read_into(std::map<std::string, std::string>& registry_map,
               const std::vector<platform::EnvironmentSourceValue>& values) {
  for (const auto& value : values) {
    if (auto text = value_text(value)) registry_map[upper_ascii(value.name)] = std::move(*text);
  }
}

std::optional<std::string> found(const std::map<std::string, std::string>& map,
                                 const std::string& name) {
  auto at = map.find(name);
  if (at == map.end()) return std::nullopt;
  return at->second;
}

bool expansion_pass(const std::string& value,
                    const std::map<std::string, std::string>& registry_map, std::string& out) {
  bool changed = false;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = value.find('%', at);
    if (open == std::string::npos) {
      out.append(value, at);
      return changed;
    }
    out.append(value, at, open - at);
    const std::size_t close = value.find('%', open + 1);
    if (close == std::string::npos) {
      out.append(value, open);
      return changed;
    }
    const std::string reference = value.substr(open + 1, close - open - 1);
    auto entry = reference.empty() ? registry_map.end() : registry_map.find(upper_ascii(reference));
    if (entry != registry_map.end()) {
      out += entry->second;
      changed = true;
    } else {
      out.append(value, open, close - open + 1);
    }
    at = close + 1;
  }
}

enum class SystemRootStatus { present, repaired, unavailable, invalid };

}  // namespace

bool is_excluded_environment_name(const std::string& upper_name) {
  if (upper_name.empty() || upper_name.find('\0') != std::string::npos ||
      upper_name.find('=') != std::string::npos)
    return true;
  static constexpr std::array<std::string_view, 7> equal_to = {
      "_", "PWD", "OLDPWD", "PS1", "SHLVL", "PROMPT", "PROMPT_COMMAND"};
  for (auto name : equal_to) {
    if (upper_name == name) return true;
  }
  static constexpr std::array<std::string_view, 4> prefixes = {"VELQUIST_", "VITE_", "SENTRY_",
                                                               "WEBVIEW2_"};
  for (auto prefix : prefixes) {
    if (upper_name.starts_with(prefix)) return true;
  }
  return false;
}

std::string expand_environment_value(const std::string& value,
                                     const std::map<std::string, std::string>& registry_map) {
  std::string current = value;
  for (int pass = 0; pass < max_expansion_passes; ++pass) {
    std::string next;
    const bool changed = expansion_pass(current, registry_map, next);
    current = std::move(next);
    if (!changed) break;
  }
  return current;
}

EnvironmentBaseline build_environment_baseline(const EnvironmentSources& sources) {
  std::map<std::string, std::string> registry_map;
  read_into(registry_map, sources.machine);
  const auto machine_path = found(registry_map, "PATH");
  std::map<std::string, std::string> user_only;
  read_into(user_only, sources.user);
  read_into(registry_map, sources.user);
  const auto user_path = found(user_only, "PATH");
  if (machine_path && user_path)
    registry_map["PATH"] = *machine_path + path_list_separator(sources.rules) + *user_path;
  read_into(registry_map, sources.volatile_values);

  SystemRootStatus root_status = SystemRootStatus::present;
  if (!registry_map.contains("SYSTEMROOT")) {
    if (!sources.own_system_root) {
      root_status = SystemRootStatus::unavailable;
    } else if (!is_absolute_command(sources.rules, *sources.own_system_root) ||
               !sources.has_system32 || !sources.has_system32(*sources.own_system_root)) {
      root_status = SystemRootStatus::invalid;
    } else {
      registry_map["SYSTEMROOT"] = *sources.own_system_root;
      root_status = SystemRootStatus::repaired;
    }
  }

  EnvironmentBaseline baseline;
  for (const auto& [name, value] : registry_map) {
    if (is_excluded_environment_name(name)) continue;
    baseline[name] = expand_environment_value(value, registry_map);
  }
  if (root_status == SystemRootStatus::unavailable) {
    log_process_degraded(
        "event=environment_baseline state=degraded reason=system-root-unavailable "
        "recovery=repair-parent-system-root");
  } else if (root_status == SystemRootStatus::invalid) {
    log_process_degraded(
        "event=environment_baseline state=degraded reason=system-root-invalid "
        "recovery=repair-parent-system-root");
  }
  if (!baseline.contains("PATH")) {
    log_process_degraded(
        "event=environment_baseline state=degraded reason=user-path-unavailable "
        "recovery=use-absolute-command-and-env-overlay");
  }
  return baseline;
}

EnvironmentSources read_environment_sources() {
  EnvironmentSources sources;
  sources.rules = system_path_rules();
  sources.machine = platform::read_environment_source(platform::EnvironmentSource::machine);
  sources.user = platform::read_environment_source(platform::EnvironmentSource::user);
  sources.volatile_values =
      platform::read_environment_source(platform::EnvironmentSource::volatile_);
  sources.own_system_root = platform::environment_variable("SystemRoot");
  sources.has_system32 = [](const std::string& root) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(root) / "System32", ec);
  };
  return sources;
}

}  // namespace velquist_lib::extension_processes
