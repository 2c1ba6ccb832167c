#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "src/hooks/modifier_state.h"

// Whether a global shortcut's press reaches the renderer. Alt, Shift and Win
// are guarded: one physical press of them yields at most one activation,
// and none passes while the hooks quarantine one of them (held since the
// hooks started or continuity changed). Ctrl is not guarded.
namespace velquist_lib::hooks {

enum class ShortcutAdmission { no_system_modifiers, new_cycle, cycle_consumed, quarantined, quarantined_and_consumed };
// "no-system-modifiers", "new-cycle", "cycle-consumed", "quarantined", "quarantined-and-consumed"
std::string_view shortcut_admission_text(ShortcutAdmission admission);
bool is_admitted(ShortcutAdmission admission);

// Families of the shortcut: held_family:: bits (Alt 1, Shift 2, Win 4).
class ShortcutAdmissionGate {
 public:
  explicit ShortcutAdmissionGate(KeyboardModifierState& modifiers);

  ShortcutAdmission admit_press(std::uint8_t guarded_families);
  // A release with none of the guarded keys physically down ends the cycle.
  void observe_release();

 private:
  // The press of the guarded keys now down: their transition times.
  std::array<std::uint64_t, 8> current_cycle(std::uint8_t families) const;

  KeyboardModifierState& modifiers_;
  // Guards the fields below; shared by every registered shortcut.
  std::mutex mutex_;
  bool consumed_ = false;
  std::array<std::uint64_t, 8> consumed_cycle_{};
};

}  // namespace velquist_lib::hooks
