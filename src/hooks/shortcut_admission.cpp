#include "src/hooks/shortcut_admission.h"

namespace velquist_lib::hooks {

namespace {

std::uint8_t mask_of_families(std::uint8_t families) {
  std::uint8_t mask = 0;
  if (families & held_family::alt) mask |= modifier_mask::alt;
  if (families & held_family::shift) mask |= modifier_mask::shift;
  if (families & held_family::win) mask |= modifier_mask::win;
  return mask;
}

}  // namespace

std::string_view shortcut_admission_text(ShortcutAdmission admission) {
  switch (admission) {
    case ShortcutAdmission::no_system_modifiers: return "no-system-modifiers";
    case ShortcutAdmission::new_cycle: return "new-cycle";
    case ShortcutAdmission::cycle_consumed: return "cycle-consumed";
    case ShortcutAdmission::quarantined: return "quarantined";
    case ShortcutAdmission::quarantined_and_consumed: return "quarantined-and-consumed";
  }
  return "new-cycle";
}

bool is_admitted(ShortcutAdmission admission) {
  return admission == ShortcutAdmission::no_system_modifiers || admission == ShortcutAdmission::new_cycle;
}

ShortcutAdmissionGate::ShortcutAdmissionGate(KeyboardModifierState& modifiers) : modifiers_(modifiers) {}

std::array<std::uint64_t, 8> ShortcutAdmissionGate::current_cycle(std::uint8_t families) const {
  std::array<std::uint64_t, 8> cycle{};
  const std::uint8_t down = read_async_side_modifiers() & mask_of_families(families);
  for (int bit = 0; bit < 8; ++bit) {
    if (down & (1u << bit)) cycle[static_cast<std::size_t>(bit)] = modifiers_.transition_time(bit) | 1;
  }
  return cycle;
}

ShortcutAdmission ShortcutAdmissionGate::admit_press(std::uint8_t guarded_families) {
  if (guarded_families == 0) return ShortcutAdmission::no_system_modifiers;
  const bool quarantined = (modifiers_.held_at_start() & guarded_families) != 0;
  const auto cycle = current_cycle(held_family::all);
  std::lock_guard lock(mutex_);
  // A new physical press of the guarded keys (another transition time)
  // starts a new cycle.
  if (consumed_ && cycle != consumed_cycle_) consumed_ = false;
  if (quarantined) return consumed_ ? ShortcutAdmission::quarantined_and_consumed : ShortcutAdmission::quarantined;
  if (consumed_) return ShortcutAdmission::cycle_consumed;
  consumed_ = true;
  consumed_cycle_ = cycle;
  return ShortcutAdmission::new_cycle;
}

void ShortcutAdmissionGate::observe_release() {
  if ((read_async_side_modifiers() & mask_of_families(held_family::all)) != 0) return;
  std::lock_guard lock(mutex_);
  consumed_ = false;
}

}  // namespace velquist_lib::hooks
