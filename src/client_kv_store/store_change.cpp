#include "src/client_kv_store/store_change.h"

#include "src/client_kv_store/store_log.h"

namespace velquist_lib::client_kv_store {

void to_json(core::Json& json, const ClientKvStoreChangedValue& value) {
  json = core::Json::object();
  json["key"] = value.key;
  json["exists"] = value.exists;
  json["value"] = value.value;
}

void to_json(core::Json& json, const ClientKvStoreChange& change) {
  json = core::Json::object();
  json["fileName"] = change.file_name;
  json["keys"] = change.keys;
  json["mutationId"] = change.mutation_id;
  json["revision"] = change.revision;
  json["values"] = change.values;
}

void emit_store_change(StoreChangeSink* sink, const ClientKvStoreChange& change) {
  if (sink == nullptr) return;
  if (auto sent = sink->emit_to_all(store_changed_event, core::Json(change)); !sent) {
    log_change_emit_failure(change.file_name, change.revision, sent.error());
  }
}

}  // namespace velquist_lib::client_kv_store
