#include "src/storage_profiles/generation_markers.h"

#include <string>

#include "src/platform/files.h"
#include "src/storage_profiles/storage_profile.h"

namespace velquist_lib::storage_profiles {

namespace {

constexpr std::string_view marker_description = "primary generation marker";
constexpr std::string_view marker_prefix = "generation-";
constexpr std::string_view marker_suffix = ".json";

std::string marker_file_name(std::uint64_t generation) {
  return std::string(marker_prefix) + std::to_string(generation) + std::string(marker_suffix);
}

}  // namespace

core::Result<PrimaryGenerationMarker, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<PrimaryGenerationMarker>) {
  PrimaryGenerationMarker marker;
  TRY(core::decode_json_record(
      json, {.name = "PrimaryGenerationMarker"},
      {{"schemaVersion", marker.schema_version}, {"generation", marker.generation}}));
  return marker;
}

core::Json to_json(const PrimaryGenerationMarker& marker) {
  core::Json out = core::Json::object();
  out["schemaVersion"] = marker.schema_version;
  out["generation"] = marker.generation;
  return out;
}

std::optional<std::uint64_t> marker_file_generation(std::string_view name) {
  if (name.size() < marker_prefix.size() + marker_suffix.size()) return std::nullopt;
  if (!name.starts_with(marker_prefix) || !name.ends_with(marker_suffix)) return std::nullopt;
  std::string_view digits =
      name.substr(marker_prefix.size(), name.size() - marker_prefix.size() - marker_suffix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0) return std::nullopt;
  return value;
}

core::Result<PrimaryGenerationMarker> read_primary_generation_marker(
    const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    return core::fail("read " + std::string(marker_description) + " " + platform::path_text(path) +
                      ": " + bytes.error().text());
  }
  auto marker = core::decode_json_text<PrimaryGenerationMarker>(*bytes);
  if (!marker) {
    return core::fail("parse " + std::string(marker_description) + " " + platform::path_text(path) +
                      ": " + marker.error().text());
  }
  return *marker;
}

core::Result<std::optional<std::uint64_t>> read_primary_generation_markers(
    const std::filesystem::path& dir) {
  auto entries = platform::list_folder(dir);
  if (!entries) {
    return core::fail("read primary generation marker directory " + platform::path_text(dir) +
                      ": " + entries.error().text());
  }
  std::optional<std::uint64_t> highest;
  for (const platform::FolderEntry& entry : *entries) {
    const std::filesystem::path path = dir / entry.name;
    const auto name = utf8_entry_name(entry.name);
    if (!name)
      return core::fail("primary generation marker name is not UTF-8: " +
                        platform::path_text(path));
    if (is_storage_profile_temp_name(*name)) continue;
    if (entry.is_directory || entry.is_symlink) {
      return core::fail("primary generation marker entry is not a file: " +
                        platform::path_text(path));
    }
    const auto generation = marker_file_generation(*name);
    if (!generation) return core::fail("invalid primary generation marker file name: " + *name);
    const PrimaryGenerationMarker marker = TRY(read_primary_generation_marker(path));
    if (marker.schema_version != 1 || marker.generation == 0 || marker.generation != *generation) {
      return core::fail("primary generation marker is invalid: " + platform::path_text(path));
    }
    if (!highest || *generation > *highest) highest = *generation;
  }
  return highest;
}

core::Status write_primary_generation_marker(const std::filesystem::path& dir,
                                             const StorageProfileWriteFault& fault) {
  const std::filesystem::path target = dir / marker_file_name(storage_generation);
  if (storage_profile_file_exists(target)) {
    const PrimaryGenerationMarker existing = TRY(read_primary_generation_marker(target));
    if (existing.schema_version == 1 && existing.generation == storage_generation) return {};
    return core::fail("primary generation marker conflicts with generation " +
                      std::to_string(storage_generation) + ": " + platform::path_text(target));
  }
  return write_storage_profile_file(target, to_json(PrimaryGenerationMarker{1, storage_generation}),
                                    marker_description, fault);
}

}  // namespace velquist_lib::storage_profiles
