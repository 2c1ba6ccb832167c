#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "src/core/result.h"

// Managed image files no live handle refers to are left over from an earlier
// run (never released, or an interrupted write). Once per start, before any
// window, they are deleted; only names the store itself gives are touched.
namespace velquist_lib {

struct ManagedImageCleanupCounts {
  std::uint64_t removed_files = 0;
  std::uint64_t skipped_entries = 0;
  std::uint64_t failed_files = 0;
  bool operator==(const ManagedImageCleanupCounts&) const = default;
};

struct ManagedImageCleanupError {
  std::string code;   // "CleanupFailed"
  std::string stage;  // "Gc"
  std::string diagnostic_id;
  std::string message;
  std::string cause;
};

// "image-" + 32 hex digits + ".png"/".jpg"/".bmp", or "staging-" + 32 hex digits + ".tmp".
bool is_managed_image_file_name(std::string_view name);

// Deletes the matching plain files of root that `referenced` does not name;
// links and folders are never followed or deleted. A root that does not
// exist yet holds nothing to clean.
core::Result<ManagedImageCleanupCounts, ManagedImageCleanupError> sweep_managed_image_folder(
    const std::filesystem::path& root, const std::set<std::filesystem::path>& referenced);

// The sweep with its one summary line (only when something was removed or
// failed) or its failure line. Never fails.
void cleanup_managed_images_at_startup(const std::filesystem::path& root,
                                       const std::set<std::filesystem::path>& referenced);

}  // namespace velquist_lib
