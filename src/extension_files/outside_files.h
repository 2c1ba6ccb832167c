#pragma once

#include <cstdint>
#include <string_view>

#include "src/core/result.h"
#include "src/extension_files/extension_identity.h"
#include "src/platform/bounded_file.h"

// A file brought in from outside for a page or an extension (a local appcast,
// a data file's source), which may lie anywhere the person keeps files: opened
// through the bounded reader, then refused when it, or any place its path or
// links pass through (the process's own descriptors in /dev/fd or /proc among
// them), lies in the program's own folders, the system's folders, a dot-file
// or dot-folder at any depth below the home folder, or a profile's system
// stores (another stand-in root); when a folder above it is one of those
// folders under another name (a bind mount); or when it is one of the
// program's secrets or a file of the home's dot-folders under another name (a
// hard link). Blocking file work.
namespace velquist_lib::commands::extension {

enum class OutsideFileFailure {
  refused,     // one of the places above, or a name with a NUL
  unreadable,  // missing, no plain file, too large, or the system refused: `read` says which
};

struct OutsideFileError {
  OutsideFileFailure failure = OutsideFileFailure::refused;
  platform::BoundedReadError read;
};

core::Result<platform::BoundedFile, OutsideFileError> open_outside_file(
    const ExtensionStorageContext& context, std::string_view path, std::uint64_t max_bytes);

}  // namespace velquist_lib::commands::extension
