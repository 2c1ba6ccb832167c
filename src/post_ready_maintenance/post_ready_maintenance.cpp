#include "src/post_ready_maintenance/post_ready_maintenance.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "src/core/utf.h"
#include "src/platform/environment.h"
#include "src/platform/loaded_modules.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/startup_diagnostics/lifecycle_span.h"

namespace velquist_lib::post_ready_maintenance {

namespace fs = std::filesystem;
namespace rl = runtime_logging;

namespace {

constexpr std::string_view log_target = "velquist_lib";
constexpr std::array<std::string_view, 3> legacy_log_stems{"Vel Quist", "Vel Quist (Dev)",
                                                           "Velquist (Dev)"};
constexpr std::array<std::string_view, 8> vendor_path_fragments{
    "\\program files\\microsoft\\",
    "\\program files (x86)\\microsoft\\",
    "\\program files\\common files\\microsoft shared\\",
    "\\program files (x86)\\common files\\microsoft shared\\",
    "\\programdata\\microsoft\\",
    "\\program files\\windowsapps\\microsoft.",
    "\\appdata\\local\\microsoft\\",
    "\\appdata\\roaming\\microsoft\\",
};
constexpr std::size_t sample_size = 3;

void log(rl::SemanticLogKind kind, const std::string& text) {
  if (rl::semantic_kind_enabled(kind)) rl::log_semantic_event_for_target(kind, log_target, text);
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

// The operating system error's category, by the names the log uses.
std::string_view error_kind(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory) return "NotFound";
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return "PermissionDenied";
  if (error == std::errc::is_a_directory) return "IsADirectory";
  if (error == std::errc::not_a_directory) return "NotADirectory";
  if (error == std::errc::device_or_resource_busy) return "ResourceBusy";
  return "Other";
}

void count_failure(LegacyLogCleanup& result, std::string_view stage, const std::error_code& error) {
  ++result.failed_files;
  if (!result.first_error)
    result.first_error = fmt::format("stage={} errorKind={}", stage, error_kind(error));
}

// True when path lies under folder ("\" added unless it ends with one); an
// empty folder holds nothing.
bool under(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  std::string prefix(folder);
  if (prefix.back() != '\\') prefix.push_back('\\');
  return path.starts_with(prefix);
}

std::string file_name_of(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.remove_suffix(1);
  const auto cut = rest.find_last_of("\\/");
  const std::string_view name = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  return name.empty() ? std::string("unknown") : std::string(name);
}

}  // namespace

bool is_legacy_main_log_name(std::string_view name) {
  for (const std::string_view stem : legacy_log_stems) {
    if (name == fmt::format("{}.log", stem)) return true;
    if (name.starts_with(fmt::format("{}_", stem)) &&
        (name.ends_with(".log") || name.ends_with(".log.bak"))) {
      return true;
    }
  }
  return false;
}

LegacyLogCleanup clean_up_legacy_main_logs(const fs::path& logs_dir) {
  LegacyLogCleanup result;
  std::error_code error;
  fs::directory_iterator entries(logs_dir, error);
  if (error) {
    if (error != std::errc::no_such_file_or_directory) count_failure(result, "read_dir", error);
    return result;
  }
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) {
      count_failure(result, "read_entry", error);
      break;
    }
    const fs::directory_entry& entry = *entries;
    const std::string name = core::utf8_lossy(entry.path().filename().string());
    if (!is_legacy_main_log_name(name)) continue;
    std::error_code removed;
    if (entry.is_directory(removed)) {
      count_failure(result, "remove_file", std::make_error_code(std::errc::is_a_directory));
    } else if (fs::remove(entry.path(), removed); removed) {
      count_failure(result, "remove_file", removed);
    } else {
      ++result.removed_files;
    }
  }
  return result;
}

ModuleScan classify_loaded_modules(const std::vector<std::string>& module_paths,
                                   const ModuleScanInputs& inputs) {
  const std::string system_dir = ascii_lower(inputs.system_dir);
  const std::optional<std::string> program_dir =
      inputs.program_dir ? std::optional<std::string>(ascii_lower(*inputs.program_dir))
                         : std::nullopt;
  ModuleScan scan;
  for (const std::string& listed : module_paths) {
    ++scan.total;
    const std::string path = ascii_lower(listed);
    const bool vendor = std::any_of(
        vendor_path_fragments.begin(), vendor_path_fragments.end(),
        [&path](std::string_view fragment) { return path.find(fragment) != std::string::npos; });
    const bool inside =
        under(path, system_dir) || vendor || (program_dir && under(path, *program_dir));
    if (!inside) scan.outside.push_back(path);
  }
  return scan;
}

std::string outside_module_sample(const std::vector<std::string>& outside) {
  std::string sample;
  for (std::size_t i = 0; i < outside.size() && i < sample_size; ++i) {
    if (i > 0) sample += ",";
    sample += file_name_of(outside[i]);
  }
  return sample;
}

void run_post_ready_native_maintenance(const fs::path& logs_dir, bool upgrade_acceptance_active) {
  startup_diagnostics::StartupLifecycleSpan span("post-ready:native-maintenance");

  const LegacyLogCleanup cleanup = clean_up_legacy_main_logs(logs_dir);
  if (cleanup.removed_files > 0) {
    log(rl::SemanticLogKind::lifecycle,
        fmt::format("[logs] retired legacy main logs removedFiles={}", cleanup.removed_files));
  }
  if (cleanup.failed_files > 0) {
    log(rl::SemanticLogKind::degraded,
        fmt::format("[logs] legacy main log cleanup failedFiles={} firstError={}",
                    cleanup.failed_files, cleanup.first_error.value_or("unknown")));
  }
  span.stage("legacy-log-cleanup-finished");

  if (!upgrade_acceptance_active) {
    if (auto modules = platform::loaded_module_paths(); !modules) {
      log(rl::SemanticLogKind::degraded,
          "[modules] CreateToolhelp32Snapshot failed: " + modules.error());
    } else {
      ModuleScanInputs inputs;
      inputs.system_dir = platform::environment_variable("WINDIR").value_or("C:\\Windows");
      if (auto program = platform::current_executable_path())
        inputs.program_dir = program->parent_path().string();
      const ModuleScan scan = classify_loaded_modules(*modules, inputs);
      if (scan.outside.empty()) {
        log(rl::SemanticLogKind::step,
            fmt::format("[modules] event=scan-completed total={} outsideSystemMsPath=0",
                        scan.total));
      } else {
        const std::size_t sampled = std::min(scan.outside.size(), sample_size);
        // Libraries from outside the system's folders are usual (drivers'
        // and tools' hooks): a developer's diagnosis, nothing to act on.
        log(rl::SemanticLogKind::step,
            fmt::format("[modules] event=third-party-detected total={} outsideSystemMsPath={} "
                        "sample={} omitted={} "
                        "detailLevel=debug",
                        scan.total, scan.outside.size(), outside_module_sample(scan.outside),
                        scan.outside.size() - sampled));
        if (rl::semantic_kind_enabled(rl::SemanticLogKind::step)) {
          for (const std::string& path : scan.outside) {
            log(rl::SemanticLogKind::step, "[modules] outsideSystemMsPath=" + path);
          }
        }
      }
    }
  }
  span.stage("third-party-module-scan-finished");
}

}  // namespace velquist_lib::post_ready_maintenance
