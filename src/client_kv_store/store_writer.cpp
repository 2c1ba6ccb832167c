#include "src/client_kv_store/store_writer.h"

#include <fmt/format.h>

#include "src/client_kv_store/store_cache.h"
#include "src/client_kv_store/store_files.h"
#include "src/core/utf.h"
#include "src/platform/files.h"

namespace velquist_lib::client_kv_store {

namespace {

std::string write_failure_text(const platform::AtomicWriteError& failure) {
  const std::string temporary = platform::path_text(failure.temporary);
  const std::string system = failure.error.text();
  switch (failure.step) {
    case platform::AtomicWriteStep::create_temporary:
      return fmt::format("create temporary store {}: {}", temporary, system);
    case platform::AtomicWriteStep::write:
      return fmt::format("write temporary store {}: {}", temporary, system);
    case platform::AtomicWriteStep::flush:
      return fmt::format("flush temporary store {}: {}", temporary, system);
    case platform::AtomicWriteStep::replace:
    // The folder sync finishes the rename's durability (what a write-through
    // move does in one call): a failure there fails the replace, so no caller
    // reports a change that a power loss could still undo.
    case platform::AtomicWriteStep::sync_folder:
      return fmt::format("replace {} with {}: {}", platform::path_text(failure.target), temporary,
                         system);
  }
  return failure.text();
}

}  // namespace

core::Result<std::filesystem::path> temporary_store_path(const std::filesystem::path& store_path) {
  if (!store_path.has_parent_path()) {
    return core::fail(fmt::format("store path has no parent: {}", platform::path_text(store_path)));
  }
  const std::string name = platform::path_text(store_path.filename());
  if (name.empty() || !core::is_valid_utf8(name)) {
    return core::fail(
        fmt::format("store path has no UTF-8 file name: {}", platform::path_text(store_path)));
  }
  const std::string temporary = "." + name + ".tmp";
  const std::u8string temporary_name(temporary.begin(), temporary.end());
  return store_path.parent_path() / std::filesystem::path(temporary_name);
}

core::Status write_store_file(const std::filesystem::path& store_path,
                              const StoreDocument& document,
                              const WriteFailureHook& inject_failure) {
  if (!store_path.has_parent_path()) {
    return core::fail(fmt::format("store path has no parent: {}", platform::path_text(store_path)));
  }
  auto text = serialize_store_document(document);
  if (!text) {
    return core::fail(
        fmt::format("serialize store {}: {}", platform::path_text(store_path), text.error()));
  }
  return write_store_text(store_path, *text, inject_failure);
}

core::Status write_store_text(const std::filesystem::path& store_path, std::string_view text,
                              const WriteFailureHook& inject_failure) {
  if (!store_path.has_parent_path()) {
    return core::fail(fmt::format("store path has no parent: {}", platform::path_text(store_path)));
  }
  const std::filesystem::path folder = store_path.parent_path();
  if (auto created = platform::create_folder_all(folder); !created) {
    return core::fail(fmt::format("create store directory {}: {}", platform::path_text(folder),
                                  created.error().text()));
  }
  forget_cached_store(store_path);
  platform::AtomicWriteOptions options;
  options.temporary_path = TRY(temporary_store_path(store_path));
  options.user_only = store_path.filename() == std::filesystem::path(credentials_store_file);
  options.inject_failure = inject_failure;
  if (auto written = platform::write_file_atomically(store_path, text, options); !written) {
    return core::fail(write_failure_text(written.error()));
  }
  return {};
}

}  // namespace velquist_lib::client_kv_store
