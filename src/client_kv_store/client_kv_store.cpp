#include "src/client_kv_store/client_kv_store.h"

#include <fmt/format.h>

#include "src/client_kv_store/store_cache.h"
#include "src/client_kv_store/store_document.h"
#include "src/client_kv_store/store_files.h"
#include "src/client_kv_store/store_initialization.h"
#include "src/client_kv_store/store_keys.h"
#include "src/client_kv_store/store_mutation.h"
#include "src/client_kv_store/store_writer.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::client_kv_store {

namespace store = velquist_lib::client_kv_store;

namespace {

CommandFrame framed(CommandFrame frame, std::string_view operation, std::string_view file_name) {
  frame.operation = operation;
  frame.file_name = file_name;
  return frame;
}

bool is_supported_reserved_key(std::string_view key) {
  return key == store::version_key || key == store::schema_generation_key;
}

std::string unsupported_reserved_text(std::string_view key) {
  return fmt::format("unsupported reserved store key: {}", key);
}

// The parsed store kept in memory (read again only when the file changed);
// valid while the caller holds the file's lock, as run_locked does.
core::Result<const store::StoreDocument*> read_named_store(
    const ClientKvStoreCommandContext& context, std::string_view file_name,
    std::filesystem::path* path_out = nullptr) {
  std::filesystem::path path = TRY(store::store_file_path(context.store.config_dir, file_name));
  const store::CachedStore* cached = TRY(store::cached_store(file_name, path));
  if (path_out != nullptr) *path_out = std::move(path);
  return &cached->document;
}

}  // namespace

core::Result<core::Json> client_kv_store_initialize(const ClientKvStoreCommandContext& context,
                                                    std::string_view file_name,
                                                    std::uint64_t schema_version,
                                                    CommandFrame frame) {
  return run_locked(
      context, framed(std::move(frame), "initialize", file_name),
      [&]() -> core::Result<core::Json> {
        TRY(store::initialize_store(context.store.config_dir, file_name, schema_version,
                                    context.store.inject_write_failure));
        return core::Json(nullptr);
      });
}

core::Result<core::Json> client_kv_store_read(const ClientKvStoreCommandContext& context,
                                              std::string_view file_name, std::string_view key,
                                              CommandFrame frame) {
  return run_locked(
      context, framed(std::move(frame), "read", file_name), [&]() -> core::Result<core::Json> {
        if (store::is_reserved_store_key(key)) {
          return core::fail(fmt::format("reserved store key cannot be read as data: {}", key));
        }
        const store::StoreDocument& document = *TRY(read_named_store(context, file_name));
        core::Json reply = core::Json::object();
        reply["revision"] = store::store_revision(document);
        auto found = document.find(key);
        reply["exists"] = found != document.end();
        reply["value"] = found != document.end() ? found->second : core::Json(nullptr);
        return reply;
      });
}

core::Result<core::Json> client_kv_store_snapshot(const ClientKvStoreCommandContext& context,
                                                  std::string_view file_name, CommandFrame frame) {
  return run_locked(
      context, framed(std::move(frame), "snapshot", file_name), [&]() -> core::Result<core::Json> {
        const store::StoreDocument& document = *TRY(read_named_store(context, file_name));
        core::Json entries = core::Json::array();
        // store_data_entries yields key order, which is byte order.
        for (auto& [key, value] : store::store_data_entries(document)) {
          entries.push_back(core::Json::array({key, std::move(value)}));
        }
        core::Json reply = core::Json::object();
        reply["revision"] = store::store_revision(document);
        reply["entries"] = std::move(entries);
        auto last = document.find(store::last_mutation_key);
        reply["lastMutation"] = last != document.end() ? last->second : core::Json(nullptr);
        return reply;
      });
}

core::Result<core::Json> client_kv_store_mutate(const ClientKvStoreCommandContext& context,
                                                std::string_view file_name,
                                                std::vector<ClientKvStoreEntry> entries,
                                                const std::vector<std::string>& deleted_keys,
                                                std::optional<std::uint64_t> expected_revision,
                                                CommandFrame frame) {
  return run_locked(
      context, framed(std::move(frame), "mutate", file_name), [&]() -> core::Result<core::Json> {
        auto outcome = TRY(store::mutate_store(context.store, file_name, std::move(entries),
                                               deleted_keys, expected_revision));
        return core::Json(outcome);
      });
}

core::Result<core::Json> client_kv_store_get_reserved(const ClientKvStoreCommandContext& context,
                                                      std::string_view file_name,
                                                      std::string_view key, CommandFrame frame) {
  return run_locked(context, framed(std::move(frame), "get_reserved", file_name),
                    [&]() -> core::Result<core::Json> {
                      if (!is_supported_reserved_key(key))
                        return core::fail(unsupported_reserved_text(key));
                      const store::StoreDocument& document =
                          *TRY(read_named_store(context, file_name));
                      auto found = document.find(key);
                      return found != document.end() ? found->second : core::Json(nullptr);
                    });
}

core::Result<core::Json> client_kv_store_set_reserved(const ClientKvStoreCommandContext& context,
                                                      std::string_view file_name,
                                                      std::string_view key, const core::Json& value,
                                                      CommandFrame frame) {
  return run_locked(
      context, framed(std::move(frame), "set_reserved", file_name),
      [&]() -> core::Result<core::Json> {
        if (!is_supported_reserved_key(key)) return core::fail(unsupported_reserved_text(key));
        // The schema version is what initialisation compares: a number, or null.
        if (key == store::version_key && !value.is_null() &&
            !store::is_non_negative_integer(value)) {
          return core::fail(fmt::format("reserved store key {} takes a non-negative integer", key));
        }
        std::filesystem::path path;
        store::StoreDocument document = *TRY(read_named_store(context, file_name, &path));
        document.insert_or_assign(std::string(key), value);
        auto serialized = store::serialize_store_document(document);
        if (!serialized) {
          return core::fail(
              fmt::format("serialize store {}: {}", platform::path_text(path), serialized.error()));
        }
        const std::string text = std::move(*serialized);
        TRY(store::check_store_file_growth(file_name, path, text.size()));
        TRY(store::write_store_text(path, text, context.store.inject_write_failure));
        return core::Json(nullptr);
      });
}

core::Result<core::Json> client_kv_store_flush(const ClientKvStoreCommandContext& context,
                                               std::string_view file_name, CommandFrame frame) {
  return run_locked(
      context, framed(std::move(frame), "flush", file_name), [&]() -> core::Result<core::Json> {
        std::filesystem::path path;
        const store::StoreDocument document = *TRY(read_named_store(context, file_name, &path));
        TRY(store::write_store_file(path, document, context.store.inject_write_failure));
        return core::Json(nullptr);
      });
}

}  // namespace velquist_lib::commands::client_kv_store
