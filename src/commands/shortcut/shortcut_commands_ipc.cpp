#include "src/commands/shortcut/shortcut_commands_ipc.h"

#include <thread>

#include "src/editing_shortcuts/shortcut_commands.h"
#include "src/window_behaviour/window_handle.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/platform/windowing.h"
#include "src/selection_capture/selection_capture_state.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"

namespace velquist_lib::command_wrappers {

namespace shortcut = velquist_lib::commands::shortcut;

namespace {

// The hook's modifier cache and the capsule suppression, when they run. The
// states live as long as the app, which outlives its blocking tasks.
shortcut::ShortcutActionContext action_context(shell::App& app) {
  shortcut::ShortcutActionContext context;
  if (auto* hooks = app.try_state<hooks::InputHookRuntime>()) context.keyboard.cache = &hooks->modifiers();
  context.suppress_capsule_triggers = [&app] {
    if (auto* selection = app.try_state<selection_capture::SelectionCaptureState>())
      selection->pipeline().suppress_capsule_triggers();
  };
  return context;
}

core::Result<core::Json> action_reply(core::Status status) {
  if (!status) return core::fail(std::move(status).error());
  return core::Json(nullptr);
}

}  // namespace

void simulate_keyboard_shortcut(shell::Invoke call) {
  auto key = shell::decode_arg<std::string>(call, "simulate_keyboard_shortcut", "key");
  if (!shell::decoded_or_rejected(call, key)) return;
  auto allowed = shortcut::allowed_shortcut_key(*key);
  if (!allowed) {
    call.responder.reject(std::move(allowed).error());
    return;
  }
  shell::answer_on_blocking_pool(call, "simulate keyboard shortcut",
                                 [context = action_context(*call.app), lowered = std::move(*allowed)] {
                                   return action_reply(shortcut::run_shortcut_action(context, lowered));
                                 });
}

void hide_and_simulate_shortcut(shell::Invoke call) {
  constexpr std::string_view command = "hide_and_simulate_shortcut";
  auto label = shell::decode_arg<std::string>(call, command, "label");
  if (!shell::decoded_or_rejected(call, label)) return;
  auto key = shell::decode_arg<std::string>(call, command, "key");
  if (!shell::decoded_or_rejected(call, key)) return;
  // Checked for shape only; the injection does not use them.
  auto target = shell::decode_optional_arg<core::Json>(call, command, "target");
  if (!shell::decoded_or_rejected(call, target)) return;
  if (*target) {
    if (auto shaped = selection_capture::selection_target_from_json(**target); !shaped) {
      call.responder.reject(shell::invalid_args(command, "target", shaped.error()));
      return;
    }
  }
  auto session = shell::decode_optional_arg<std::uint64_t>(call, command, "selectionSessionId");
  if (!shell::decoded_or_rejected(call, session)) return;
  auto allowed = shortcut::allowed_shortcut_key(*key);
  if (!allowed) {
    call.responder.reject(std::move(allowed).error());
    return;
  }
  if (!call.app->window(*label)) {
    call.responder.reject("Window '" + *label + "' not found");
    return;
  }
  auto hwnd = commands::window::window_handle(*call.app, *label);
  if (!hwnd) {
    call.responder.reject(std::move(hwnd).error());
    return;
  }
  (void)platform::show_window(*hwnd, platform::sw::hide);
  shell::answer_on_blocking_pool(
      call, "hide and simulate shortcut",
      [context = action_context(*call.app), lowered = std::move(*allowed), hidden = *hwnd] {
        shortcut::wait_for_foreground_to_leave(hidden, core::system_clock(),
                                               [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
        return action_reply(shortcut::run_shortcut_action(context, lowered));
      });
}

}  // namespace velquist_lib::command_wrappers
