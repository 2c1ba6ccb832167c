#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/platform/desktop_types.h"

// Counting left-button presses into single, double, triple and excess
// clicks by the double-click time and rectangle, and deciding what a press
// means: a light-window skip, a modifier shortcut, a shift-click selection,
// a triple or double click, or a plain press.
namespace velquist_lib::hooks {

struct ClickPress {
  std::uint32_t time = 0;  // the hook's 32-bit ms stamp
  platform::Point point{};
};

struct ClickTracker {
  std::optional<ClickPress> last_press;
  std::optional<ClickPress> excess_anchor;
  bool sequence_started_with_text_cursor = false;
  bool sequence_saw_text_cursor = false;
  std::uint8_t click_count = 0;
};

enum class PointerSequenceReason {
  new_sequence,
  visible_light_window,
  excess_click,
  continued_click_sequence
};
// "new-sequence", "visible-light-window", "excess-click", "continued-click-sequence"
std::string_view pointer_sequence_reason_text(PointerSequenceReason reason);

struct ClickObservation {
  ClickPress press;
  bool sequence_started_with_text_cursor = false;
  bool sequence_saw_text_cursor = false;
  bool became_excess_anchor = false;
  std::uint8_t click_count = 1;
  PointerSequenceReason reason = PointerSequenceReason::new_sequence;
  bool text_cursor = false;
};

struct ClickLimits {
  std::uint32_t double_click_time_ms = 500;
  // Half the double-click rectangle on each axis.
  std::int32_t tolerance_x = 2;
  std::int32_t tolerance_y = 2;
};

ClickObservation track_click_sequence(ClickTracker& tracker, const ClickPress& press,
                                      const ClickLimits& limits, bool light_window_visible,
                                      bool text_cursor);

enum class LeftPressDecision {
  light_window_skip,
  modifier_shortcut,
  shift_click_select,
  triple_click,
  double_click,
  press
};
std::string_view left_press_decision_text(LeftPressDecision decision);

// Modifier set bits of mouse shortcuts.
namespace mouse_modifier {
inline constexpr std::uint8_t ctrl = 1;
inline constexpr std::uint8_t alt = 2;
inline constexpr std::uint8_t shift = 4;
inline constexpr std::uint8_t win = 8;
}  // namespace mouse_modifier

struct LeftPressContext {
  bool starts_on_light_window = false;
  std::uint8_t modifiers = 0;
  bool shortcut_matching_paused = false;
  // Bit m: LButton with modifier set m; bit 16 + m: DblLButton.
  std::uint64_t active_left_button_shortcuts = 0;
};

// Whether bit `bit` of a shortcut mask is set; bits past 63 never are.
inline bool has_bit(std::uint64_t mask, unsigned bit) {
  return bit < 64 && (mask & (std::uint64_t{1} << bit)) != 0;
}

LeftPressDecision decide_left_press(ClickTracker& tracker, const ClickObservation& observation,
                                    const LeftPressContext& context);

}  // namespace velquist_lib::hooks
