#include "src/runtime_logging/durable_root.h"

#include <string>
#include <vector>

#include "src/platform/files.h"

namespace velquist_lib::runtime_logging {

namespace {

std::vector<std::filesystem::path> components_of(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const std::filesystem::path& part : path) {
    // An empty element stands for a trailing separator.
    if (part.empty()) continue;
    if (!parts.empty() && part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Element comparison treats "\" and "/" roots alike where both separate.
  return components_of(a) == components_of(b);
}

core::Status DurableRootCell::set(const std::filesystem::path& path) {
  if (!path.is_absolute())
    return core::fail("active durable root must be absolute: " + platform::path_text(path));
  return cell_.set(ComparedPath{path}, "active durable root",
                   [](const ComparedPath& shown) { return platform::path_text(shown.value); });
}

std::optional<std::filesystem::path> DurableRootCell::get() const {
  const ComparedPath* stored = cell_.get();
  if (!stored) return std::nullopt;
  return stored->value;
}

DurableRootCell& process_durable_root() {
  static DurableRootCell cell;
  return cell;
}

core::Status set_active_durable_root(const std::filesystem::path& path) {
  return process_durable_root().set(path);
}

std::optional<std::filesystem::path> active_durable_root() {
  return process_durable_root().get();
}

}  // namespace velquist_lib::runtime_logging
