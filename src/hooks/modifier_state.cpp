#include "src/hooks/modifier_state.h"

#include <limits>
#include <string>

#include "src/hooks/desktop_helpers.h"
#include "src/hooks/hook_log.h"
#include "src/platform/input.h"
#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {

std::string bool_text(bool value) {
  return value ? "true" : "false";
}

}  // namespace

std::uint8_t modifier_key_mask(std::uint32_t virtual_key) {
  switch (virtual_key) {
    case platform::vk::control:
      return modifier_mask::ctrl;
    case platform::vk::menu:
      return modifier_mask::alt;
    case platform::vk::shift:
      return modifier_mask::shift;
    default:
      break;
  }
  for (std::size_t bit = 0; bit < side_modifier_keys.size(); ++bit) {
    if (side_modifier_keys[bit] == virtual_key) return static_cast<std::uint8_t>(1u << bit);
  }
  return 0;
}

std::uint8_t families_of(std::uint8_t mask) {
  return static_cast<std::uint8_t>(((mask & modifier_mask::alt) ? held_family::alt : 0) |
                                   ((mask & modifier_mask::shift) ? held_family::shift : 0) |
                                   ((mask & modifier_mask::win) ? held_family::win : 0));
}

std::uint8_t read_async_side_modifiers() {
  std::uint8_t held = 0;
  for (std::size_t bit = 0; bit < side_modifier_keys.size(); ++bit) {
    if (is_key_down(side_modifier_keys[bit])) held = static_cast<std::uint8_t>(held | (1u << bit));
  }
  return held;
}

KeyboardModifierState::KeyboardModifierState(const core::Clock& clock)
    : clock_(clock), origin_(clock.monotonic()) {}

std::uint64_t KeyboardModifierState::modifier_clock_ms() const {
  const auto elapsed = clock_.monotonic() - origin_;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms < 0) return 1;
  const auto value = static_cast<std::uint64_t>(ms);
  return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

std::uint8_t KeyboardModifierState::physical() const {
  std::lock_guard lock(family_mutex_);
  return physical_;
}

std::uint8_t KeyboardModifierState::held_at_start() const {
  std::lock_guard lock(family_mutex_);
  return held_at_start_;
}

std::array<std::uint64_t, 3> KeyboardModifierState::family_presses() const {
  std::lock_guard lock(family_mutex_);
  return family_presses_;
}

void KeyboardModifierState::count_presses_locked(std::uint8_t families) {
  for (std::size_t at = 0; at < family_presses_.size(); ++at) {
    if (families & (1u << at)) ++family_presses_[at];
  }
}

void KeyboardModifierState::track_key(std::uint32_t virtual_key, bool down) {
  const std::uint8_t mask = modifier_key_mask(virtual_key);
  if (mask == 0) return;
  const std::uint64_t now = modifier_clock_ms();
  for (std::size_t bit = 0; bit < 8; ++bit) {
    if (mask & (1u << bit)) times_[bit].store(now);
  }
  if (down) {
    cached_.fetch_or(mask);
  } else {
    cached_.fetch_and(static_cast<std::uint8_t>(~mask));
  }
  // Ctrl keys take no part in the held-at-start bookkeeping.
  if (mask & modifier_mask::ctrl) return;
  std::lock_guard lock(family_mutex_);
  const std::uint8_t old_physical = physical_;
  physical_ = down ? static_cast<std::uint8_t>(physical_ | mask)
                   : static_cast<std::uint8_t>(physical_ & ~mask);
  const std::uint8_t family = families_of(mask);
  if ((families_of(old_physical) & family) == 0 || (families_of(physical_) & family) == 0) {
    held_at_start_ = static_cast<std::uint8_t>(held_at_start_ & ~family);
    count_presses_locked(family);
  }
}

bool KeyboardModifierState::consume_suppression(int slot, bool release) {
  const auto bit = static_cast<std::uint8_t>(1u << slot);
  if ((suppressed_.load() & bit) == 0) return false;
  if (release) suppressed_.fetch_and(static_cast<std::uint8_t>(~bit));
  return true;
}

