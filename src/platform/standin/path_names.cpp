#include "src/platform/path_names.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "src/core/utf.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/port_faults.h"

namespace platform {

namespace {

using standin::win32_fail;

// The Win32 code Windows gives where the file system says errno.
std::uint32_t win32_code_of(int error) {
  switch (error) {
    case ENOENT:
      return error_code::file_not_found;
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EPERM:
      return error_code::access_denied;
    case ELOOP:
      return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    default:
      return error_code::invalid_parameter;
  }
}

}  // namespace

std::optional<PathParts> split_rooted_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  PathParts parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

char path_separator() {
  return '/';
}

std::string join_path_parts(const PathParts& parts) {
  std::string out;
  for (const auto& name : parts.names) out += "/" + name;
  return out.empty() ? "/" : out;
}

bool is_absolute_path_text(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

Win32Result<std::string> full_path_name(std::string_view path) {
  if (auto fault = standin::current_desktop()->faults().take("GetFullPathNameW"))
    return win32_fail(fault->code);
  auto parts = split_rooted_path(path);
  if (!parts) return win32_fail(error_code::invalid_parameter);
  PathParts full;
  for (auto& name : parts->names) {
    if (name != ".") full.names.push_back(std::move(name));
  }
  return join_path_parts(full);
}

Win32Result<std::string> final_path_of_existing(std::string_view path) {
  if (auto fault = standin::current_desktop()->faults().take("CreateFileW"))
    return win32_fail(fault->code);
  char resolved[PATH_MAX];
  const std::string text(path);
  if (::realpath(text.c_str(), resolved) == nullptr) return win32_fail(win32_code_of(errno));
  return std::string(resolved);
}

bool path_names_equal(std::string_view a, std::string_view b) {
  const std::u16string left = core::utf8_to_utf16(a);
  const std::u16string right = core::utf8_to_utf16(b);
  if (left.size() >= 0x80000000u || right.size() >= 0x80000000u || left.size() != right.size())
    return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    char16_t x = left[i], y = right[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace platform
