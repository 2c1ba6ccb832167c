#include "src/copy_capture/capture_target_foreground.h"

#include <chrono>

#include "src/application_window_runtime/capsule_focus_boundary.h"
#include "src/copy_capture/terminal_like_target.h"
#include "src/platform/windowing.h"

namespace velquist_lib::commands::clipboard {

namespace {

namespace proof = capsule_transition_proof;

std::optional<platform::Hwnd> given_hwnd(const CaptureTarget& target) {
  if (!target.hwnd || *target.hwnd == 0) return std::nullopt;
  return platform::Hwnd{static_cast<std::uintptr_t>(*target.hwnd)};
}

std::optional<std::uint32_t> given_pid(const CaptureTarget& target) {
  if (!target.pid || *target.pid == 0) return std::nullopt;
  return target.pid;
}

ForegroundClassification capsule_test(platform::Hwnd foreground, platform::Hwnd capsule,
                                      std::optional<platform::Hwnd> hwnd,
                                      std::optional<std::uint32_t> pid, bool exact_evidence,
                                      const CapsuleFocusView& view) {
  const platform::Hwnd again = root_window_of(platform::get_foreground_window());
  const platform::Hwnd previous =
      view.previous_target ? view.previous_target() : platform::null_hwnd;
  const platform::ProcessId previous_pid = pid_of(previous);
  if (foreground != again || again != capsule)
    return {ForegroundRelation::unrelated, proof::unavailable};
  const bool previous_matches_pid = pid && previous_pid != 0 && previous_pid == *pid;
  if (exact_evidence) {
    if (!previous)
      return {ForegroundRelation::capsule_self_transition,
              proof::exact_previous_target_unavailable};
    if (hwnd && previous != *hwnd) {
      return {ForegroundRelation::capsule_self_transition, proof::exact_previous_target_mismatch};
    }
    if (pid) {
      return {ForegroundRelation::capsule_self_transition,
              previous_matches_pid ? proof::exact_previous_target
                                   : proof::exact_previous_target_mismatch};
    }
    return {ForegroundRelation::capsule_self_transition,
            hwnd ? proof::exact_previous_target : proof::exact_previous_target_mismatch};
  }
  if (!previous) return {ForegroundRelation::unknown, proof::unavailable};
  if (hwnd && previous != *hwnd) return {ForegroundRelation::unrelated, proof::mismatch};
  const bool matches = pid ? previous_matches_pid : hwnd.has_value();
  return matches ? ForegroundClassification{ForegroundRelation::capsule_self_transition,
                                            proof::previous_target}
                 : ForegroundClassification{ForegroundRelation::unrelated, proof::mismatch};
}

}  // namespace

platform::ProcessId pid_of(platform::Hwnd hwnd) {
  platform::ProcessId pid = 0;
  if (hwnd) platform::get_window_thread_process_id(hwnd, &pid);
  return pid;
}

std::uint64_t elapsed_ms(const core::Clock& clock, std::chrono::steady_clock::time_point started) {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - started).count();
  return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

CapsuleFocusView capsule_focus_view(
    const application_window_runtime::CapsuleFocusBoundary& boundary) {
  return CapsuleFocusView{[&boundary] { return boundary.root(); },
                          [&boundary] { return boundary.previous_active_root(); }};
}

std::string_view foreground_relation_text(ForegroundRelation relation) {
  switch (relation) {
    case ForegroundRelation::target:
      return "target";
    case ForegroundRelation::capsule_self_transition:
      return "capsule-self-transition";
    case ForegroundRelation::unrelated:
      return "unrelated";
    case ForegroundRelation::unknown:
      break;
  }
  return "unknown";
}

ForegroundClassification classify_foreground_relation(const std::optional<CaptureTarget>& target,
                                                      bool exact_evidence,
                                                      CapsuleFocusView capsule) {
  const platform::Hwnd raw_foreground = platform::get_foreground_window();
  if (!raw_foreground || !target) return {ForegroundRelation::unknown, proof::unavailable};
  const platform::Hwnd foreground = root_window_of(raw_foreground);
  const platform::ProcessId foreground_pid = pid_of(foreground);
  const auto hwnd = given_hwnd(*target);
  const auto pid = given_pid(*target);
  const platform::Hwnd capsule_hwnd = capsule.capsule ? capsule.capsule() : platform::null_hwnd;
  auto test_capsule_or_unrelated = [&]() -> ForegroundClassification {
    if (!capsule_hwnd) return {ForegroundRelation::unrelated, proof::unavailable};
    return capsule_test(foreground, capsule_hwnd, hwnd, pid, exact_evidence, capsule);
  };
  if (hwnd && foreground != *hwnd) return test_capsule_or_unrelated();
  if (pid) {
    if (foreground_pid != 0 && foreground_pid == *pid)
      return {ForegroundRelation::target, proof::unavailable};
    return test_capsule_or_unrelated();
  }
  if (hwnd) return {ForegroundRelation::target, proof::unavailable};
  return test_capsule_or_unrelated();
}

std::string_view target_restore_outcome_text(const TargetRestoreResult& result) {
  return result.restored ? "restored" : "failed";
}

TargetRestoreResult restore_capsule_target(const std::optional<CaptureTarget>& target,
                                           bool exact_evidence, CapsuleFocusView capsule,
                                           const core::Clock& clock) {
  const auto started = clock.monotonic();
  TargetRestoreResult result;
  auto fail = [&](std::string_view failure) {
    result.failure = failure;
    result.duration_ms = elapsed_ms(clock, started);
    return result;
  };
  result.recheck = classify_foreground_relation(target, exact_evidence, capsule);
  if (result.recheck.relation != ForegroundRelation::capsule_self_transition) {
    return fail(target_restore_failure::proof_lost);
  }
  const auto hwnd = target ? given_hwnd(*target) : std::nullopt;
  if (!hwnd || !platform::is_window(*hwnd)) return fail(target_restore_failure::window_unavailable);
  const auto pid = given_pid(*target);
  if (root_window_of(*hwnd) != *hwnd || (pid && pid_of(*hwnd) != *pid)) {
    return fail(target_restore_failure::identity_mismatch);
  }

  const platform::Hwnd foreground_now = platform::get_foreground_window();
  const platform::ThreadId foreground_thread =
      foreground_now ? platform::get_window_thread_process_id(foreground_now, nullptr) : 0;
  const platform::ThreadId target_thread = platform::get_window_thread_process_id(*hwnd, nullptr);
  const platform::ThreadId own_thread = platform::get_current_thread_id();
  // A refused attachment is not undone later; the activation goes on without it.
  const bool foreground_attached =
      foreground_thread != 0 && foreground_thread != own_thread &&
      platform::attach_thread_input(own_thread, foreground_thread, true).has_value();
  const bool target_attached =
      target_thread != foreground_thread && target_thread != 0 && target_thread != own_thread &&
      platform::attach_thread_input(own_thread, target_thread, true).has_value();
  (void)platform::bring_window_to_top(*hwnd);
  const bool accepted = platform::set_foreground_window(*hwnd);
  if (target_attached) (void)platform::attach_thread_input(own_thread, target_thread, false);
  if (foreground_attached)
    (void)platform::attach_thread_input(own_thread, foreground_thread, false);

  const platform::Hwnd after = platform::get_foreground_window();
  const platform::Hwnd after_root = after ? root_window_of(after) : platform::null_hwnd;
  const bool met = after && after_root == *hwnd && (!pid || pid_of(after_root) == *pid);
  if (!met) {
    return fail(accepted ? target_restore_failure::postcondition_mismatch
                         : target_restore_failure::activation_rejected);
  }
  result.restored = true;
  result.duration_ms = elapsed_ms(clock, started);
  return result;
}

}  // namespace velquist_lib::commands::clipboard
