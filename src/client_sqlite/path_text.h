#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lexical path rules for database paths that arrive from web content. They
// work on text, component by component, so the Windows rules can be checked
// on any host: "/" and "\" both separate, repeated separators and "." are
// ignored, the drive letter compares without regard to case, every other
// component exactly.
namespace velquist_lib::client_sqlite {

enum class PathStyle { windows, posix };

// The style of the machine the program runs on.
PathStyle host_path_style();

struct PathComponents {
  std::string prefix;  // windows: "C:" (letter upper-cased) or "\\server\share"
  bool has_root = false;
  std::vector<std::string> parts;  // without empty and "." components
};

PathComponents split_path(std::string_view text, PathStyle style);

// Windows: a drive or share prefix and a root; posix: a leading "/".
bool is_absolute_path(const PathComponents& path, PathStyle style);

bool has_parent_segment(const PathComponents& path);

// Windows only: a component that names a device (CON, NUL, COM1, LPT1, ...,
// with or without an extension) or an alternate data stream ("a.db:s").
bool has_device_or_stream_component(const PathComponents& path, PathStyle style);

bool same_path(const PathComponents& a, const PathComponents& b);

// The directory's components are a leading run of the path's; equal paths
// count as inside.
bool path_in_or_below(const PathComponents& path, const PathComponents& dir);

}  // namespace velquist_lib::client_sqlite
