#include "src/storage_profiles/compatibility_profile.h"

#include "src/platform/files.h"
#include "src/storage_profiles/storage_profile.h"

namespace velquist_lib::storage_profiles {

namespace {

constexpr std::string_view metadata_description = "compatibility storage profile metadata";

core::Result<CompatibilityProfileMetadata> read_metadata(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    return core::fail("read " + std::string(metadata_description) + " " +
                      platform::path_text(path) + ": " + bytes.error().text());
  }
  auto metadata = core::decode_json_text<CompatibilityProfileMetadata>(*bytes);
  if (!metadata) {
    return core::fail("parse " + std::string(metadata_description) + " " +
                      platform::path_text(path) + ": " + metadata.error().text());
  }
  return *metadata;
}

enum class Inspection { uninitialised, initialised, metadata_appeared };

core::Result<Inspection> inspect_once(const std::filesystem::path& folder) {
  if (auto metadata = platform::file_metadata(folder); !metadata) {
    if (platform::is_not_found(metadata.error())) return Inspection::uninitialised;
    return core::fail("inspect compatibility storage profile " + platform::path_text(folder) +
                      ": " + metadata.error().text());
  }
  const std::filesystem::path metadata_path = folder / compatibility_metadata_file_name;
  if (storage_profile_file_exists(metadata_path)) {
    const CompatibilityProfileMetadata metadata = TRY(read_metadata(metadata_path));
    if (metadata.schema_version == 1 && metadata.kind == "compatibility" &&
        metadata.generation == storage_generation) {
      return Inspection::initialised;
    }
    return core::fail("compatibility storage profile metadata is invalid: " +
                      platform::path_text(metadata_path));
  }
  auto entries = platform::list_folder(folder);
  if (!entries) {
    return core::fail("read compatibility storage profile " + platform::path_text(folder) + ": " +
                      entries.error().text());
  }
  for (const platform::FolderEntry& entry : *entries) {
    const auto name = utf8_entry_name(entry.name);
    if (!name) {
      return core::fail("compatibility storage profile entry name is not UTF-8: " +
                        platform::path_text(folder / entry.name));
    }
    if (is_storage_profile_temp_name(*name)) continue;
    // Another process may have finished its metadata write since the first look.
    if (storage_profile_file_exists(metadata_path)) return Inspection::metadata_appeared;
    return core::fail("compatibility storage profile has data without metadata: " +
                      platform::path_text(folder));
  }
  return Inspection::uninitialised;
}

}  // namespace

core::Result<CompatibilityProfileMetadata, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<CompatibilityProfileMetadata>) {
  CompatibilityProfileMetadata metadata;
  TRY(core::decode_json_record(json, {.name = "CompatibilityProfileMetadata"},
                               {{"schemaVersion", metadata.schema_version},
                                {"kind", metadata.kind},
                                {"generation", metadata.generation}}));
  return metadata;
}

core::Json to_json(const CompatibilityProfileMetadata& metadata) {
  core::Json out = core::Json::object();
  out["schemaVersion"] = metadata.schema_version;
  out["kind"] = metadata.kind;
  out["generation"] = metadata.generation;
  return out;
}

core::Result<bool> inspect_compatibility_storage_profile(const std::filesystem::path& folder) {
  for (;;) {
    const Inspection inspection = TRY(inspect_once(folder));
    if (inspection == Inspection::metadata_appeared) continue;
    return inspection == Inspection::initialised;
  }
}

core::Status write_compatibility_storage_profile_metadata(const std::filesystem::path& folder,
                                                          const StorageProfileWriteFault& fault) {
  if (auto created = platform::create_folder_all(folder); !created) {
    return core::fail("create compatibility storage profile " + platform::path_text(folder) + ": " +
                      created.error().text());
  }
  if (TRY(inspect_compatibility_storage_profile(folder))) return {};
  return write_storage_profile_file(folder / compatibility_metadata_file_name,
                                    to_json(CompatibilityProfileMetadata{}), metadata_description,
                                    fault);
}

}  // namespace velquist_lib::storage_profiles
