#include "src/extension_files/partial_download_metadata.h"

#include <span>

#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/extension_files/data_path_placement.h"
#include "src/platform/files.h"
#include "src/platform/new_file.h"

namespace velquist_lib::commands::extension {

namespace {

struct MetadataRecord {
  std::uint8_t version = 0;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
};

// Read from the text itself, so a key given twice is a format error.
core::Result<MetadataRecord, core::JsonError> decode_json(const core::Json& json,
                                                          core::JsonTag<MetadataRecord>) {
  MetadataRecord read;
  TRY(core::decode_json_record(
      json, {.name = "PartialDownloadMetadata"},
      {{"version", read.version}, {"etag", read.etag}, {"lastModified", read.last_modified}}));
  return read;
}

}  // namespace

std::string serialize_partial_download_metadata(const PartialDownloadMetadata& metadata) {
  core::Json json = core::Json::object();
  json["version"] = metadata.version;
  json["etag"] = metadata.etag ? core::Json(*metadata.etag) : core::Json(nullptr);
  json["lastModified"] =
      metadata.last_modified ? core::Json(*metadata.last_modified) : core::Json(nullptr);
  return core::write_json(json);
}

std::filesystem::path suffixed_sibling_path(const std::filesystem::path& path,
                                            std::string_view suffix) {
  std::string name = path.filename().string();
  if (name.empty()) name = "download";
  return path.parent_path() / (name + "." + std::string(suffix));
}

std::filesystem::path part_file_path(const std::filesystem::path& target) {
  return suffixed_sibling_path(target, "part");
}

std::filesystem::path partial_metadata_path(const std::filesystem::path& part_file) {
  return suffixed_sibling_path(part_file, "resume.json");
}

std::filesystem::path partial_metadata_temp_path(const std::filesystem::path& part_file) {
  return suffixed_sibling_path(partial_metadata_path(part_file), "tmp");
}

core::Result<std::optional<PartialDownloadMetadata>> read_partial_download_metadata(
    const std::filesystem::path& part_file) {
  const auto path = partial_metadata_path(part_file);
  if (!platform::path_status(path, platform::LinkMode::follow))
    return std::optional<PartialDownloadMetadata>();
  auto bytes = platform::read_file(path);
  if (!bytes)
    return core::fail("Failed to read partial download metadata: " + bytes.error().text());
  auto read = core::decode_json_text<MetadataRecord>(*bytes);
  if (!read || read->version != 1) {
    remove_partial_download_metadata(part_file);
    return std::optional<PartialDownloadMetadata>();
  }
  return std::optional(
      PartialDownloadMetadata{1, std::move(read->etag), std::move(read->last_modified)});
}

core::Result<std::optional<PartialDownloadMetadata>> write_partial_download_metadata(
    const std::filesystem::path& part_file, std::optional<std::string> etag,
    std::optional<std::string> last_modified) {
  if (!etag && !last_modified) {
    remove_partial_download_metadata(part_file);
    return std::optional<PartialDownloadMetadata>();
  }
  PartialDownloadMetadata metadata{1, std::move(etag), std::move(last_modified)};
  const std::string text = serialize_partial_download_metadata(metadata);
  const auto temp = partial_metadata_temp_path(part_file);
  // A left-over temporary file from an earlier failure is replaced.
  (void)platform::remove_file(temp);
  auto file = platform::open_new_file(temp);
  if (!file)
    return core::fail("Failed to create partial download metadata: " + file.error().text());
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto written = file->write_all(std::span(data, text.size())); !written)
    return core::fail("Failed to write partial download metadata: " + written.error().text());
  if (auto flushed = file->flush_to_disk(); !flushed)
    return core::fail("Failed to sync partial download metadata: " + flushed.error().text());
  (void)file->close();
  if (auto published = publish_data_file(temp, partial_metadata_path(part_file), true); !published)
    return core::fail("Failed to publish partial download metadata: " + published.error());
  return std::optional(std::move(metadata));
}

void remove_partial_download_metadata(const std::filesystem::path& part_file) {
  (void)platform::remove_file(partial_metadata_path(part_file));
  (void)platform::remove_file(partial_metadata_temp_path(part_file));
}

}  // namespace velquist_lib::commands::extension
