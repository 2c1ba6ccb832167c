#include "src/client_kv_store/store_mutation.h"

#include <fmt/format.h>

#include <atomic>
#include <limits>
#include <set>

#include "src/client_kv_store/store_cache.h"
#include "src/client_kv_store/store_keys.h"
#include "src/client_kv_store/store_writer.h"
#include "src/platform/environment.h"
#include "src/platform/files.h"

namespace velquist_lib::client_kv_store {

namespace {

// Shared by every file and native writer for the life of the process: the
// mutation ids it numbers carry the process id, so they are unique per process.
std::atomic<std::uint64_t> mutation_sequence{1};

// What each distinct key of the mutation now holds, within the event's value
// budget (measured by the member's text form, already rendered for the write).
std::vector<ClientKvStoreChangedValue> changed_values(const CachedStore& store,
                                                      const std::vector<std::string>& keys) {
  std::vector<ClientKvStoreChangedValue> values;
  std::set<std::string_view> seen;
  std::size_t budget = max_change_event_value_bytes;
  for (const std::string& key : keys) {
    if (!seen.insert(key).second) continue;
    auto found = store.document.find(key);
    if (found == store.document.end()) {
      values.push_back({key, false, core::Json(nullptr)});
      continue;
    }
    const std::size_t size = member_text_bytes(store, key).value_or(budget + 1);
    if (size > budget) continue;
    budget -= size;
    values.push_back({key, true, found->second});
  }
  return values;
}

}  // namespace

void to_json(core::Json& json, const ClientKvStoreEntry& entry) {
  json = core::Json::object();
  json["key"] = entry.key;
  json["value"] = entry.value;
}

void to_json(core::Json& json, const StoreMutationOutcome& outcome) {
  json = core::Json::object();
  json["applied"] = outcome.applied;
  json["revision"] = outcome.revision;
  json["mutationId"] = outcome.mutation_id ? core::Json(*outcome.mutation_id) : core::Json(nullptr);
}

std::uint64_t take_mutation_sequence() {
  return mutation_sequence.fetch_add(1, std::memory_order_relaxed);
}

std::string format_mutation_id(std::string_view file_name, std::uint64_t process_id,
                               std::uint64_t revision, std::uint64_t sequence) {
  return fmt::format("{}:native:{}:{}:{}", file_name, process_id, revision, sequence);
}

core::Status check_store_file_growth(std::string_view file_name, const std::filesystem::path& path,
                                     std::size_t new_size) {
  if (new_size <= max_store_file_bytes) return {};
  // Every store command reads and rewrites the whole file, so one huge
  // value would slow every later call of every window. A file that is
  // already larger may still shrink.
  const auto metadata = platform::file_metadata(path);
  const std::uint64_t before = metadata ? metadata->size_bytes : 0;
  if (new_size <= before) return {};
  return core::fail(fmt::format(
      "store file {} would grow to {} bytes, over its limit of {} bytes; the change was not "
      "written",
      file_name, new_size, max_store_file_bytes));
}

core::Result<StoreMutationOutcome> mutate_store(const StoreContext& context,
                                                std::string_view file_name,
                                                std::vector<ClientKvStoreEntry> entries,
                                                const std::vector<std::string>& deletions,
                                                std::optional<std::uint64_t> expected_revision) {
  const std::filesystem::path path = TRY(store_file_path(context.config_dir, file_name));
  CachedStore& store = *TRY(cached_store(file_name, path));
  StoreDocument& document = store.document;
  const std::uint64_t current = store_revision(document);

  // A stale caller learns the current revision before anything else is checked.
  if (expected_revision && *expected_revision != current) {
    return StoreMutationOutcome{false, current, std::nullopt};
  }

  std::vector<std::string> keys;
  keys.reserve(entries.size() + deletions.size());
  for (const auto& entry : entries) keys.push_back(entry.key);
  for (const auto& key : deletions) keys.push_back(key);
  if (keys.empty()) return StoreMutationOutcome{true, current, std::nullopt};

  for (const auto& key : keys) {
    if (is_reserved_store_key(key)) {
      return core::fail(fmt::format("reserved store key cannot be mutated as data: {}", key));
    }
  }
  if (current == std::numeric_limits<std::uint64_t>::max()) {
    return core::fail(fmt::format("store revision overflow for {}", file_name));
  }
  const std::uint64_t revision = current + 1;
  std::string mutation_id = format_mutation_id(file_name, platform::current_process_id(), revision,
                                               take_mutation_sequence());

  // The copy in memory now runs ahead of the file: until the write succeeds
  // it is not trusted, so any failure below reads the file again next time.
  store.valid = false;
  // Moved, not copied: a large value is already in memory once as the call's text.
  for (auto& entry : entries)
    document.insert_or_assign(std::move(entry.key), std::move(entry.value));
  for (const auto& key : deletions) {
    if (auto found = document.find(key); found != document.end()) document.erase(found);
  }
  document.insert_or_assign(std::string(revision_key), core::Json(revision));
  document.insert_or_assign(std::string(last_mutation_key),
                            mutation_record(keys, mutation_id, revision));

  std::vector<std::string> changed = keys;
  changed.emplace_back(revision_key);
  changed.emplace_back(last_mutation_key);
  if (auto rendered = refresh_member_texts(store, changed); !rendered) {
    return core::fail(
        fmt::format("serialize store {}: {}", platform::path_text(path), rendered.error()));
  }
  const std::string& text = assemble_store_text(store);
  TRY(check_store_file_growth(file_name, path, text.size()));
  TRY(write_store_text(path, text, context.inject_write_failure));
  mark_store_written(store);

  if (file_name != credentials_store_file && context.changes) {
    emit_store_change(context.changes.get(), {std::string(file_name), keys, mutation_id, revision,
                                              changed_values(store, keys)});
  }
  return StoreMutationOutcome{true, revision, std::move(mutation_id)};
}

}  // namespace velquist_lib::client_kv_store
