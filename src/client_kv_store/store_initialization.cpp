#include "src/client_kv_store/store_initialization.h"

#include <fmt/format.h>

#include "src/client_kv_store/store_envelope.h"
#include "src/client_kv_store/store_keys.h"
#include "src/client_kv_store/store_writer.h"
#include "src/platform/files.h"

namespace velquist_lib::client_kv_store {

namespace {

bool holds_envelope(const core::Json& value) {
  return value.is_object() && value.find(envelope_marker) != value.end();
}

}  // namespace

core::Status initialize_store(const ConfigDirResolver& config_dir, std::string_view file_name,
                              std::uint64_t schema_version,
                              const WriteFailureHook& inject_write_failure) {
  const std::filesystem::path path = TRY(store_file_path(config_dir, file_name));
  StoreDocument document = TRY(read_store_file(path));

  if (auto version = document.find(version_key);
      version != document.end() && is_non_negative_integer(version->second) &&
      non_negative_integer(version->second) > schema_version) {
    return {};
  }

  const std::filesystem::path temporary = TRY(temporary_store_path(path));
  if (auto removed = platform::remove_file(temporary);
      !removed && !platform::is_not_found(removed.error())) {
    // A read-only folder refuses even the removal of a file that is not
    // there; only a temporary file that stays behind is a failure.
    const auto present = platform::path_exists(temporary);
    if (!present || *present) {
      return core::fail(fmt::format("remove stale temporary store for {}: {}",
                                    platform::path_text(path), removed.error().text()));
    }
  }

  bool changed = false;
  // A version of any kind counts as present; a lower one is not raised.
  if (!document.contains(version_key)) {
    document.emplace(std::string(version_key), core::Json(schema_version));
    changed = true;
  }
  if (auto revision = document.find(revision_key);
      revision == document.end() || !is_non_negative_integer(revision->second)) {
    document.insert_or_assign(std::string(revision_key), core::Json(std::uint64_t{0}));
    changed = true;
  }

  // Envelopes are judged against the document as it stood before any of them
  // was settled, so the order of visiting keys does not matter.
  bool any_envelope = false;
  for (const auto& [key, value] : document) {
    if (!is_reserved_store_key(key) && holds_envelope(value)) any_envelope = true;
  }
  const StoreDocument before = any_envelope ? document : StoreDocument{};
  for (auto entry = document.begin(); entry != document.end();) {
    const std::string& key = entry->first;
    if (key == updated_at_key || is_mutation_commit_key(key)) {
      entry = document.erase(entry);
      changed = true;
      continue;
    }
    if (is_reserved_store_key(key) || !holds_envelope(entry->second)) {
      ++entry;
      continue;
    }
    StoreEntryRead read = store_envelope_fields(key, &before.at(key), before);
    changed = true;
    if (read.state == StoreEntryState::present) {
      entry->second = std::move(*read.value);
      ++entry;
    } else {
      entry = document.erase(entry);
    }
  }

  if (changed) TRY(write_store_file(path, document, inject_write_failure));
  return {};
}

}  // namespace velquist_lib::client_kv_store
