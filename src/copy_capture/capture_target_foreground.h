#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "src/clipboard/clipboard_writer_checks.h"
#include "src/core/clock.h"
#include "src/platform/desktop_types.h"

namespace velquist_lib::application_window_runtime {
class CapsuleFocusBoundary;
}

// Where the keyboard focus is before a copy capture touches another
// application: the target itself, the capsule standing in front of it after
// the user clicked it, or something unrelated. When the capsule stands in
// front, the target can be brought back with proof that it got there.
namespace velquist_lib::commands::clipboard {

enum class ForegroundRelation { target, capsule_self_transition, unrelated, unknown };
std::string_view foreground_relation_text(ForegroundRelation relation);

namespace capsule_transition_proof {
inline constexpr std::string_view unavailable = "unavailable";
inline constexpr std::string_view mismatch = "mismatch";
inline constexpr std::string_view previous_target = "previous-target";
inline constexpr std::string_view exact_previous_target =
    "exact-selection-evidence+previous-target";
inline constexpr std::string_view exact_previous_target_mismatch =
    "exact-selection-evidence+previous-target-mismatch";
inline constexpr std::string_view exact_previous_target_unavailable =
    "exact-selection-evidence+previous-target-unavailable";
}  // namespace capsule_transition_proof

namespace target_restore_failure {
inline constexpr std::string_view proof_lost = "capsule-transition-proof-lost";
inline constexpr std::string_view window_unavailable = "target-window-unavailable";
inline constexpr std::string_view identity_mismatch = "target-identity-mismatch";
inline constexpr std::string_view activation_rejected = "foreground-activation-rejected";
inline constexpr std::string_view postcondition_mismatch = "foreground-postcondition-mismatch";
}  // namespace target_restore_failure

struct ForegroundClassification {
  ForegroundRelation relation = ForegroundRelation::unknown;
  std::string_view proof = capsule_transition_proof::unavailable;
};

// The capsule window (null while the capsule's focus boundary is not
// installed) and the root that was active when the capsule was last
// activated (null when none was recorded). Read without a lock, each when
// needed: a change between reads shows as a failed check.
struct CapsuleFocusView {
  std::function<platform::Hwnd()> capsule;
  std::function<platform::Hwnd()> previous_target;
};

// The program's boundary as a view; it must outlive the view.
CapsuleFocusView capsule_focus_view(
    const application_window_runtime::CapsuleFocusBoundary& boundary);

ForegroundClassification classify_foreground_relation(const std::optional<CaptureTarget>& target,
                                                      bool exact_evidence,
                                                      CapsuleFocusView capsule);

struct TargetRestoreResult {
  bool restored = false;
  std::string_view failure;  // empty when restored
  std::uint64_t duration_ms = 0;
  ForegroundClassification recheck;
};
// "restored" or "failed".
std::string_view target_restore_outcome_text(const TargetRestoreResult& result);

// Brings the target in front of the capsule. Thread input is attached only
// around the activation and always detached before the result is read.
TargetRestoreResult restore_capsule_target(const std::optional<CaptureTarget>& target,
                                           bool exact_evidence, CapsuleFocusView capsule,
                                           const core::Clock& clock = core::system_clock());

// The window's process; 0 for no window or when the system does not say.
platform::ProcessId pid_of(platform::Hwnd hwnd);

// Whole milliseconds on the clock since `since`; 0 when it reads earlier.
std::uint64_t elapsed_ms(const core::Clock& clock, std::chrono::steady_clock::time_point since);

}  // namespace velquist_lib::commands::clipboard
