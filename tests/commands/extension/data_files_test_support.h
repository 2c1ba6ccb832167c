#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "src/commands/extension/extension_identity.h"
#include "src/core/uuid.h"

// Shared by the extension data tests: a fresh extensions root per test in a
// temporary folder, one instance, and file helpers.
namespace extension_test {

namespace fs = std::filesystem;
namespace ext = velquist_lib::commands::extension;

class DataFolder {
 public:
  DataFolder()
      : root_(fs::temp_directory_path() / ("velquist-ext-" + core::Uuid::random_v4().simple_text())) {
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
  }
  ~DataFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  const fs::path& root() const { return root_; }
  fs::path plugins() const { return root_ / "durable" / "plugins"; }
  // A folder beside the extensions root, for links that lead out.
  fs::path outside() const { return root_ / "outside"; }

  ext::ExtensionStorageContext context() const {
    return ext::ExtensionStorageContext{[plugins = plugins()]() -> core::Result<fs::path> { return plugins; }};
  }

  fs::path data_dir(const ext::ExtensionInstance& instance) const {
    return plugins() / instance.origin / instance.local_id / instance.suffix / "data";
  }

 private:
  fs::path root_;
};

inline const ext::ExtensionInstance instance{"official", "my-ext", "a1"};

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Names in the folder, sorted; empty when it does not exist.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every path below the folder, relative and sorted, links not followed.
inline std::vector<std::string> tree_of(const fs::path& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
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
