#include "src/commands/mouse_shortcuts_ipc.h"

#include "src/hooks/input_hook_runtime.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

using hooks::InputHookRuntime;

namespace {

InputHookRuntime& hooks_of(const shell::Invoke& call) { return call.app->state<InputHookRuntime>(); }

core::Status install(InputHookRuntime& runtime, const std::vector<std::string>& texts) {
  std::uint64_t mask = 0;
  TRY(runtime.mouse_shortcuts().set(texts, mask));
  runtime.mouse_hook().active_left_button_shortcuts().exchange(mask);
  return {};
}

}  // namespace

void start_mouse_capture(shell::Invoke call) {
  auto& runtime = hooks_of(call);
  runtime.mouse_hook().shortcut_matching_paused().store(true);
  const std::uint64_t sequence = runtime.continuity().next_input_sequence();
  runtime.mouse_capture_active().store(true);
  runtime.raw_input().ensure_raw_input_listener();
  call.responder.resolve(sequence);
}

void stop_mouse_capture(shell::Invoke call) {
  auto& runtime = hooks_of(call);
  runtime.mouse_capture_active().store(false);
  runtime.mouse_hook().shortcut_matching_paused().store(false);
  runtime.raw_input().stop_raw_input_listener();
  call.responder.resolve(nullptr);
}

void start_mouse_shortcut_listener(shell::Invoke call) {
  auto& runtime = hooks_of(call);
  runtime.mouse_shortcut_listener_enabled().store(true);
  runtime.raw_input().ensure_raw_input_listener();
  call.responder.resolve(nullptr);
}

void stop_mouse_shortcut_listener(shell::Invoke call) {
  auto& runtime = hooks_of(call);
  runtime.mouse_shortcut_listener_enabled().store(false);
  // An empty list has no text to refuse, so clearing cannot fail.
  (void)install(runtime, {});
  runtime.raw_input().stop_raw_input_listener();
  call.responder.resolve(nullptr);
}

void set_mouse_shortcuts(shell::Invoke call) {
  constexpr std::string_view command = "set_mouse_shortcuts";
  auto raw = shell::decode_arg<core::Json>(call, command, "shortcuts");
  if (!raw) {
    call.responder.reject(std::move(raw).error());
    return;
  }
  if (!raw->is_array()) {
    call.responder.reject(shell::invalid_args(command, "shortcuts", shell::invalid_type_text(*raw, "a sequence")));
    return;
  }
  std::vector<hooks::MouseTriggerSpec> specs;
  for (const auto& element : *raw) {
    auto spec = hooks::mouse_trigger_spec_from_json(element);
    if (!spec) {
      call.responder.reject(shell::invalid_args(command, "shortcuts", spec.error()));
      return;
    }
    specs.push_back(std::move(*spec));
  }
  if (call.window_label != "main") {
    call.responder.reject("set_mouse_shortcuts is only allowed from the main window");
    return;
  }
  auto texts = hooks::mouse_shortcut_texts(specs);
  if (!texts) {
    call.responder.reject(texts.error());
    return;
  }
  if (auto installed = install(hooks_of(call), *texts); !installed) {
    call.responder.reject(installed.error());
    return;
  }
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
