#include "src/extension_files/outside_files.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>
#include <vector>

#include "src/extension_files/data_path_resolution.h"
#include "src/platform/environment.h"
#include "src/platform/files.h"
#include "src/platform/new_file.h"

namespace velquist_lib::commands::extension {

namespace {

namespace fs = std::filesystem;

// As many links as the system follows on one path before it gives up.
constexpr int max_links_followed = 40;
// How deep below the home's dot-folders, and how many entries at most, a
// hard-linked file is looked for among their files.
constexpr int max_secret_depth = 4;
constexpr std::size_t max_secret_entries = 50'000;

bool within_any(const fs::path& place, const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    // An unnamed folder would be everywhere: refuse rather than guess.
    if (folder.empty() || path_is_within(place, folder) ||
        path_is_within(place, comparable_path(folder)))
      return true;
  }
  return false;
}

// A name below the home folder, at any depth, starts with a dot: other
// programs keep their keys, settings and histories there.
bool is_home_dot_path(const fs::path& place, const fs::path& home) {
  for (const fs::path& base : {home, comparable_path(home)}) {
    if (!path_is_within(place, base)) continue;
    for (const fs::path& part : place.lexically_relative(base)) {
      const auto& name = part.native();
      if (!name.empty() && name.front() == '.' && part != "." && part != "..") return true;
    }
  }
  return false;
}

// The last folder of a walk upwards: a root, or a form ("\\?\") whose
// parent is itself.
bool is_top(const fs::path& folder) {
  return !folder.has_relative_path() || folder.parent_path() == folder;
}

// The place or a folder above it is a profile's system stores (another
// stand-in root, with its credentials).
bool lies_in_private_stores(const fs::path& place) {
  for (fs::path folder = place;; folder = folder.parent_path()) {
    if (platform::holds_private_stores(folder)) return true;
    if (is_top(folder)) return false;
  }
}

bool lies_in_refused_place(const RefusedPlaces& places, const fs::path& place) {
  if (within_any(place, places.program_folders) || within_any(place, places.system_folders))
    return true;
  if (places.home_folder && is_home_dot_path(place, *places.home_folder)) return true;
  return lies_in_private_stores(place);
}

void push_components(std::deque<fs::path>& rest, const fs::path& path) {
  const fs::path relative = path.relative_path();
  std::vector<fs::path> parts(relative.begin(), relative.end());
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) rest.push_front(*part);
}

// Every place the path's resolution passes through: the path as given, each
// link on the way and where it leads, and where it ends; nothing when a link
// cannot be read or they never end. A link into the process's own
// descriptors (/dev/fd/1, /proc/self/fd/3) shows here, though the file it
// reaches may lie anywhere.
std::optional<std::vector<fs::path>> places_passed(const fs::path& given) {
  std::error_code error;
  fs::path start = given.is_absolute() ? given : fs::current_path(error) / given;
  if (error) return std::nullopt;
  start = start.lexically_normal();
  std::vector<fs::path> passed{start};
  std::deque<fs::path> rest;
  push_components(rest, start);
  fs::path at = start.root_path();
  int links = 0;
  while (!rest.empty()) {
    const fs::path part = rest.front();
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    const fs::path next = at / part;
    const fs::file_status status = fs::symlink_status(next, error);
    if (error || !fs::is_symlink(status)) {
      at = next;
      continue;
    }
    if (++links > max_links_followed) return std::nullopt;
    const fs::path target = fs::read_symlink(next, error);
    if (error) return std::nullopt;
    passed.push_back(next);
    passed.push_back((target.is_absolute() ? target : at / target).lexically_normal());
    if (target.has_root_path()) at = target.root_path();
    push_components(rest, target);
  }
  passed.push_back(at);
  return passed;
}

std::optional<platform::FileIdentity> folder_identity(const fs::path& folder) {
  auto identity = platform::file_identity(comparable_path(folder));
  if (!identity) return std::nullopt;
  return *identity;
}

