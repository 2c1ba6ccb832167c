#pragma once

#include <filesystem>
#include <optional>

#include "src/core/once_cell.h"
#include "src/core/result.h"

// The active durable root: the folder of the lasting user data (config, data,
// plug-ins, OCR history). Fixed once per process during start-up.
namespace velquist_lib::runtime_logging {

// Equal component by component: repeated, trailing or differing separators
// and inner "." components do not matter; letter case does.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

// A path whose equality is same_path_components.
struct ComparedPath {
  std::filesystem::path value;
  bool operator==(const ComparedPath& other) const {
    return same_path_components(value, other.value);
  }
};

// One write-once durable root. Reading never blocks once it is set.
class DurableRootCell {
 public:
  // Fails with "active durable root must be absolute: {path}", "active durable
  // root already initialized as {old}, cannot change to {new}" or "active
  // durable root initialization raced"; a failed call changes nothing.
  core::Status set(const std::filesystem::path& path);
  // The stored path, or nothing before the first successful set.
  std::optional<std::filesystem::path> get() const;

 private:
  core::OnceCell<ComparedPath> cell_;
};

// The process's cell.
DurableRootCell& process_durable_root();

// Sets the process's active durable root (see DurableRootCell::set).
core::Status set_active_durable_root(const std::filesystem::path& path);
// The same, as the storage-root set-up calls it.
inline core::Status init_durable_roots(const std::filesystem::path& path) {
  return set_active_durable_root(path);
}

std::optional<std::filesystem::path> active_durable_root();

}  // namespace velquist_lib::runtime_logging
