#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "src/extension_files/extension_identity.h"
#include "src/platform/environment.h"
#include "tests/support/test_files.h"

// Shared by the extension data tests: a fresh extensions root per test in a
// temporary folder, one instance, and file helpers.
namespace extension_test {

namespace fs = std::filesystem;
namespace ext = velquist_lib::commands::extension;

class DataFolder : public test_support::TempFolder {
 public:
  DataFolder() : test_support::TempFolder("velquist-ext-") {}

  fs::path plugins() const { return root() / "durable" / "plugins"; }
  // A folder beside the extensions root, for links that lead out.
  fs::path outside() const { return root() / "outside"; }

  // The program's own folders around the extensions root.
  fs::path durable() const { return root() / "durable"; }
  fs::path local() const { return root() / "local"; }
  // The person's home folder, as the program sees it.
  fs::path home() const { return root() / "home"; }

  ext::ExtensionStorageContext context() const {
    return ext::ExtensionStorageContext{
        .resolve_plugins_dir = [plugins = plugins()]() -> core::Result<fs::path> {
          return plugins;
        },
        .resolve_refused_places =
            [places = refused_places()]() -> core::Result<ext::RefusedPlaces> { return places; },
    };
  }

  // As the program's own: its two roots, the secrets in config and data, a
  // home folder of the test's, the system's real folders.
  ext::RefusedPlaces refused_places() const {
    return ext::RefusedPlaces{
        .program_folders = {durable(), local()},
        .secret_folders = {durable() / "config", durable() / "data"},
        .home_folder = home(),
        .system_folders = platform::private_system_folders(),
    };
  }

  fs::path data_dir(const ext::ExtensionInstance& instance) const {
    return plugins() / instance.origin / instance.local_id / instance.suffix / "data";
  }
};

inline const ext::ExtensionInstance instance{"official", "my-ext", "a1"};

using test_support::read_bytes;
using test_support::write_bytes;

// Names in the folder, sorted; empty when it does not exist.
inline std::vector<std::string> names_in(const fs::path& folder) {
  return test_support::folder_names(folder);
}

// Every path below the folder, relative and sorted, links not followed.
inline std::vector<std::string> tree_of(const fs::path& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    paths.push_back(fs::relative(it->path(), folder).generic_string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Whether a hidden staging or backup sibling is left in the folder.
inline bool has_hidden_sibling(const fs::path& folder) {
  const auto names = names_in(folder);
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.starts_with(".bak-") || name.starts_with(".copy-") || name.starts_with(".tmp-");
  });
}

}  // namespace extension_test
