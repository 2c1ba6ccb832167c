#pragma once

#include <string_view>

#include "src/client_kv_store/store_change.h"
#include "src/core/json.h"
#include "src/core/result.h"

namespace shell {
class App;
}

namespace velquist_lib::commands::client_kv_store {

// Store changes through the shell's application-wide emission: every webview
// window listening for the event and every native listener. The shell only
// queues the deliveries, so a mutation that emits while it holds a store-file
// lock never waits for the main thread. The app must outlive the sink; the
// app's own state registry is where it lives.
class AppStoreChangeSink final : public velquist_lib::client_kv_store::StoreChangeSink {
 public:
  explicit AppStoreChangeSink(shell::App& app) : app_(app) {}
  core::Status emit_to_all(std::string_view event_name, const core::Json& payload) override;

 private:
  shell::App& app_;
};

}  // namespace velquist_lib::commands::client_kv_store
