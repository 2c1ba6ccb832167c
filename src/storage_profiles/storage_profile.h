#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

// Which storage root this build uses under the product root: the root itself
// (primary) or a compatibility profile of its own when a newer build has
// marked the root with a higher storage generation.
namespace velquist_lib::storage_profiles {

// This build's storage generation.
inline constexpr std::uint64_t storage_generation = 3;

inline constexpr std::string_view storage_profiles_dir_name = ".storage-profiles";
inline constexpr std::string_view primary_generations_dir_name = "primary-generations";
inline constexpr std::string_view compatibility_dir_name = "compatibility";
inline constexpr std::string_view compatibility_metadata_file_name = "storage-profile.json";

enum class StorageProfileKind { primary, compatibility };

inline constexpr std::array<std::pair<StorageProfileKind, std::string_view>, 2>
    storage_profile_kind_texts{{
        {StorageProfileKind::primary, "primary"},
        {StorageProfileKind::compatibility, "compatibility"},
    }};

std::string_view storage_profile_kind_text(StorageProfileKind kind);

struct StorageProfile {
  std::filesystem::path path;  // the folder that serves as the storage root
  std::uint64_t generation = storage_generation;
  StorageProfileKind kind = StorageProfileKind::primary;

  bool compatibility() const { return kind == StorageProfileKind::compatibility; }
};

// root\.storage-profiles\primary-generations
std::filesystem::path primary_generation_markers_dir(const std::filesystem::path& product_root);

// root\.storage-profiles\compatibility\generation-3
std::filesystem::path compatibility_storage_profile_dir(const std::filesystem::path& product_root);

// The compatibility profile when a marker names a generation above 3, else
// the root itself.
StorageProfile select_storage_profile(const std::filesystem::path& product_root,
                                      std::optional<std::uint64_t> highest_generation);

}  // namespace velquist_lib::storage_profiles
