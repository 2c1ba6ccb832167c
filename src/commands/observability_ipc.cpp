#include "src/commands/observability_ipc.h"

#include <string>

#include "src/observability/observability_state.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"

namespace velquist_lib::command_wrappers {

namespace {

// Events to every window; the shell says why one could not be delivered.
observability::BroadcastEvent broadcast_of(shell::App& app) {
  return [&app](std::string_view event, const core::Json& payload) -> core::Status {
    return app.emit(event, payload);
  };
}

// The state start-up registers; a call before that is refused, not a crash.
template <class T>
T* registered(shell::Invoke& call, std::string_view type_name) {
  T* state = call.app->try_state<T>();
  if (state == nullptr) call.responder.reject("`" + call.command + "` needs " + std::string(type_name) + ", not registered");
  return state;
}

}  // namespace

void get_observability_consent(shell::Invoke call) {
  auto* state = registered<observability::NativeObservabilityState>(call, "NativeObservabilityState");
  if (state == nullptr) return;
  call.responder.resolve(observability::get_observability_consent(*state));
}

void set_observability_consent(shell::Invoke call) {
  auto enabled = shell::decode_arg<bool>(call, "set_observability_consent", "enabled");
  if (!enabled) {
    call.responder.reject(std::move(enabled).error());
    return;
  }
  auto* state = registered<observability::NativeObservabilityState>(call, "NativeObservabilityState");
  if (state == nullptr) return;
  auto* context = registered<observability::ObservabilityCommandContext>(call, "ObservabilityCommandContext");
  if (context == nullptr) return;
  shell::answer(call, observability::set_observability_consent(*state, *enabled, context->patch_settings_store,
                                                        broadcast_of(*call.app)));
}

}  // namespace velquist_lib::command_wrappers
