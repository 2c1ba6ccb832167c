#include "src/commands/window/task_window_ipc.h"

#include "src/application_actions/application_action_vocabulary.h"
#include "src/window_behaviour/translation_panel_show.h"
#include "src/window_behaviour/window_foreground_activation.h"
#include "src/commands/window/window_visibility_ipc.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;

namespace {

using Decoded = core::Result<void, core::Json>;

core::Result<std::uint8_t, core::Json> decode_open_intent_arg(const shell::Invoke& call) {
  const auto value = TRY(shell::decode_optional_arg<core::Json>(call, call.command, "openIntent"));
  auto intent = decode_open_intent(value);
  if (!intent) return core::fail(shell::invalid_args(call.command, "openIntent", intent.error()));
  return *intent;
}

// Checked only: the reveal's source changes nothing in these shows.
Decoded check_reveal_intent_arg(const shell::Invoke& call) {
  const auto value = TRY(shell::decode_optional_arg<core::Json>(call, call.command, "revealIntent"));
  if (!value) return {};
  if (auto intent = application_actions::parse_reveal_intent(*value); !intent) {
    return core::fail(shell::invalid_args(call.command, "revealIntent", intent.error().message));
  }
  return {};
}

core::Result<bool, core::Json> flag_or(const shell::Invoke& call, std::string_view key, bool absent) {
  const auto value = TRY(shell::decode_optional_arg<bool>(call, call.command, key));
  return value.value_or(absent);
}

core::Result<std::optional<std::int32_t>, core::Json> optional_i32(const shell::Invoke& call, std::string_view key) {
  return shell::decode_optional_arg<std::int32_t>(call, call.command, key);
}

core::Result<cw::TranslationPanelShowRequest, core::Json> decode_near_cursor(const shell::Invoke& call) {
  cw::TranslationPanelShowRequest request;
  request.x = TRY(shell::decode_arg<std::int32_t>(call, call.command, "x"));
  request.y = TRY(shell::decode_arg<std::int32_t>(call, call.command, "y"));
  request.target_x = TRY(optional_i32(call, "targetX"));
  request.target_y = TRY(optional_i32(call, "targetY"));
  request.panel_width = TRY(optional_i32(call, "panelWidth"));
  request.panel_height = TRY(optional_i32(call, "panelHeight"));
  request.offset_x = TRY(optional_i32(call, "offsetX"));
  request.offset_y = TRY(optional_i32(call, "offsetY"));
  request.expected_shortcut_diagnostic_id =
      TRY(shell::decode_optional_arg<std::string>(call, call.command, "expectedShortcutDiagnosticId"));
  request.open_intent = TRY(decode_open_intent_arg(call));
  TRY(check_reveal_intent_arg(call));
  request.requires_keyboard_focus = TRY(flag_or(call, "requiresKeyboardFocus", true));
  request.preserve_position_when_visible = TRY(flag_or(call, "preservePositionWhenVisible", false));
  return request;
}

core::Result<cw::TaskWindowShowRequest, core::Json> decode_task_window(const shell::Invoke& call) {
  cw::TaskWindowShowRequest request;
  request.label = TRY(shell::decode_arg<std::string>(call, call.command, "label"));
  request.topmost = TRY(flag_or(call, "topmost", true));
  request.expected_shortcut_diagnostic_id =
      TRY(shell::decode_optional_arg<std::string>(call, call.command, "expectedShortcutDiagnosticId"));
  request.open_intent = TRY(decode_open_intent_arg(call));
  TRY(check_reveal_intent_arg(call));
  request.requires_keyboard_focus = TRY(flag_or(call, "requiresKeyboardFocus", true));
  request.fixed_trigger_x = TRY(optional_i32(call, "translationFixedTriggerX"));
  request.fixed_trigger_y = TRY(optional_i32(call, "translationFixedTriggerY"));
  request.preserve_position_when_visible = TRY(flag_or(call, "preservePositionWhenVisible", false));
  return request;
}

void answer(shell::Invoke& call, core::Result<cw::OptionalLifecycleRecord> shown) {
  if (!shown) return call.responder.reject(shown.error());
  if (!*shown) return call.responder.resolve(nullptr);
  call.responder.resolve(core::Json(**shown));
}

}  // namespace

void show_task_window(shell::Invoke call) {
  auto request = decode_task_window(call);
  if (!request) return call.responder.reject(std::move(request).error());
  answer(call, cw::show_task_window(*call.app, *request));
}

void show_translation_near_cursor(shell::Invoke call) {
  auto request = decode_near_cursor(call);
  if (!request) return call.responder.reject(std::move(request).error());
  answer(call, cw::show_translation_near_cursor(*call.app, *request));
}

void activate_window(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  // Checked only: both forms activate the same way.
  auto transition = shell::decode_optional_arg<bool>(call, call.command, "capsuleFocusTransition");
  if (!transition) return call.responder.reject(transition.error());
  auto activated = cw::activate_window_foreground(*call.app, *label);
  if (!activated) return call.responder.reject(activated.error());
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
