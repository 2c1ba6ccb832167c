/*
 * Picks one entry out of a zip and puts it in the target's place, in steps that each depend on the
 * one before: open the archive, choose an entry, check the free space, write a staging file, swap
 * it in. The accepted extensions are settled before the entries are walked, and the first match
 * ends the walk. Failures come back as acquisition errors that carry the stage and whether a retry
 * makes sense. An existing target is left alone until the staging file is complete.
 */
#include "src/extension_data_download/data_archive_extraction.h"

#include <cerrno>
#include <fstream>
#include <limits>
#include <system_error>

#include "src/core/ascii.h"
#include "src/core/utf.h"
#include "src/extension_data_download/data_archive_source.h"
#include "src/extension_data_download/data_file_result.h"
#include "src/extension_data_download/data_file_space.h"
#include "src/extension_files/partial_download_metadata.h"
#include "src/zip_archive/zip_archive.h"

namespace velquist_lib::commands::extension_data_download {

namespace {

namespace fs = std::filesystem;
namespace zip = zip_archive;

// Strips spaces and the control characters from tab to carriage return, whatever the locale.
std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

// The text " .CSV, tar.gz,,a/b" gives "csv" and "tar.gz": the empty piece and the one with a slash
// are dropped. An empty result means neither the text nor the target names an extension, and the
// extraction then takes any file.
std::vector<std::string> parse_accepted_extensions(const std::optional<std::string>& accept,
                                                   const fs::path& target) {
  std::vector<std::string> out;
  std::string_view rest = accept ? std::string_view(*accept) : std::string_view();
  for (;;) {
    // Without a further comma this is npos, so substr takes the whole rest as the last piece.
    const auto comma = rest.find(',');
    std::string piece = trimmed(rest.substr(0, comma));
    // For a piece made of dots only the search gives npos, and the erase empties it.
    piece.erase(0, piece.find_first_not_of('.'));
    if (piece.find_first_not_of('.') == std::string::npos) piece.clear();
    if (!piece.empty() && piece.find('/') == std::string::npos)
      out.push_back(core::ascii_lowercase(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!out.empty()) return out;
  const auto u8 = target.filename().u8string();
  const std::string name(u8.begin(), u8.end());
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden file's name, not an extension: ".zip" gives nothing, while
  // "data.tar.gz" gives "gz".
  if (name != ".." && dot != std::string::npos && dot > 0 &&
      core::is_valid_utf8(name.substr(dot + 1)))
    out.push_back(core::ascii_lowercase(name.substr(dot + 1)));
  return out;
}

core::Result<std::string, extension_network::ExtensionNetworkError> extract_downloaded_data_archive(
    std::string_view task_id, const fs::path& archive, const fs::path& target,
    const std::optional<std::string>& accept) {
  const auto fail = [task_id](std::string_view stage, std::string message, bool retryable) {
    return core::fail(file_acquisition_error(task_id, stage, std::move(message), retryable));
  };
  // The archive is read in place; its size is bounded by the disk, and the
  // chosen entry by the free space it needs.
  auto source = open_data_archive_source(archive);
  if (!source) return fail("storage", "Failed to open zip: " + source.error().text(), true);
  zip::ZipLimits limits;
  limits.max_total_uncompressed_bytes = std::numeric_limits<std::uint64_t>::max();
  auto zip_file = zip::ZipArchive::open(std::move(*source), limits);
  if (!zip_file) return fail("archive", "Invalid zip archive: " + zip_file.error(), false);

  const auto accepted = parse_accepted_extensions(accept, target);
  std::optional<std::size_t> chosen;
  std::string chosen_name;
  // Entries are checked in order up to the match, so a bad entry ahead of it fails the extraction,
  // while those after it are not looked at.
  for (std::size_t index = 0; index < zip_file->size() && !chosen; ++index) {
    if (auto checked = zip_file->check_entry(index); !checked) {
      return fail("archive",
                  "Failed to read zip entry " + std::to_string(index) + ": " + checked.error(),
                  true);
    }
    const auto& entry = zip_file->entry(index);
    if (entry.is_directory()) continue;
    const auto components = zip::enclosed_name(entry.raw_name);
    if (!components || components->empty()) continue;
    // A name that is not UTF-8 counts as empty. It then matches only when there are no accepted
    // extensions, and the caller gets the empty name back.
    std::string name = core::is_valid_utf8(components->back()) ? components->back() : std::string();
    bool matches = accepted.empty();
    const std::string lower = core::ascii_lowercase(name);
    // The dot is part of the comparison: "csv" accepts "a.csv" but not "acsv". Comparing whole
    // endings also lets "tar.gz" work.
    for (const auto& extension : accepted)
      if (lower.ends_with("." + extension)) matches = true;
    if (!matches) continue;
    chosen = index;
    chosen_name = std::move(name);
  }
  if (!chosen) return fail("validation", "Zip archive does not contain a matching file", false);

  // Done before the staging file is created, with the size the archive declares for the entry.
  if (auto space = ensure_free_space(target, zip_file->entry(*chosen).uncompressed_size,
                                     "prepare the downloaded file");
      !space)
    return fail("storage", space.error(), true);
  if (target.has_parent_path()) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
      return fail("storage", "Failed to create parent dir: " + system_error_text(error), true);
  }
  // A sibling lies in the target's own directory, which lets the rename below replace a name
  // instead of moving data.
  const fs::path staging = extension::suffixed_sibling_path(target, "extracting");
  // A successful call need not reset errno, so it is cleared first; otherwise the message could
  // report an older, unrelated error.
  errno = 0;
  std::ofstream out(staging, std::ios::binary | std::ios::trunc);
  if (!out) return fail("storage", "Failed to create extracted file: " + errno_error_text(), true);
  auto copied =
      zip_file->extract(*chosen, [&out](std::span<const std::uint8_t> piece) -> core::Status {
        errno = 0;
        out.write(reinterpret_cast<const char*>(piece.data()),
                  static_cast<std::streamsize>(piece.size()));
        if (!out) return core::fail(errno_error_text());
        return {};
      });
  // Closing writes out what the stream still buffers, so a full disk may show only here. The
  // stream is tested after it, and only when the copy succeeded, to keep the first error.
  out.close();
  if (copied && !out) copied = core::fail(errno_error_text());
  if (!copied) return fail("storage", "Failed to extract file: " + copied.error(), true);
  std::error_code lookup;
  // A lookup that fails counts as no target, and the rename then reports what is wrong.
  if (fs::exists(target, lookup)) {
    std::error_code error;
    fs::remove(target, error);
    if (error) {
      return fail("storage", "Failed to remove previous staging file: " + system_error_text(error),
                  true);
    }
  }
  std::error_code rename_error;
  fs::rename(staging, target, rename_error);
  if (rename_error) {
    return fail("storage", "Failed to finalize extracted file: " + system_error_text(rename_error),
                true);
  }
  return chosen_name;
}

}  // namespace velquist_lib::commands::extension_data_download
