#include "src/commands/capsule_hooks_ipc.h"

#include "src/hooks/capsule_hooks.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace body = velquist_lib::commands::capsule_hooks;
using hooks::InputHookRuntime;

namespace {

InputHookRuntime& runtime_of(const shell::Invoke& call) { return call.app->state<InputHookRuntime>(); }

}  // namespace

void start_capsule_hooks(shell::Invoke call) {
  body::start_capsule_hooks(runtime_of(call));
  call.responder.resolve(nullptr);
}

void stop_capsule_hooks(shell::Invoke call) {
  body::stop_capsule_hooks(runtime_of(call));
  call.responder.resolve(nullptr);
}

void get_capsule_hooks_failure(shell::Invoke call) { call.responder.resolve(nullptr); }

void pause_gesture_matching(shell::Invoke call) {
  body::pause_gesture_matching(runtime_of(call));
  call.responder.resolve(nullptr);
}

void resume_gesture_matching(shell::Invoke call) {
  body::resume_gesture_matching(runtime_of(call));
  call.responder.resolve(nullptr);
}

void begin_shortcut_recording(shell::Invoke call) {
  call.responder.resolve(body::begin_shortcut_recording(runtime_of(call)));
}

void end_shortcut_recording(shell::Invoke call) {
  body::end_shortcut_recording(runtime_of(call));
  call.responder.resolve(nullptr);
}

void current_input_epoch(shell::Invoke call) {
  const auto epoch = body::current_input_epoch(runtime_of(call));
  call.responder.resolve(epoch ? core::Json(*epoch) : core::Json(nullptr));
}

}  // namespace velquist_lib::command_wrappers

namespace velquist_lib::command_wrappers {

void set_capsule_hooks_config(shell::Invoke call) {
  constexpr std::string_view command = "set_capsule_hooks_config";
  auto raw = shell::decode_arg<core::Json>(call, command, "config");
  if (!raw) {
    call.responder.reject(std::move(raw).error());
    return;
  }
  auto config = hooks::capsule_hooks_config_from_json(*raw);
  if (!config) {
    call.responder.reject(shell::invalid_args(command, "config", config.error()));
    return;
  }
  body::set_capsule_hooks_config(runtime_of(call), std::move(*config));
  call.responder.resolve(nullptr);
}

void set_selection_instant_translation_config(shell::Invoke call) {
  constexpr std::string_view command = "set_selection_instant_translation_config";
  auto raw = shell::decode_arg<core::Json>(call, command, "config");
  if (!raw) {
    call.responder.reject(std::move(raw).error());
    return;
  }
  auto config = hooks::selection_instant_translation_config_from_json(*raw);
  if (!config) {
    call.responder.reject(shell::invalid_args(command, "config", config.error()));
    return;
  }
  if (!body::set_selection_instant_translation_config(runtime_of(call), *config)) {
    call.responder.reject(body::selection_capture_unavailable_error());
    return;
  }
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
