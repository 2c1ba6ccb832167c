#include "src/lib/managed_image_startup_cleanup.h"

#include <fmt/format.h>

#include "src/core/utf.h"
#include "src/core/uuid.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib {

namespace rl = runtime_logging;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t handle_hex_digits = 32;

bool all_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// prefix + 32 hex digits + "." + one of the extensions, exactly.
bool matches(std::string_view name, std::string_view prefix, std::initializer_list<std::string_view> extensions) {
  if (!name.starts_with(prefix)) return false;
  const std::string_view rest = name.substr(prefix.size());
  if (rest.size() <= handle_hex_digits || rest[handle_hex_digits] != '.') return false;
  if (!all_hex(rest.substr(0, handle_hex_digits))) return false;
  const std::string_view extension = rest.substr(handle_hex_digits + 1);
  for (const std::string_view allowed : extensions) {
    if (extension == allowed) return true;
  }
  return false;
}

}  // namespace

bool is_managed_image_file_name(std::string_view name) {
  return matches(name, "image-", {"png", "jpg", "bmp"}) || matches(name, "staging-", {"tmp"});
}

core::Result<ManagedImageCleanupCounts, ManagedImageCleanupError> sweep_managed_image_folder(
    const fs::path& root, const std::set<fs::path>& referenced) {
  ManagedImageCleanupCounts counts;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(root, error))) return counts;
  fs::directory_iterator listing(root, error);
  if (error) {
    return core::fail(ManagedImageCleanupError{"CleanupFailed", "Gc", core::new_uuid_v4_text(),
                                               "managed image root cannot be scanned",
                                               fmt::format("{}: {}", root.string(), error.message())});
  }
  for (; listing != fs::directory_iterator(); listing.increment(error)) {
    if (error) {
      ++counts.failed_files;
      break;
    }
    const fs::path& path = listing->path();
    const std::string name = path.filename().string();
    if (!core::is_valid_utf8(name) || !is_managed_image_file_name(name) || path.parent_path() != root ||
        referenced.contains(path)) {
      ++counts.skipped_entries;
      continue;
    }
    std::error_code status_error;
    const fs::file_status status = fs::symlink_status(path, status_error);
    if (status_error) {
      ++counts.failed_files;
    } else if (status.type() == fs::file_type::directory || status.type() == fs::file_type::symlink) {
      ++counts.skipped_entries;
    } else if (std::error_code removal; fs::remove(path, removal)) {
      ++counts.removed_files;
    } else {
      ++counts.failed_files;
    }
  }
  return counts;
}

void cleanup_managed_images_at_startup(const fs::path& root, const std::set<fs::path>& referenced) {
  auto swept = sweep_managed_image_folder(root, referenced);
  if (!swept) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[managed-image] startup cleanup failed code={} stage={} diagnosticId={} cause={}",
                    swept.error().code, swept.error().stage, swept.error().diagnostic_id, swept.error().cause);
    return;
  }
  if (swept->removed_files == 0 && swept->failed_files == 0) return;
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                  "[managed-image] startup cleanup removedFiles={} skippedEntries={} failedFiles={}",
                  swept->removed_files, swept->skipped_entries, swept->failed_files);
}

}  // namespace velquist_lib
