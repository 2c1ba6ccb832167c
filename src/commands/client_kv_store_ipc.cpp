#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"
#include "src/client_kv_store/client_kv_store.h"
#include "src/core/json_decode.h"
#include "src/commands/client_kv_store_ipc.h"

namespace velquist_lib::command_wrappers {

namespace kv = velquist_lib::commands::client_kv_store;

namespace {

using KvBody = std::function<core::Result<core::Json>(const kv::ClientKvStoreCommandContext&, kv::CommandFrame)>;

template <class T>
core::Result<T, core::Json> kv_arg(const shell::Invoke& call, std::string_view key) {
  const core::Json* member = TRY(shell::find_argument(call, call.command, key, false));
  auto value = core::decode_json<T>(*member);
  if (!value) return core::fail(shell::invalid_args(call.command, key, value.error().text()));
  return std::move(*value);
}

template <class T>
core::Result<std::optional<T>, core::Json> kv_optional_arg(const shell::Invoke& call, std::string_view key) {
  const core::Json* member = TRY(shell::find_argument(call, call.command, key, true));
  if (!member) return std::optional<T>();
  auto value = core::decode_json<T>(*member);
  if (!value) return core::fail(shell::invalid_args(call.command, key, value.error().text()));
  return std::optional<T>(std::move(*value));
}

// The asynchronous half of every store command: the arguments are decoded,
// the timing id is taken, then the body runs on the blocking pool under the
// file's lock and answers the call.
void run_on_blocking_pool(shell::Invoke& call, std::string_view operation, KvBody body) {
  const auto& context = call.app->state<kv::ClientKvStoreCommandContext>();
  kv::CommandFrame frame;
  frame.caller_label = call.window_label;
  frame.timing_id = kv::take_startup_timing_id(context);
  frame.queued_at = context.clock->monotonic();
  shell::answer_on_blocking_pool(call, fmt::format("client KV store {}", operation),
                                 [&context, frame = std::move(frame), body = std::move(body)]() mutable {
                                   return body(context, std::move(frame));
                                 });
}

// Entries as {key, value} (other members ignored) or [key, value].
core::Result<std::vector<kv::ClientKvStoreEntry>, core::Json> kv_entries_arg(const shell::Invoke& call) {
  constexpr std::string_view key = "entries";
  const core::Json* member = TRY(shell::find_argument(call, call.command, key, false));
  auto invalid = [&](const core::JsonError& error) { return shell::invalid_args(call.command, key, error.text()); };
  if (!member->is_array()) return core::fail(invalid(core::json_invalid_type(*member, "a sequence")));
  std::vector<kv::ClientKvStoreEntry> entries;
  entries.reserve(member->size());
  for (const core::Json& element : *member) {
    kv::ClientKvStoreEntry entry;
    auto read = core::decode_json_record(element, {.name = "ClientKvStoreEntry"},
                                         {{"key", entry.key}, {"value", entry.value}});
    if (!read) return core::fail(invalid(read.error()));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

void client_kv_store_initialize(shell::Invoke call) {
  auto args = [&]() -> core::Result<std::pair<std::string, std::uint64_t>, core::Json> {
    std::string file_name = TRY(kv_arg<std::string>(call, "fileName"));
    const std::uint64_t schema_version = TRY(kv_arg<std::uint64_t>(call, "schemaVersion"));
    return std::pair{std::move(file_name), schema_version};
  }();
  if (!shell::decoded_or_rejected(call, args)) return;
  run_on_blocking_pool(call, "initialize", [args = std::move(*args)](const auto& context, kv::CommandFrame frame) {
    return kv::client_kv_store_initialize(context, args.first, args.second, std::move(frame));
  });
}

void client_kv_store_read(shell::Invoke call) {
  auto args = [&]() -> core::Result<std::pair<std::string, std::string>, core::Json> {
    std::string file_name = TRY(kv_arg<std::string>(call, "fileName"));
    std::string key = TRY(kv_arg<std::string>(call, "key"));
    return std::pair{std::move(file_name), std::move(key)};
  }();
  if (!shell::decoded_or_rejected(call, args)) return;
  run_on_blocking_pool(call, "read", [args = std::move(*args)](const auto& context, kv::CommandFrame frame) {
    return kv::client_kv_store_read(context, args.first, args.second, std::move(frame));
  });
}

void client_kv_store_snapshot(shell::Invoke call) {
  auto file_name = kv_arg<std::string>(call, "fileName");
  if (!shell::decoded_or_rejected(call, file_name)) return;
  run_on_blocking_pool(call, "snapshot", [file_name = std::move(*file_name)](const auto& context, kv::CommandFrame frame) {
    return kv::client_kv_store_snapshot(context, file_name, std::move(frame));
  });
}

void client_kv_store_mutate(shell::Invoke call) {
  struct Args {
    std::string file_name;
    std::vector<kv::ClientKvStoreEntry> entries;
    std::vector<std::string> deleted_keys;
    std::optional<std::uint64_t> expected_revision;
  };
  auto args = [&]() -> core::Result<Args, core::Json> {
    Args out;
    out.file_name = TRY(kv_arg<std::string>(call, "fileName"));
    out.entries = TRY(kv_entries_arg(call));
    out.deleted_keys = TRY(kv_arg<std::vector<std::string>>(call, "deletedKeys"));
    out.expected_revision = TRY(kv_optional_arg<std::uint64_t>(call, "expectedRevision"));
    return out;
  }();
  if (!shell::decoded_or_rejected(call, args)) return;
  run_on_blocking_pool(call, "mutate", [args = std::move(*args)](const auto& context, kv::CommandFrame frame) {
    return kv::client_kv_store_mutate(context, args.file_name, args.entries, args.deleted_keys,
                                      args.expected_revision, std::move(frame));
  });
}

void client_kv_store_get_reserved(shell::Invoke call) {
  auto args = [&]() -> core::Result<std::pair<std::string, std::string>, core::Json> {
    std::string file_name = TRY(kv_arg<std::string>(call, "fileName"));
    std::string key = TRY(kv_arg<std::string>(call, "key"));
    return std::pair{std::move(file_name), std::move(key)};
  }();
  if (!shell::decoded_or_rejected(call, args)) return;
  run_on_blocking_pool(call, "get_reserved", [args = std::move(*args)](const auto& context, kv::CommandFrame frame) {
    return kv::client_kv_store_get_reserved(context, args.first, args.second, std::move(frame));
  });
}

void client_kv_store_set_reserved(shell::Invoke call) {
  struct Args {
    std::string file_name;
    std::string key;
    core::Json value;
  };
  auto args = [&]() -> core::Result<Args, core::Json> {
    Args out;
    out.file_name = TRY(kv_arg<std::string>(call, "fileName"));
    out.key = TRY(kv_arg<std::string>(call, "key"));
    out.value = TRY(kv_arg<core::Json>(call, "value"));
    return out;
  }();
  if (!shell::decoded_or_rejected(call, args)) return;
  run_on_blocking_pool(call, "set_reserved", [args = std::move(*args)](const auto& context, kv::CommandFrame frame) {
    return kv::client_kv_store_set_reserved(context, args.file_name, args.key, args.value, std::move(frame));
  });
}

void client_kv_store_flush(shell::Invoke call) {
  auto file_name = kv_arg<std::string>(call, "fileName");
  if (!shell::decoded_or_rejected(call, file_name)) return;
  run_on_blocking_pool(call, "flush", [file_name = std::move(*file_name)](const auto& context, kv::CommandFrame frame) {
    return kv::client_kv_store_flush(context, file_name, std::move(frame));
  });
}

}  // namespace velquist_lib::command_wrappers
