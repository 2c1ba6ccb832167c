#include "src/commands/window/window_runtime_ipc.h"

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_records.h"
#include "src/application_window_runtime/window_runtime_snapshot.h"
#include "src/commands/window/window_state_saver.h"
#include "src/shell/app.h"

namespace velquist_lib::command_wrappers {

namespace awr = application_window_runtime;

void get_application_window_runtime_snapshot(shell::Invoke call) {
  auto snapshot = awr::snapshot_application_window_runtime(call.app->state<awr::ApplicationWindowRuntime>());
  if (!snapshot) return call.responder.reject(snapshot.error());
  call.responder.resolve(core::Json(*snapshot));
}

void get_window_defaults(shell::Invoke call) { call.responder.resolve(awr::window_defaults()); }

void save_window_state(shell::Invoke call) {
  auto* saver = call.app->try_state<commands::window::WindowStateSaver>();
  if (!saver || !saver->save_now) {
    return call.responder.reject("`" + call.command + "` is not available in this build");
  }
  auto saved = saver->save_now(*call.app);
  if (!saved) return call.responder.reject(saved.error());
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
