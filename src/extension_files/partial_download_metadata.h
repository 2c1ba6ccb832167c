#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"

// The validators a resumable data-file download keeps beside its part file
// (`<target>.part.resume.json`), so a later attempt appends only to bytes of
// the same content. Blocking file work in the download's own task; no lock.
namespace velquist_lib::commands::extension {

struct PartialDownloadMetadata {
  std::uint8_t version = 1;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  bool operator==(const PartialDownloadMetadata&) const = default;
};

// {"version":1,"etag":…,"lastModified":…}, compact, an absent validator null.
std::string serialize_partial_download_metadata(const PartialDownloadMetadata& metadata);

// `<path>.<suffix>` in the path's folder ("download" for a path without a name).
std::filesystem::path suffixed_sibling_path(const std::filesystem::path& path,
                                            std::string_view suffix);
// `<target>.part`, `<part>.resume.json`, `<part>.resume.json.tmp`.
std::filesystem::path part_file_path(const std::filesystem::path& target);
std::filesystem::path partial_metadata_path(const std::filesystem::path& part_file);
std::filesystem::path partial_metadata_temp_path(const std::filesystem::path& part_file);

// The record, or none when there is no file; a file that is not a version 1
// record (not JSON, a key twice, another version) is deleted and counts as
// none. "Failed to read partial download metadata: {e}".
core::Result<std::optional<PartialDownloadMetadata>> read_partial_download_metadata(
    const std::filesystem::path& part_file);

// Replaces the file through its temporary sibling, flushed before it is put
// in place; with neither validator the files are removed and nothing is
// written. "Failed to create / write / sync / publish partial download
// metadata: {e}"; the earlier file stays on any failure.
core::Result<std::optional<PartialDownloadMetadata>> write_partial_download_metadata(
    const std::filesystem::path& part_file, std::optional<std::string> etag,
    std::optional<std::string> last_modified);

// Both files gone; failures (a missing file too) ignored.
void remove_partial_download_metadata(const std::filesystem::path& part_file);

}  // namespace velquist_lib::commands::extension
