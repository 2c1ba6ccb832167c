#include "src/extension_files/data_path_resolution.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "src/platform/files.h"

namespace velquist_lib::commands::extension {

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names Windows opens as devices in any folder, with any extension.
bool is_device_name(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  std::transform(stem.begin(), stem.end(), std::back_inserter(upper), ascii_upper);
  static constexpr std::array<std::string_view, 6> fixed = {"CON", "PRN",    "AUX",
                                                            "NUL", "CONIN$", "CONOUT$"};
  if (std::find(fixed.begin(), fixed.end(), upper) != fixed.end()) return true;
  if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  // A digit, or the superscripts one to three (UTF-8 C2 B9, C2 B2, C2 B3).
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// A component Windows would not keep as the name it reads.
bool is_refused_component(std::string_view component) {
  if (component.find('\0') != std::string_view::npos)
    return true;  // the system would end the name there
  if (component.find(':') != std::string_view::npos)
    return true;  // a drive or an alternate data stream
  if (component.back() == '.' || component.back() == ' ') return true;  // trimmed away by Windows
  return is_device_name(component);
}

std::filesystem::path join_components(std::filesystem::path base,
                                      const std::vector<std::string>& components) {
  for (const auto& component : components) base /= path_from_utf8(component);
  return base;
}

std::vector<std::filesystem::path> components_of(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool has_parent(const std::filesystem::path& path) {
  return path.has_relative_path();
}

}  // namespace

std::string path_traversal_denied(std::string_view path) {
  return "Path traversal denied: " + std::string(path);
}

std::optional<std::vector<std::string>> normalize_relative_data_path(std::string_view path) {
  // Rooted, UNC, device and extended-length forms all begin with a separator.
  if (!path.empty() && is_separator(path.front())) return std::nullopt;
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return std::nullopt;
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    if (is_refused_component(component)) return std::nullopt;
    kept.emplace_back(component);
  }
  return kept;
}

core::Result<ResolvedDataPath> resolve_data_path(const ExtensionStorageContext& context,
                                                 const ExtensionInstance& instance,
                                                 std::string_view path, DanglingLink dangling) {
  const std::filesystem::path data_dir = TRY(
      extension_instance_data_dir(context, instance.origin, instance.local_id, instance.suffix));
  if (auto created = platform::create_folder_all(data_dir); !created)
    return core::fail(io_text(created.error()));
  const auto components = normalize_relative_data_path(path);
  if (!components) return core::fail(path_traversal_denied(path));
  const std::filesystem::path target = join_components(data_dir, *components);

  auto base = platform::final_path(data_dir);
  if (!base) return core::fail(io_text(base.error()));

  if (data_path_exists(target)) {
    auto final = platform::final_path(target);
    if (!final) return core::fail(io_text(final.error()));
    if (!path_is_within(*final, *base)) return core::fail(path_traversal_denied(path));
    const bool is_data_dir = same_path(*final, *base);
    return ResolvedDataPath{std::move(*final), true, is_data_dir};
  }

  // The nearest existing ancestor, and the first missing component below it.
  std::filesystem::path missing = target;
  std::filesystem::path ancestor = target;
  do {
    if (!has_parent(ancestor)) return core::fail("Invalid path");
    missing = ancestor;
    ancestor = ancestor.parent_path();
  } while (!data_path_exists(ancestor));
  auto ancestor_final = platform::final_path(ancestor);
  if (!ancestor_final) return core::fail(io_text(ancestor_final.error()));
  if (!path_is_within(*ancestor_final, *base)) return core::fail(path_traversal_denied(path));
  // Something there that cannot be followed is a link to nowhere (or a
  // loop). Folders made below it would be made wherever it points.
  if (platform::path_status(missing, platform::LinkMode::no_follow) &&
      (missing != target || dangling == DanglingLink::refused))
    return core::fail(path_traversal_denied(path));

  if (auto created = platform::create_folder_all(target.parent_path()); !created) {
    return core::fail(io_text(created.error()));
  }
  return ResolvedDataPath{target, false, false};
}

core::Result<std::filesystem::path> resolve_extension_data_target_path(
    const ExtensionStorageContext& context, const ExtensionInstance& instance,
    std::string_view path, DanglingLink dangling) {
  ResolvedDataPath resolved = TRY(resolve_data_path(context, instance, path, dangling));
  return std::move(resolved.path);
}

bool data_path_exists(const std::filesystem::path& path) {
  return platform::path_status(path, platform::LinkMode::follow).has_value();
}

bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base) {
  const auto parts = components_of(path);
  const auto base_parts = components_of(base);
  if (base_parts.size() > parts.size()) return false;
  return std::equal(base_parts.begin(), base_parts.end(), parts.begin(),
                    [](const auto& a, const auto& b) { return a.native() == b.native(); });
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_is_within(a, b) && path_is_within(b, a);
}

std::filesystem::path comparable_path(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path ancestor = path;
  while (!data_path_exists(ancestor)) {
    if (!has_parent(ancestor)) return path;
    missing.push_back(ancestor.filename());
    ancestor = ancestor.parent_path();
  }
  auto final = platform::final_path(ancestor);
  if (!final) return path;
  std::filesystem::path result = std::move(*final);
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) result /= *part;
  return result;
}

std::string io_text(const core::OsError& error) {
  return error.code == 0 ? error.message : error.text();
}

std::string io_text(const platform::BoundedReadError& error) {
  return error.failure == platform::BoundedReadFailure::system ? io_text(error.os) : error.text();
}

}  // namespace velquist_lib::commands::extension
