#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/core/result.h"
#include "src/storage_profiles/storage_profile_file.h"

// The primary generation markers: one file "generation-<n>.json" per storage
// generation that has used the product root as its primary profile.
namespace velquist_lib::storage_profiles {

struct PrimaryGenerationMarker {
  std::uint8_t schema_version = 1;
  std::uint64_t generation = 0;
};

core::Result<PrimaryGenerationMarker, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<PrimaryGenerationMarker>);
// {"schemaVersion", "generation"} in this order.
core::Json to_json(const PrimaryGenerationMarker& marker);

// Reads and parses one marker file: "read primary generation marker {path}:
// {error}" or "parse primary generation marker {path}: {parser message}".
core::Result<PrimaryGenerationMarker> read_primary_generation_marker(
    const std::filesystem::path& path);

// The highest generation marked in the directory, or nothing when it holds no
// marker. Temporary files of atomic writes are skipped; any other entry that
// is not a well-named valid marker file is an error.
core::Result<std::optional<std::uint64_t>> read_primary_generation_markers(
    const std::filesystem::path& dir);

// Makes sure "generation-3.json" holds this build's marker. An existing file
// with other content is "primary generation marker conflicts with generation
// 3: {path}".
core::Status write_primary_generation_marker(const std::filesystem::path& dir,
                                             const StorageProfileWriteFault& fault = {});

// The generation named by "generation-<n>.json": decimal, an optional leading
// "+", no overflow, not 0.
std::optional<std::uint64_t> marker_file_generation(std::string_view name);

}  // namespace velquist_lib::storage_profiles
