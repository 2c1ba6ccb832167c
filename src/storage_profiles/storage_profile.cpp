#include "src/storage_profiles/storage_profile.h"

#include <string>

namespace velquist_lib::storage_profiles {

std::string_view storage_profile_kind_text(StorageProfileKind kind) {
  for (const auto& [value, text] : storage_profile_kind_texts) {
    if (value == kind) return text;
  }
  return "primary";
}

std::filesystem::path primary_generation_markers_dir(const std::filesystem::path& product_root) {
  return product_root / storage_profiles_dir_name / primary_generations_dir_name;
}

std::filesystem::path compatibility_storage_profile_dir(const std::filesystem::path& product_root) {
  return product_root / storage_profiles_dir_name / compatibility_dir_name /
         ("generation-" + std::to_string(storage_generation));
}

StorageProfile select_storage_profile(const std::filesystem::path& product_root,
                                      std::optional<std::uint64_t> highest_generation) {
  if (highest_generation && *highest_generation > storage_generation) {
    return {compatibility_storage_profile_dir(product_root), storage_generation,
            StorageProfileKind::compatibility};
  }
  return {product_root, storage_generation, StorageProfileKind::primary};
}

}  // namespace velquist_lib::storage_profiles
