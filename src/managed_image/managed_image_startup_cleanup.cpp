#include "src/managed_image/managed_image_startup_cleanup.h"

#include <fmt/format.h>

#include "src/core/utf.h"
#include "src/platform/files.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::commands::managed_image {

namespace rl = runtime_logging;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t stem_hex_digits = 32;

bool all_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// prefix + 32 hex digits + "." + one of the extensions, exactly.
bool matches(std::string_view name, std::string_view prefix,
             std::initializer_list<std::string_view> extensions) {
  if (!name.starts_with(prefix)) return false;
  const std::string_view rest = name.substr(prefix.size());
  if (rest.size() <= stem_hex_digits || rest[stem_hex_digits] != '.') return false;
  if (!all_hex(rest.substr(0, stem_hex_digits))) return false;
  const std::string_view extension = rest.substr(stem_hex_digits + 1);
  for (const std::string_view allowed : extensions) {
    if (extension == allowed) return true;
  }
  return false;
}

// Component by component, as the listing joined it.
bool same_folder(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

bool is_managed_image_file_name(std::string_view name) {
  return matches(name, "image-", {"png", "jpg", "bmp"}) || matches(name, "staging-", {"tmp"});
}

core::Result<ManagedImageCleanupCounts, ManagedImageError> sweep_managed_image_root(
    const fs::path& root, const std::set<fs::path>& live) {
  ManagedImageCleanupCounts counts;
  auto exists = platform::path_status(root, platform::LinkMode::no_follow);
  if (!exists && platform::is_not_found_kind(exists.error())) return counts;
  auto listing = platform::list_folder(root);
  if (!listing || !exists->is_directory)
    return core::fail(new_managed_image_error(ManagedImageErrorCode::cleanup_failed,
                                              ManagedImageStage::gc,
                                              "managed image root cannot be scanned"));
  for (const platform::FolderEntry& entry : *listing) {
    const fs::path path = root / entry.name;
    const std::string name = entry.name.string();
    if (!core::is_valid_utf8(name) || !is_managed_image_file_name(name) ||
        !same_folder(path.parent_path(), root) || live.contains(path)) {
      ++counts.skipped_entries;
      continue;
    }
    auto status = platform::path_status(path, platform::LinkMode::no_follow);
    if (!status) {
      ++counts.failed_files;
    } else if (status->is_directory || status->is_link) {
      ++counts.skipped_entries;
    } else if (remove_managed_image_file(path, ManagedImageStage::gc)) {
      ++counts.removed_files;
    } else {
      ++counts.failed_files;
    }
  }
  return counts;
}

core::Result<ManagedImageCleanupCounts, ManagedImageError> collect_managed_image_garbage(
    const ManagedImageStore& store) {
  const fs::path root = TRY(store.ensure_root(ManagedImageStage::gc));
  std::set<fs::path> live;
  {
    auto registry = TRY(store.lock_registry(ManagedImageStage::gc));
    for (const auto& [id, asset] : registry->assets) live.insert(asset.content_path);
  }
  return sweep_managed_image_root(root, live);
}

// The start's own lines go under the program's target, not the store's.
constexpr std::string_view startup_cleanup_log_target = "velquist_lib";

void cleanup_managed_images_at_startup(const ManagedImageStore& store) {
  auto swept = collect_managed_image_garbage(store);
  if (!swept) {
    const ManagedImageError& error = swept.error();
    if (!rl::semantic_kind_enabled(rl::SemanticLogKind::degraded)) return;
    rl::log_semantic_event_for_target(
        rl::SemanticLogKind::degraded, startup_cleanup_log_target,
        fmt::format(
            "[managed-image] startup cleanup failed code={} stage={} diagnosticId={} cause={}",
            managed_image_error_code_log_name(error.code),
            managed_image_stage_log_name(error.stage), error.diagnostic_id, error.cause_summary));
    return;
  }
  if (swept->removed_files == 0 && swept->failed_files == 0) return;
  if (!rl::semantic_kind_enabled(rl::SemanticLogKind::lifecycle)) return;
  rl::log_semantic_event_for_target(
      rl::SemanticLogKind::lifecycle, startup_cleanup_log_target,
      fmt::format(
          "[managed-image] startup cleanup removedFiles={} skippedEntries={} failedFiles={}",
          swept->removed_files, swept->skipped_entries, swept->failed_files));
}

}  // namespace velquist_lib::commands::managed_image
