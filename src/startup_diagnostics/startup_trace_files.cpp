#include "src/startup_diagnostics/startup_trace_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "src/platform/files.h"

namespace velquist_lib::startup_diagnostics {

namespace {

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string startup_trace_id(std::int64_t epoch_ms, std::uint32_t process_id) {
  return fmt::format("{:020}-{:010}", std::max<std::int64_t>(epoch_ms, 0), process_id);
}

std::string startup_trace_file_name(std::string_view startup_id) {
  return "startup-" + std::string(startup_id) + ".jsonl";
}

bool is_startup_trace_file_name(std::string_view name) {
  constexpr std::string_view prefix = "startup-";
  constexpr std::string_view suffix = ".jsonl";
  if (name.size() != startup_trace_file_name_length) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view id = name.substr(prefix.size(), 31);
  return all_digits(id.substr(0, 20)) && id[20] == '-' && all_digits(id.substr(21, 10));
}

std::filesystem::path startup_trace_dir_for(const std::filesystem::path& local_data_root) {
  return local_data_root / "logs" / "startup";
}

core::Status prune_startup_trace_files(const std::filesystem::path& dir,
                                       const std::filesystem::path& own_file) {
  auto entries = platform::list_folder(dir);
  if (!entries) return core::fail("read startup trace directory: " + entries.error().text());
  std::vector<std::string> names;
  for (const platform::FolderEntry& entry : *entries) {
    if (entry.is_directory || entry.is_symlink) continue;
    std::string name = platform::path_text(entry.name);
    if (is_startup_trace_file_name(name)) names.push_back(std::move(name));
  }
  if (names.size() <= startup_trace_kept_files) return {};
  // Names begin with the zero-padded time: byte order is oldest first.
  std::sort(names.begin(), names.end());
  const std::string own_name = platform::path_text(own_file.filename());
  const std::size_t expired = names.size() - startup_trace_kept_files;
  for (std::size_t i = 0; i < expired; ++i) {
    if (names[i] == own_name) continue;
    const std::filesystem::path path =
        dir / std::filesystem::path(std::u8string(names[i].begin(), names[i].end()));
    auto removed = platform::remove_file(path);
    if (!removed && !platform::is_not_found(removed.error())) {
      return core::fail("remove expired startup trace " + platform::path_text(path) + ": " +
                        removed.error().text());
    }
  }
  return {};
}

}  // namespace velquist_lib::startup_diagnostics
