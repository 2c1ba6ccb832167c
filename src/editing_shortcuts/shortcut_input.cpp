#include "src/editing_shortcuts/shortcut_input.h"

#include <fmt/format.h>

#include <mutex>

#include "src/platform/hot_keys.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/services/global_shortcut_service.h"

namespace velquist_lib::commands::shortcut {

namespace {

namespace rl = velquist_lib::runtime_logging;

constexpr std::uint32_t menu_recovery_timeout_ms = 50;

template <class Format>
void log_input_line(rl::SemanticLogKind kind, Format&& format) {
  if (rl::log_enabled(rl::semantic_log_kind_level(kind), shortcut_input_log_target))
    rl::log_semantic_event_for_target(kind, shortcut_input_log_target, format());
}

bool async_down(std::uint16_t vk) {
  return (platform::get_async_key_state(vk) & 0x8000) != 0;
}

ModifierSnapshot from_reconciled(const hooks::ReconciledModifiers& sides) {
  return ModifierSnapshot{.left_ctrl = sides.left_ctrl,
                          .right_ctrl = sides.right_ctrl,
                          .left_shift = sides.left_shift,
                          .right_shift = sides.right_shift,
                          .left_alt = sides.left_alt,
                          .right_alt = sides.right_alt,
                          .left_meta = sides.left_win,
                          .right_meta = sides.right_win};
}

hooks::ModifierSides as_sides(const ModifierSnapshot& s) {
  return hooks::ModifierSides{.left_ctrl = s.left_ctrl,
                              .right_ctrl = s.right_ctrl,
                              .left_shift = s.left_shift,
                              .right_shift = s.right_shift,
                              .left_alt = s.left_alt,
                              .right_alt = s.right_alt,
                              .left_win = s.left_meta,
                              .right_win = s.right_meta};
}

// The sides the cache and the key state agree on, keeping `keep` when the
// cache still has them (a hook that has not yet seen our own release).
ModifierSnapshot physical_sides(KeyboardSides keyboard, const hooks::LogicalModifiers& generic,
                                const ModifierSnapshot& keep, std::string_view source) {
  if (keyboard.cache == nullptr)
    return modifier_snapshot_from_cache_bits(hooks::read_async_side_modifiers());
  std::lock_guard lock(keyboard.cache->state_lock());
  return from_reconciled(keyboard.cache->reconcile_locked(as_sides(keep), generic, source));
}

std::string_view bool_text(bool value) {
  return value ? "true" : "false";
}

}  // namespace

hooks::LogicalModifiers read_async_modifier_state() {
  return hooks::LogicalModifiers{.ctrl = async_down(platform::vk::control),
                                 .shift = async_down(platform::vk::shift),
                                 .alt = async_down(platform::vk::menu)};
}

std::vector<platform::Input> as_inputs(const std::vector<platform::KeyboardInput>& records) {
  return std::vector<platform::Input>(records.begin(), records.end());
}

ModifierSnapshots snapshot_modifier_state(KeyboardSides keyboard, std::string_view source) {
  const hooks::LogicalModifiers fill_in = read_async_modifier_state();
  const hooks::LogicalModifiers reconcile_with = read_async_modifier_state();
  ModifierSnapshots out;
  out.raw = physical_sides(keyboard, reconcile_with, ModifierSnapshot{}, source);
  out.effective = out.raw;
  if (fill_in.shift && !out.raw.left_shift && !out.raw.right_shift) {
    out.effective.left_shift = true;
    out.effective.right_shift = true;
  }
  if (fill_in.alt && !out.raw.left_alt && !out.raw.right_alt) {
    out.effective.left_alt = true;
    out.effective.right_alt = true;
  }
  return out;
}

std::string w3c_code_of_virtual_key(std::uint16_t vk) {
  namespace k = platform::vk;
  if (vk >= k::key_a && vk <= k::key_a + 25)
    return std::string("Key") + static_cast<char>('A' + (vk - k::key_a));
  if (vk >= k::key_0 && vk <= k::key_0 + 9)
    return std::string("Digit") + static_cast<char>('0' + (vk - k::key_0));
  if (vk >= k::f1 && vk <= k::f1 + 23) return "F" + std::to_string(vk - k::f1 + 1);
  switch (vk) {
    case k::space:
      return "Space";
    case k::return_:
      return "Enter";
    case k::tab:
      return "Tab";
    case k::escape:
      return "Escape";
    case k::back:
      return "Backspace";
    case k::delete_:
      return "Delete";
    case k::insert:
      return "Insert";
    case k::home:
      return "Home";
    case k::end:
      return "End";
    case k::prior:
      return "PageUp";
    case k::next:
      return "PageDown";
    case k::up:
      return "ArrowUp";
    case k::down:
      return "ArrowDown";
    case k::left:
      return "ArrowLeft";
    case k::right:
      return "ArrowRight";
    default:
      return {};
  }
}

ActivationCheck validate_shortcut_activation(const RegisteredShortcutActivation& activation,
                                             std::string_view diagnostic_id) {
  if (!activation.diagnostic_id) return InvalidActivation{"DiagnosticIdMissing"};
  if (*activation.diagnostic_id != diagnostic_id) return InvalidActivation{"DiagnosticIdMismatch"};
  auto parsed = shell::services::parse_shortcut(activation.shortcut);
  if (!parsed) return InvalidActivation{"InvalidShortcut"};
  if (parsed->id() != activation.id) return InvalidActivation{"ShortcutIdMismatch"};
  const auto vk = static_cast<std::uint16_t>(parsed->key);
  std::string code = w3c_code_of_virtual_key(vk);
  if (code.empty()) return InvalidActivation{"UnsupportedKey"};
  return ValidActivation{
      .shortcut_id = parsed->id(),
      .virtual_key = vk,
      .key = std::move(code),
      .uses_system_modifier = (parsed->modifiers & (platform::mod::alt | platform::mod::win)) != 0};
}

ShortcutPlan plan_shortcut_input(KeyboardSides keyboard, ShortcutKey key, bool scan_code_mode,
                                 std::string_view source,
                                 std::optional<std::string_view> diagnostic_id,
                                 const RegisteredShortcutActivation* activation) {
  const ModifierSnapshots snapshot = snapshot_modifier_state(keyboard, source);
  std::optional<std::uint16_t> release_key;
  if (diagnostic_id && activation) {
    const ActivationCheck check = validate_shortcut_activation(*activation, *diagnostic_id);
    if (const auto* valid = std::get_if<ValidActivation>(&check)) {
      const bool down = async_down(valid->virtual_key);
      if (down) release_key = valid->virtual_key;
      log_input_line(rl::SemanticLogKind::step, [&] {
        return fmt::format(
            "[shortcut-input.activation] diagnosticId={} source={} result=valid shortcutId={} "
            "key={} "
            "virtualKey=0x{:02X} physicalDown={} neutralized={}",
            *diagnostic_id, source, valid->shortcut_id, valid->key, valid->virtual_key,
            bool_text(down), bool_text(down));
      });
    } else {
      log_input_line(rl::SemanticLogKind::degraded, [&] {
        return fmt::format(
            "[shortcut-input.activation] diagnosticId={} source={} result=invalid reason={} "
            "shortcutId={}",
            *diagnostic_id, source, std::get<InvalidActivation>(check).reason, activation->id);
      });
    }
  } else if (diagnostic_id) {
    log_input_line(rl::SemanticLogKind::step, [&] {
      return fmt::format("[shortcut-input.activation] diagnosticId={} source={} result=absent",
                         *diagnostic_id, source);
    });
  } else if (activation) {
    log_input_line(rl::SemanticLogKind::degraded, [&] {
      return fmt::format(
          "[shortcut-input.activation] diagnosticId=none source={} result=invalid "
          "reason=DiagnosticIdUnavailable "
          "shortcutId={}",
          source, activation->id);
    });
  }

  ShortcutPlan plan;
  const ModifierSnapshot& held = snapshot.effective;
  const bool press_control = !held.left_ctrl && !held.right_ctrl;
  if (press_control) plan.steps.push_back(modifier_down(ModifierCode::control));
  if (release_key) plan.steps.push_back({StepOp::release_activation, 0});
  const std::pair<bool, ModifierCode> releases[] = {
      {held.left_shift, ModifierCode::left_shift}, {held.right_shift, ModifierCode::right_shift},
      {held.left_alt, ModifierCode::left_alt},     {held.right_alt, ModifierCode::right_alt},
      {held.left_meta, ModifierCode::left_meta},   {held.right_meta, ModifierCode::right_meta}};
  for (const auto& [is_held, code] : releases)
    if (is_held) plan.steps.push_back(modifier_up(code));
  plan.steps.push_back({StepOp::key_down, 0});
  plan.steps.push_back({StepOp::key_up, 0});
  if (press_control) plan.steps.push_back(modifier_up(ModifierCode::control));
  append_shortcut_inputs(plan.records, plan.steps, key, scan_code_mode, release_key);
  plan.raw = snapshot.raw;
  plan.key = key;
  plan.scan_code_mode = scan_code_mode;
  return plan;
}

bool recover_menu_mode(platform::Hwnd window, std::string_view source) {
  if (!window) return false;
  const platform::ThreadId thread = platform::get_window_thread_process_id(window, nullptr);
  if (thread == 0) return false;
  auto info = platform::get_gui_thread_info(thread);
  if (!info) return false;
  if ((info->flags & (platform::gui::inmenumode | platform::gui::systemmenumode)) == 0)
    return false;
  const platform::Hwnd receiver = info->active ? info->active : window;
  auto answer = platform::send_message_timeout(receiver, platform::wm::cancelmode, 0, 0,
                                               platform::smto::block | platform::smto::abortifhung,
                                               menu_recovery_timeout_ms);
  const bool delivered = answer.has_value();
  log_input_line(rl::SemanticLogKind::step, [&] {
    return fmt::format("[shortcut-input.menu-recovery] source={} flags={} delivered={}", source,
                       info->flags, bool_text(delivered));
  });
  return delivered;
}

ShortcutRestoreReport restore_shortcut_modifiers(KeyboardSides keyboard, const ShortcutPlan& plan,
                                                 std::uint32_t sent, std::string_view source) {
  const std::span<const ShortcutStep> steps(plan.steps);
  const InjectionState after_send =
      apply_shortcut_steps(InjectionState{}, steps, std::min<std::size_t>(sent, steps.size()));

  ModifierSnapshot keep;
  if (keyboard.cache != nullptr) {
    const ModifierSnapshot cached = modifier_snapshot_from_cache_bits(keyboard.cache->cached());
    keep = modifier_snapshot_from_cache_bits(modifier_snapshot_cache_bits(plan.raw) &
                                             modifier_snapshot_cache_bits(cached));
  }
  const ModifierSnapshot physical =
      physical_sides(keyboard, read_async_modifier_state(), keep, source);

  std::vector<ShortcutStep> fix;
  if (sent < steps.size()) {
    if (after_send.key_down) fix.push_back({StepOp::key_up, 0});
    if (after_send.control_down) fix.push_back(modifier_up(ModifierCode::control));
    if (after_send.neutral_down) fix.push_back({StepOp::neutral_up, 0});
  }
  const InjectionState after_undo = apply_shortcut_steps(after_send, fix, fix.size());
  // While our own Ctrl down is still unreleased the key state shows it as held; re-pressing it then
  // would leave Ctrl stuck down. Only a Ctrl seen after our release went out is the user's.
  const bool ctrl_reading_is_users = !after_send.control_down;
  if (ctrl_reading_is_users && after_undo.released[0] && physical.left_ctrl)
    fix.push_back(modifier_down(ModifierCode::left_ctrl));
  if (ctrl_reading_is_users && after_undo.released[1] && physical.right_ctrl)
    fix.push_back(modifier_down(ModifierCode::right_ctrl));

  std::vector<platform::KeyboardInput> records;
  append_shortcut_inputs(records, fix, plan.key, plan.scan_code_mode, std::nullopt);
  ShortcutRestoreReport report;
  report.physical = physical;
  report.total = static_cast<std::uint32_t>(records.size());
  report.sent = records.empty() ? 0 : platform::send_input(as_inputs(records)).inserted;

  if (report.sent != report.total) {
    const InjectionState now = apply_shortcut_steps(after_send, fix, report.sent);
    std::vector<ShortcutStep> emergency;
    if (now.key_down) emergency.push_back({StepOp::key_up, 0});
    if (now.control_down) emergency.push_back(modifier_up(ModifierCode::control));
    const bool system_side_down = now.down[4] || now.down[5] || now.down[6] || now.down[7];
    bool neutral_pressed = false;
    if (system_side_down && !now.neutral_down) {
      emergency.push_back({StepOp::neutral_down, 0});
      neutral_pressed = true;
    }
    for (std::uint8_t side = 0; side < 8; ++side)
      if (now.down[side]) emergency.push_back(modifier_up(static_cast<ModifierCode>(side + 1)));
    if (now.neutral_down || neutral_pressed) emergency.push_back({StepOp::neutral_up, 0});
    std::vector<platform::KeyboardInput> emergency_records;
    append_shortcut_inputs(emergency_records, emergency, plan.key, plan.scan_code_mode,
                           std::nullopt);
    report.emergency_total = static_cast<std::uint32_t>(emergency_records.size());
    report.emergency_sent =
        emergency_records.empty() ? 0 : platform::send_input(as_inputs(emergency_records)).inserted;
  }
  report.complete = report.sent == report.total;
  return report;
}

}  // namespace velquist_lib::commands::shortcut
