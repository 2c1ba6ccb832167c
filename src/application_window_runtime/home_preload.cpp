#include "src/application_window_runtime/home_preload.h"

#include <chrono>
#include <memory>

#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/shell/app.h"

namespace velquist_lib::command_wrappers {

namespace {
constexpr std::chrono::milliseconds home_preload_deadline_ms{15000};
}  // namespace

void await_home_preload_deadline(shell::Invoke call) {
  auto responder = std::make_shared<shell::Responder>(std::move(call.responder));
  (void)application_window_runtime::run_window_runtime_timer(*call.app, home_preload_deadline_ms,
                                                             [responder] { responder->resolve(nullptr); });
}

}  // namespace velquist_lib::command_wrappers
