#include "src/commands/window/window_runtime_ipc.h"

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_records.h"
#include "src/application_window_runtime/window_runtime_snapshot.h"
#include "src/window_behaviour/secondary_window_ensure.h"
#include "src/window_behaviour/window_state_saver.h"
#include "src/shell/args.h"
#include "src/upgrade_acceptance/upgrade_acceptance.h"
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

namespace {

// Ensures the staged window the call names; true once it is ready.
core::Result<bool, core::Json> ensure_named_secondary_window(shell::Invoke& call) {
  const std::string label = TRY(shell::decode_arg<std::string>(call, call.command, "label"));
  const auto kind = awr::application_window_kind_from_label(label);
  if (!kind) return core::fail(core::Json("unknown application window '" + label + "'"));
  auto ensured = commands::window::ensure_secondary_application_window_inner(*call.app, *kind);
  if (!ensured) return core::fail(core::Json(ensured.error().message));
  return true;
}

}  // namespace

void ensure_secondary_application_window(shell::Invoke call) {
  auto ensured = ensure_named_secondary_window(call);
  if (!ensured) return call.responder.reject(ensured.error());
  call.responder.resolve(nullptr);
}

void prewarm_secondary_application_window(shell::Invoke call) {
  // An upgrade-acceptance run measures the start as it is: nothing is prewarmed.
  if (process_upgrade_acceptance_session().get() != nullptr) return call.responder.resolve(false);
  auto ensured = ensure_named_secondary_window(call);
  if (!ensured) return call.responder.reject(ensured.error());
  call.responder.resolve(true);
}

}  // namespace velquist_lib::command_wrappers
