#include "src/commands/client_kv_store_ipc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/client_kv_store/client_kv_store.h"
#include "src/core/json_decode.h"

namespace velquist_lib::commands::client_kv_store {

namespace {

using Context = ClientKvStoreCommandContext;

// Every record carries the frame its call's arrival stamps: the caller, the
// start-up timing id and the time it was queued.
struct FileArgs {
  std::string file_name;
  CommandFrame frame;
};

struct KeyArgs {
  std::string file_name;
  std::string key;
  CommandFrame frame;
};

struct InitializeArgs {
  std::string file_name;
  std::uint64_t schema_version = 0;
  CommandFrame frame;
};

struct MutateArgs {
  std::string file_name;
  std::vector<ClientKvStoreEntry> entries;
  std::vector<std::string> deleted_keys;
  std::optional<std::uint64_t> expected_revision;
  CommandFrame frame;
};

struct SetReservedArgs {
  std::string file_name;
  std::string key;
  core::Json value;
  CommandFrame frame;
};

// Entries as {key, value} (other members ignored) or [key, value].
core::Result<std::vector<ClientKvStoreEntry>, core::JsonError> read_entries(
    const core::Json& json) {
  if (!json.is_array()) return core::fail(core::json_invalid_type(json, "a sequence"));
  std::vector<ClientKvStoreEntry> entries;
  entries.reserve(json.size());
  for (const core::Json& element : json) {
    ClientKvStoreEntry entry;
    TRY(core::decode_json_record(element, {.name = "ClientKvStoreEntry"},
                                 {{"key", entry.key}, {"value", entry.value}}));
    entries.push_back(std::move(entry));
  }
  return entries;
}

shell::ArgStatus read_args(const shell::ArgReader& in, FileArgs& args) {
  return in.read({{"fileName", args.file_name}});
}
shell::ArgStatus read_args(const shell::ArgReader& in, KeyArgs& args) {
  return in.read({{"fileName", args.file_name}, {"key", args.key}});
}
shell::ArgStatus read_args(const shell::ArgReader& in, InitializeArgs& args) {
  return in.read({{"fileName", args.file_name}, {"schemaVersion", args.schema_version}});
}
shell::ArgStatus read_args(const shell::ArgReader& in, MutateArgs& args) {
  return in.read({{"fileName", args.file_name},
                  {"entries", args.entries, &read_entries},
                  {"deletedKeys", args.deleted_keys},
                  {"expectedRevision", args.expected_revision}});
}
shell::ArgStatus read_args(const shell::ArgReader& in, SetReservedArgs& args) {
  return in.read({{"fileName", args.file_name}, {"key", args.key}, {"value", args.value}});
}

template <class Args>
void on_arrival(Context& context, Args& args, const shell::CallFacts& facts) {
  args.frame.caller_label = facts.window_label;
  args.frame.timing_id = take_startup_timing_id(context);
  args.frame.queued_at = context.clock->monotonic();
}

constexpr shell::RunsOn pool = shell::RunsOn::blocking_pool;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("client_kv_store")
      .fault([](std::string_view command, std::string_view what) -> core::Json {
        return worker_fault_text(command, what);
      })
      .row<InitializeArgs>("client_kv_store_initialize", pool,
                           [](Context& context, InitializeArgs args) {
                             return client_kv_store_initialize(context, args.file_name,
                                                               args.schema_version,
                                                               std::move(args.frame));
                           })
      .row<KeyArgs>("client_kv_store_read", pool,
                    [](Context& context, KeyArgs args) {
                      return client_kv_store_read(context, args.file_name, args.key,
                                                  std::move(args.frame));
                    })
      .row<FileArgs>("client_kv_store_snapshot", pool,
                     [](Context& context, FileArgs args) {
                       return client_kv_store_snapshot(context, args.file_name,
                                                       std::move(args.frame));
                     })
      .row<MutateArgs>("client_kv_store_mutate", pool,
                       [](Context& context, MutateArgs args) {
                         return client_kv_store_mutate(
                             context, args.file_name, std::move(args.entries), args.deleted_keys,
                             args.expected_revision, std::move(args.frame));
                       })
      .row<KeyArgs>("client_kv_store_get_reserved", pool,
                    [](Context& context, KeyArgs args) {
                      return client_kv_store_get_reserved(context, args.file_name, args.key,
                                                          std::move(args.frame));
                    })
      .row<SetReservedArgs>("client_kv_store_set_reserved", pool,
                            [](Context& context, SetReservedArgs args) {
                              return client_kv_store_set_reserved(context, args.file_name, args.key,
                                                                  args.value,
                                                                  std::move(args.frame));
                            })
      .row<FileArgs>("client_kv_store_flush", pool,
                     [](Context& context, FileArgs args) {
                       return client_kv_store_flush(context, args.file_name, std::move(args.frame));
                     })
      .done();
}

}  // namespace velquist_lib::commands::client_kv_store
