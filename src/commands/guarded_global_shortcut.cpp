#include "src/commands/guarded_global_shortcut.h"

#include <charconv>

#include "src/commands/window/shortcut_activation_slot.h"
#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/platform/hot_keys.h"
#include "src/shell/log.h"

namespace velquist_lib::commands::guarded_global_shortcut {

namespace {

constexpr std::string_view log_target = "velquist_lib::commands::guarded_global_shortcut";

std::uint8_t guarded_families(const shell::services::Shortcut& shortcut) {
  std::uint8_t families = 0;
  if (shortcut.modifiers & platform::mod::alt) families |= hooks::held_family::alt;
  if (shortcut.modifiers & platform::mod::shift) families |= hooks::held_family::shift;
  if (shortcut.modifiers & platform::mod::win) families |= hooks::held_family::win;
  return families;
}

}  // namespace

std::string invalid_channel_text(std::string_view value) {
  return "invalid channel value `" + std::string(value) + "`, expected a string in the `__CHANNEL__:ID` format";
}

bool is_channel_text(std::string_view value) {
  if (!value.starts_with(shell::channel_argument_prefix)) return false;
  const std::string_view digits = value.substr(shell::channel_argument_prefix.size());
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  return !digits.empty() && error == std::errc{} && end == digits.data() + digits.size();
}

core::Json shortcut_event_message(const shell::services::Shortcut& shortcut, shell::services::ShortcutState state,
                                  const std::string& diagnostic_id, std::int64_t activated_at_ms,
                                  std::uint64_t input_sequence) {
  core::Json message = core::Json::object();
  message["shortcut"] = shortcut.text;
  message["id"] = shortcut.id();
  message["state"] = shell::services::shortcut_state_text(state);
  message["diagnosticId"] = diagnostic_id;
  if (state == shell::services::ShortcutState::pressed) {
    message["activatedAtMs"] = activated_at_ms;
    message["inputSequence"] = input_sequence;
  }
  return message;
}

void handle_shortcut_press(shell::App& app, hooks::InputHookRuntime& runtime, const shell::Channel& channel,
                           bool translation_panel_intent, const shell::services::Shortcut& shortcut,
                           shell::services::ShortcutState state) {
  const std::string diagnostic_id = "shortcut-" + core::Uuid::random_v4().simple_text();
  if (state == shell::services::ShortcutState::released) {
    runtime.shortcut_gate().observe_release();
    (void)channel.send(shortcut_event_message(shortcut, state, diagnostic_id, 0, 0));
    return;
  }
  const hooks::ShortcutAdmission admission = runtime.shortcut_gate().admit_press(guarded_families(shortcut));
  shell::log(shell::LogLevel::info, log_target,
             "[shortcut] admission shortcut=" + shortcut.text + " decision=" +
                 (hooks::is_admitted(admission) ? "admitted" : "refused") +
                 " reason=" + std::string(hooks::shortcut_admission_text(admission)) + " diagnosticId=" + diagnostic_id);
  if (!hooks::is_admitted(admission)) return;
  // A show tied to an older press is stale from here on.
  commands::window::record_shortcut_activation(app, diagnostic_id);
  // The translation panel's blur generation and desktop capture join with
  // their owners; the press itself goes out either way.
  (void)translation_panel_intent;
  const std::uint64_t sequence = runtime.continuity().next_input_sequence();
  (void)channel.send(shortcut_event_message(shortcut, state, diagnostic_id, core::system_clock().unix_ms(), sequence));
}

}  // namespace velquist_lib::commands::guarded_global_shortcut
