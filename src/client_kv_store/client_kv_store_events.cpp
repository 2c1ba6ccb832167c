#include "src/client_kv_store/client_kv_store_events.h"

#include "src/shell/app.h"

namespace velquist_lib::commands::client_kv_store {

core::Status AppStoreChangeSink::emit_to_all(std::string_view event_name,
                                             const core::Json& payload) {
  // Sent as the mutation ends: the calling page gets it with its answer.
  return app_.emit_with_answer(event_name, payload);
}

}  // namespace velquist_lib::commands::client_kv_store