ReconciledModifiers KeyboardModifierState::reconcile_locked(const ModifierSides& asserted,
                                                            const LogicalModifiers& logical,
                                                            std::string_view source) {
  const std::uint64_t now = modifier_clock_ms();
  const std::uint8_t physical_now = read_async_side_modifiers();
  const std::uint8_t cached = cached_.load();
  std::uint8_t recent = 0;
  for (std::size_t bit = 0; bit < 8; ++bit) {
    const std::uint64_t time = times_[bit].load();
    if (time != 0 && (now > time ? now - time : 0) <= modifier_bridge_ms)
      recent = static_cast<std::uint8_t>(recent | (1u << bit));
  }
  const bool sides[8] = {asserted.left_ctrl, asserted.right_ctrl, asserted.left_alt,
                         asserted.right_alt, asserted.left_shift, asserted.right_shift,
                         asserted.left_win,  asserted.right_win};
  std::uint8_t asserted_mask = 0;
  for (std::size_t bit = 0; bit < 8; ++bit) {
    if (sides[bit]) asserted_mask = static_cast<std::uint8_t>(asserted_mask | (1u << bit));
  }
  const auto next = static_cast<std::uint8_t>(physical_now | (cached & (asserted_mask | recent)));
  const auto stale = static_cast<std::uint8_t>(cached & ~next);
  {
    std::lock_guard lock(family_mutex_);
    const std::uint8_t old_physical = physical_;
    physical_ = next;
    held_at_start_ = static_cast<std::uint8_t>(held_at_start_ &
                                               ~(families_of(next) ^ families_of(old_physical)));
    count_presses_locked(static_cast<std::uint8_t>(families_of(next) ^ families_of(old_physical)));
  }
  suppressed_.fetch_and(static_cast<std::uint8_t>(~stale));
  for (std::size_t bit = 0; bit < 8; ++bit) {
    const auto flag = static_cast<std::uint8_t>(1u << bit);
    if (stale & flag) {
      times_[bit].store(0);
    } else if ((physical_now & flag) && !(cached & flag)) {
      times_[bit].store(now);
    }
  }
  if (next != cached) cached_.store(next);
  if (stale != 0) {
    shell::log(
        shell::LogLevel::warn, keyboard_log_target,
        "[modifier-state.reconciled] source=" + std::string(source) +
            " result=cleared-stale-cache clearedCtrl=" + bool_text(stale & modifier_mask::ctrl) +
            " clearedShift=" + bool_text(stale & modifier_mask::shift) +
            " clearedAlt=" + bool_text(stale & modifier_mask::alt) + " clearedMeta=" +
            bool_text(stale & modifier_mask::win) + " logicalCtrl=" + bool_text(logical.ctrl) +
            " logicalShift=" + bool_text(logical.shift) + " logicalAlt=" + bool_text(logical.alt) +
            " bridgeMs=" + std::to_string(modifier_bridge_ms));
  }
  ReconciledModifiers out;
  out.left_ctrl = next & 0x01;
  out.right_ctrl = next & 0x02;
  out.left_alt = next & 0x04;
  out.right_alt = next & 0x08;
  out.left_shift = next & 0x10;
  out.right_shift = next & 0x20;
  out.left_win = next & 0x40;
  out.right_win = next & 0x80;
  out.shift_bridged = (physical_now & modifier_mask::shift) == 0 &&
                      (asserted_mask & modifier_mask::shift) == 0 &&
                      (cached & recent & modifier_mask::shift) != 0;
  return out;
}

ModifierState KeyboardModifierState::read_modifier_state(const LogicalModifiers& logical,
                                                         std::string_view source) {
  std::lock_guard lock(state_mutex_);
  const ReconciledModifiers sides = reconcile_locked(ModifierSides{}, logical, source);
  return ModifierState{.ctrl = sides.left_ctrl || sides.right_ctrl,
                       .shift = sides.left_shift || sides.right_shift,
                       .alt = sides.left_alt || sides.right_alt,
                       .shift_bridged = sides.shift_bridged};
}

void KeyboardModifierState::snapshot_at_start(std::uint8_t held_keys) {
  std::lock_guard lock(family_mutex_);
  physical_ = held_keys;
  held_at_start_ = static_cast<std::uint8_t>(held_at_start_ | families_of(held_keys));
}

void KeyboardModifierState::reset_for_close() {
  {
    std::lock_guard lock(family_mutex_);
    held_at_start_ = held_family::all;
    physical_ = 0;
    count_presses_locked(held_family::all);
  }
  cached_.store(0);
  suppressed_.store(0);
  for (auto& time : times_) time.store(0);
}

void KeyboardModifierState::reset_for_reopen(std::uint8_t held_keys) {
  {
    std::lock_guard lock(family_mutex_);
    held_at_start_ = families_of(held_keys);
    physical_ = held_keys;
    count_presses_locked(held_family::all);
  }
  cached_.store(held_keys);
  suppressed_.store(held_keys);
  const std::uint64_t now = modifier_clock_ms();
  for (std::size_t bit = 0; bit < 8; ++bit) times_[bit].store((held_keys & (1u << bit)) ? now : 0);
}

}  // namespace velquist_lib::hooks
