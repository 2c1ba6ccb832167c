#pragma once

#include <filesystem>

#include "src/client_kv_store/store_document.h"
#include "src/core/result.h"
#include "src/platform/atomic_file.h"

// Writing a whole store file: its text form into a flushed temporary file
// beside it, renamed over it. A reader or a crash sees the old file or the
// new one, never a mixture.
namespace velquist_lib::client_kv_store {

// Test hook consulted before each step of the atomic replace.
using WriteFailureHook = decltype(platform::AtomicWriteOptions::inject_failure);

// "." + file name + ".tmp" in the store's folder; a crash before the rename
// can leave it behind, and the next write truncates and reuses it.
core::Result<std::filesystem::path> temporary_store_path(const std::filesystem::path& store_path);

// Replaces the file with the document's text form. On failure the file keeps
// its previous content and the temporary file is gone. "credentials.json" is
// created readable by its owner only. `inject_failure` is a test hook passed
// to the atomic replace. Blocks on file I/O; the caller holds the file's lock.
core::Status write_store_file(const std::filesystem::path& store_path,
                              const StoreDocument& document,
                              const WriteFailureHook& inject_failure = {});

// The same with the document's text form already made.
core::Status write_store_text(const std::filesystem::path& store_path, std::string_view text,
                              const WriteFailureHook& inject_failure = {});

}  // namespace velquist_lib::client_kv_store
