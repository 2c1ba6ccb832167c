#include "src/platform/path_names.h"

#include <windows.h>

#include <vector>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/wide.h"

namespace platform {

namespace {

using windows::last_error;

bool separator(char c) {
  return c == '\\' || c == '/';
}

bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void split_names(std::string_view rest, std::vector<std::string>& names) {
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !separator(rest[end])) ++end;
    if (end > start) names.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::optional<PathParts> split_rooted_path(std::string_view path) {
  PathParts parts;
  if (path.size() >= 3 && ascii_letter(path[0]) && path[1] == ':' && separator(path[2])) {
    parts.prefix = std::string(path.substr(0, 2));
    split_names(path.substr(3), parts.names);
    return parts;
  }
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    // "\\?\" and "\\.\" are not UNC shares.
    if (path.size() >= 3 && (path[2] == '?' || path[2] == '.') &&
        (path.size() == 3 || separator(path[3]))) {
      return std::nullopt;
    }
    std::vector<std::string> names;
    split_names(path.substr(2), names);
    if (names.size() < 2) return std::nullopt;
    parts.prefix = "\\\\" + names[0] + "\\" + names[1];
    parts.names.assign(names.begin() + 2, names.end());
    return parts;
  }
  return std::nullopt;
}

char path_separator() {
  return '\\';
}

std::string join_path_parts(const PathParts& parts) {
  std::string out = parts.prefix + "\\";
  for (std::size_t i = 0; i < parts.names.size(); ++i) {
    if (i > 0) out += "\\";
    out += parts.names[i];
  }
  return out;
}

bool is_absolute_path_text(std::string_view path) {
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) return true;
  return split_rooted_path(path).has_value();
}

Win32Result<std::string> full_path_name(std::string_view path) {
  const std::wstring wide = windows::to_wide(path);
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return last_error();
    if (length < buffer.size()) return windows::from_wide(std::wstring_view(buffer.data(), length));
    buffer.resize(length);
  }
}

Win32Result<std::string> final_path_of_existing(std::string_view path) {
  const std::wstring wide = windows::to_wide(path);
  HANDLE file =
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length == 0) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      return std::unexpected(Win32Error{static_cast<std::uint32_t>(error)});
    }
    if (length < buffer.size()) {
      ::CloseHandle(file);
      return windows::from_wide(std::wstring_view(buffer.data(), length));
    }
    buffer.resize(length);
  }
}

bool path_names_equal(std::string_view a, std::string_view b) {
  const std::wstring left = windows::to_wide(a);
  const std::wstring right = windows::to_wide(b);
  if (left.size() >= 0x80000000u || right.size() >= 0x80000000u) return false;
  return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace platform
