#include "src/extension_files/outside_files.h"

#include <filesystem>
#include <vector>

#include "src/extension_files/data_path_resolution.h"
#include "src/platform/files.h"
#include "src/platform/new_file.h"

namespace velquist_lib::commands::extension {

namespace {

namespace fs = std::filesystem;

bool within_any(const fs::path& final, const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    // An unnamed folder would be everywhere: refuse rather than guess.
    if (folder.empty() || path_is_within(final, comparable_path(folder))) return true;
  }
  return false;
}

// The first name below the home folder starts with a dot.
bool is_home_dot_path(const fs::path& final, const fs::path& home) {
  const fs::path base = comparable_path(home);
  if (!path_is_within(final, base)) return false;
  const fs::path below = final.lexically_relative(base);
  if (below.empty() || below == ".") return false;
  const auto& first = below.begin()->native();
  return !first.empty() && first.front() == '.';
}

// Another name of one of the secret files: the same file, whatever its name.
bool is_secret_file(const platform::FileIdentity& identity,
                    const std::vector<fs::path>& secret_folders) {
  for (const fs::path& folder : secret_folders) {
    auto entries = platform::list_folder(folder);
    if (!entries) continue;  // a missing folder holds no secret
    for (const platform::FolderEntry& entry : *entries) {
      if (!entry.is_file) continue;
      auto secret = platform::file_identity(folder / entry.name);
      if (secret && *secret == identity) return true;
    }
  }
  return false;
}

bool lies_in_refused_place(const RefusedPlaces& places, const platform::BoundedFile& file) {
  auto final = file.final_path();
  if (!final) return true;
  if (within_any(*final, places.program_folders) || within_any(*final, places.system_folders))
    return true;
  if (places.home_folder && is_home_dot_path(*final, *places.home_folder)) return true;
  return is_secret_file(file.identity(), places.secret_folders);
}

OutsideFileError refused() {
  return {OutsideFileFailure::refused, {}};
}

}  // namespace

core::Result<platform::BoundedFile, OutsideFileError> open_outside_file(
    const ExtensionStorageContext& context, std::string_view path, std::uint64_t max_bytes) {
  // A NUL would end the name early at the system: another file.
  if (path.find('\0') != std::string_view::npos) return core::fail(refused());
  if (!context.resolve_refused_places) return core::fail(refused());
  auto places = context.resolve_refused_places();
  if (!places) return core::fail(refused());
  // Opened first, so the file judged is the file read.
  auto file = platform::BoundedFile::open(path_from_utf8(path), max_bytes);
  if (!file) return core::fail(OutsideFileError{OutsideFileFailure::unreadable, file.error()});
  if (lies_in_refused_place(*places, *file)) return core::fail(refused());
  return std::move(*file);
}

}  // namespace velquist_lib::commands::extension
