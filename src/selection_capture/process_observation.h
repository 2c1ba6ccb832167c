#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/platform/process_image_path.h"

// The process behind a window, by name: its image path and file name, read
// with the limited query right so that elevated and other users' processes
// answer too. Every failure is an absent result.
namespace velquist_lib::selection_capture {

struct ProcessImageName {
  std::string normalized_path;  // the whole path, lower case
  std::string file_name;        // the last component, as written
  bool operator==(const ProcessImageName&) const = default;
};

using platform::query_process_image_path;
// The naming rules on a path already read (split at \ and /).
std::optional<ProcessImageName> process_name_of_path(std::string_view path);
std::optional<ProcessImageName> process_name_of_pid(std::uint32_t pid);
std::optional<std::string> lowercase_process_name_of_pid(std::uint32_t pid);

}  // namespace velquist_lib::selection_capture
