#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/os_error.h"
#include "src/core/result.h"

// Replacing a file so that readers and a crash see either the old content or
// the new, never a mixture.
namespace platform {

// The steps of a replace, in order.
enum class AtomicWriteStep {
  create_temporary,  // create the temporary file beside the target
  write,             // write every byte to it
  flush,             // flush it to the disk and close it
  replace,           // rename it over the target
  sync_folder,       // make the rename itself durable (POSIX folder sync)
};

// "create temporary file", "write temporary file", "flush temporary file",
// "replace", "sync folder".
std::string_view atomic_write_step_text(AtomicWriteStep step);

struct AtomicWriteError {
  AtomicWriteStep step = AtomicWriteStep::create_temporary;
  std::filesystem::path target;
  std::filesystem::path temporary;
  core::OsError error;

  // The step, what it acted on and the system error, e.g.
  // "flush temporary file {temporary}: {message} (os error N)" or
  // "replace {target} with {temporary}: ...". Callers whose messages name the
  // file in their own words build them from the members instead.
  std::string text() const;
};

struct AtomicWriteOptions {
  // Temporary file, in the target's folder. Empty: a fresh name
  // "." + file name + "." + 32 hex digits + ".tmp", created exclusively.
  // Given: that file is created or, when a crash left one, truncated.
  std::filesystem::path temporary_path;
  // The new file is readable and writable by its owner only (0600). Windows
  // keeps the folder's inherited access list, which under the user's profile
  // already admits only the user.
  bool user_only = false;
  // Test hook, consulted before each step: an error it returns fails that step
  // as if the system call had.
  std::function<std::optional<core::OsError>(AtomicWriteStep)> inject_failure;
};

// Writes the bytes to a temporary file beside the target, flushes it, renames
// it over the target and syncs the folder. On a failure up to and including
// `replace` the target is untouched and the temporary file is deleted (a
// failed deletion is ignored). A `sync_folder` failure comes after the rename:
// the target already holds the new content, but a power loss may undo it.
// Blocks on disk I/O; call it from a blocking-pool thread.
core::Result<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes,
                                                           const AtomicWriteOptions& options = {});

// The default temporary name for a target: "." + file name + "." + 32 random
// hex digits + ".tmp" in the same folder.
std::filesystem::path unique_temporary_path(const std::filesystem::path& target);

}  // namespace platform