// The folders whose files nobody hands the program, by identity: the same
// folder reached through a bind mount or a second name is still the same.
std::vector<platform::FileIdentity> refused_folder_identities(const RefusedPlaces& places) {
  std::vector<platform::FileIdentity> identities;
  auto add = [&](const fs::path& folder) {
    if (auto identity = folder_identity(folder)) identities.push_back(*identity);
  };
  for (const auto* folders :
       {&places.program_folders, &places.secret_folders, &places.system_folders}) {
    for (const fs::path& folder : *folders) add(folder);
  }
  if (places.home_folder) {
    auto entries = platform::list_folder(*places.home_folder);
    for (const platform::FolderEntry& entry :
         entries ? *entries : std::vector<platform::FolderEntry>{}) {
      if (!entry.name.empty() && entry.name.native().front() == '.')
        add(*places.home_folder / entry.name);
    }
  }
  return identities;
}

// A folder above the file is one of the refused folders under another name.
bool under_refused_folder(const fs::path& final, const RefusedPlaces& places) {
  const std::vector<platform::FileIdentity> refused = refused_folder_identities(places);
  for (fs::path folder = final.parent_path();; folder = folder.parent_path()) {
    auto identity = platform::file_identity(folder);
    if (identity && std::find(refused.begin(), refused.end(), *identity) != refused.end())
      return true;
    if (is_top(folder)) return false;
  }
}

bool has_identity_in(const fs::path& folder, const platform::FileIdentity& identity, int depth,
                     std::size_t& budget) {
  auto entries = platform::list_folder(folder);
  if (!entries) return false;  // a missing folder holds no secret
  for (const platform::FolderEntry& entry : *entries) {
    if (budget == 0) return false;
    --budget;
    const fs::path path = folder / entry.name;
    if (entry.is_file) {
      auto found = platform::file_identity(path);
      if (found && *found == identity) return true;
    } else if (entry.is_directory && depth > 0 &&
               has_identity_in(path, identity, depth - 1, budget)) {
      return true;
    }
  }
  return false;
}

// Another name of a secret file (a hard link): the program's own secrets,
// and the files of the home's dot-files and dot-folders. Only a file with
// more than one name can be one.
bool is_secret_file(const platform::BoundedFile& file, const RefusedPlaces& places) {
  if (file.link_count() <= 1) return false;
  std::size_t budget = max_secret_entries;
  for (const fs::path& folder : places.secret_folders) {
    if (has_identity_in(folder, file.identity(), 0, budget)) return true;
  }
  if (!places.home_folder) return false;
  auto entries = platform::list_folder(*places.home_folder);
  if (!entries) return false;
  for (const platform::FolderEntry& entry : *entries) {
    if (entry.name.empty() || entry.name.native().front() != '.') continue;
    const fs::path path = *places.home_folder / entry.name;
    if (entry.is_file) {
      auto found = platform::file_identity(path);
      if (found && *found == file.identity()) return true;
    } else if (entry.is_directory &&
               has_identity_in(path, file.identity(), max_secret_depth, budget)) {
      return true;
    }
  }
  return false;
}

bool is_refused(const RefusedPlaces& places, const fs::path& given,
                const platform::BoundedFile& file) {
  auto final = file.final_path();
  if (!final || lies_in_refused_place(places, *final)) return true;
  auto passed = places_passed(given);
  if (!passed) return true;
  for (const fs::path& place : *passed) {
    if (lies_in_refused_place(places, place)) return true;
  }
  // What the path reaches is what was opened: a name swapped meanwhile is
  // judged again rather than trusted.
  auto reached = platform::file_identity(passed->back());
  if (!reached || !(*reached == file.identity())) return true;
  if (under_refused_folder(*final, places)) return true;
  return is_secret_file(file, places);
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
  const fs::path given = path_from_utf8(path);
  // Opened first, so the file judged is the file read.
  auto file = platform::BoundedFile::open(given, max_bytes);
  if (!file) return core::fail(OutsideFileError{OutsideFileFailure::unreadable, file.error()});
  if (is_refused(*places, given, *file)) return core::fail(refused());
  return std::move(*file);
}

}  // namespace velquist_lib::commands::extension
