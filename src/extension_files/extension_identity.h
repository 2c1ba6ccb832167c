#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

// How an installed extension and its instances are named, and where the
// extensions root lies. Pure checks and path building; only the root is
// created on disk. Any thread.
namespace velquist_lib::commands::extension {

inline constexpr std::string_view official_origin = "official";
inline constexpr std::string_view community_origin = "community";
inline constexpr std::size_t max_instance_suffix_bytes = 32;

// The storage layout's "plugins" folder under the active durable root, not
// created; the layout's own text ("LOCALAPPDATA is not set", "active durable
// root is not initialized") when the roots are not available.
using ResolvePluginsDir = std::function<core::Result<std::filesystem::path>()>;

// Where a file brought in from outside for a page or an extension never
// comes from, judged after every link is followed.
struct RefusedPlaces {
  // The program's own folders (its durable and local data roots: the
  // credentials, the stores, the databases, the logs, the browser profile).
  std::vector<std::filesystem::path> program_folders;
  // Folders whose files are the program's secrets: refused as files too, so a
  // hard link to one elsewhere is no way round.
  std::vector<std::filesystem::path> secret_folders;
  // The person's home: its dot-files and dot-folders hold other programs'
  // keys and settings; the rest of it is the person's own.
  std::optional<std::filesystem::path> home_folder;
  // The system's own folders and other programs' private data.
  std::vector<std::filesystem::path> system_folders;
};
using ResolveRefusedPlaces = std::function<core::Result<RefusedPlaces>()>;

// What the extension data commands take from start-up, registered as a state
// object. Tests point it at a temporary folder.
struct ExtensionStorageContext {
  ResolvePluginsDir resolve_plugins_dir;
  // A file brought in from outside never comes from these; without it,
  // nothing is brought in.
  ResolveRefusedPlaces resolve_refused_places;
};

// One installed extension instance, as the data commands address it.
struct ExtensionInstance {
  std::string origin;
  std::string local_id;
  std::string suffix;
};

// The process's context: the plugins folder of the process storage roots.
ExtensionStorageContext process_extension_storage_context();

bool is_valid_extension_origin(std::string_view origin);

// Not empty; first a-z or 0-9; then a-z, 0-9, "-" or "."; never "..".
bool is_valid_extension_local_id(std::string_view local_id);

// 1 to 32 ASCII letters (either case) or digits.
bool is_valid_instance_suffix(std::string_view suffix);

// Origin, local id, then a present suffix; the first failure: "invalid
// extension origin: {origin}", "invalid extension local_id: {localId}",
// "invalid extension instance suffix: {suffix}".
core::Status validate_extension_identity(std::string_view origin, std::string_view local_id,
                                         std::optional<std::string_view> suffix);

// The extensions root, created with its missing parents; a creation failure
// is the system's text alone. Not cached: a root deleted while the program
// runs comes back on the next call.
core::Result<std::filesystem::path> resolve_extensions_root(const ExtensionStorageContext& context);

// root\origin\localId\suffix\data after validating the three; creates the
// root only.
core::Result<std::filesystem::path> extension_instance_data_dir(
    const ExtensionStorageContext& context, std::string_view origin, std::string_view local_id,
    std::string_view suffix);

// A UTF-8 text as a path (Windows: converted to UTF-16).
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace velquist_lib::commands::extension
