#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/core/result.h"
#include "src/storage_profiles/storage_profile_file.h"

// This build's compatibility profile: its own storage root under the product
// root, used when a newer build has claimed the primary root.
namespace velquist_lib::storage_profiles {

struct CompatibilityProfileMetadata {
  std::uint8_t schema_version = 1;
  std::string kind = "compatibility";
  std::uint64_t generation = 3;
};

core::Result<CompatibilityProfileMetadata, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<CompatibilityProfileMetadata>);
// {"schemaVersion", "kind", "generation"} in this order.
core::Json to_json(const CompatibilityProfileMetadata& metadata);

// Whether the profile folder is initialised: false when it does not exist or
// holds nothing but temporary files; true when its "storage-profile.json" is
// valid; an error for invalid metadata or data without metadata.
core::Result<bool> inspect_compatibility_storage_profile(const std::filesystem::path& folder);

// Creates the folder and, unless it is initialised already, writes its metadata.
core::Status write_compatibility_storage_profile_metadata(
    const std::filesystem::path& folder, const StorageProfileWriteFault& fault = {});

}  // namespace velquist_lib::storage_profiles
