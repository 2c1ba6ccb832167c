#pragma once

#include <filesystem>
#include <string_view>

#include "src/core/os_error.h"
#include "src/core/result.h"

// Small record files that several threads and processes append to (the
// start-up trace): each append is one write at the end of the file, so two
// appenders' records never interleave.
namespace platform {

// Creates a new, empty file; an existing entry of that name is an error that
// is_already_exists recognises.
core::Result<void, core::OsError> create_new_file(const std::filesystem::path& path);

enum class AppendStep { open, write };

struct AppendError {
  AppendStep step = AppendStep::open;
  core::OsError error;
};

// Opens the existing file for appending, writes every byte at its end and
// closes it. A missing file is an open error. Blocking; any thread.
core::Result<void, AppendError> append_to_file(const std::filesystem::path& path,
                                               std::string_view bytes);

}  // namespace platform
