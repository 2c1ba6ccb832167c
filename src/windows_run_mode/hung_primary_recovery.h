#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/clock.h"
#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/processes.h"

// A later launch whose primary holds the mutex but no longer answers (or
// never confirms a reopen) ends that primary and starts in its place. Ending
// another process is guarded at every step: the same executable, user and
// session, still the owner of the single-instance window, unchanged since it
// was observed, and still failing right before the termination.
namespace velquist_lib::windows_run_mode {

inline constexpr std::uint32_t hang_probe_limit_ms = 250;
inline constexpr std::uint32_t recovery_wait_limit_ms = 15000;
inline constexpr std::uint32_t terminated_primary_exit_code = 1;

enum class SecondaryRecoveryOutcome { primary_changed, recovered };
// "PrimaryChanged" or "Recovered", as log lines print them.
std::string_view secondary_recovery_outcome_name(SecondaryRecoveryOutcome outcome);

// The named mutex that lets one later launch of several recover; released
// and closed with the object.
class RecoveryCoordination {
 public:
  explicit RecoveryCoordination(platform::KernelHandle mutex) : mutex_(mutex) {}
  RecoveryCoordination(RecoveryCoordination&& other) noexcept;
  RecoveryCoordination& operator=(RecoveryCoordination&& other) noexcept;
  ~RecoveryCoordination();
  RecoveryCoordination(const RecoveryCoordination&) = delete;
  RecoveryCoordination& operator=(const RecoveryCoordination&) = delete;

 private:
  platform::KernelHandle mutex_;
};

std::string secondary_recovery_mutex_name(std::string_view app_identifier);
// The coordination when claimed (at once, or within 15 s), none when another
// launch keeps it, or the error text.
core::Result<std::optional<RecoveryCoordination>> claim_secondary_recovery_coordination(
    std::string_view app_identifier);

// One observed process that recovery may end, found again by its window.
struct RecoveryTarget {
  platform::Hwnd window;
  std::uint64_t creation_time = 0;  // FILETIME units
  platform::ProcessHandle process;  // synchronize and limited query rights
  platform::ProcessId process_id = 0;
  // Without a window: found again by the search for this program's one
  // process, skipping `excluded_process_id` when `exclude` is set.
  bool exclude = false;
  platform::ProcessId excluded_process_id = 0;
};

platform::Hwnd locate_existing_single_instance_window(std::string_view app_identifier);
core::Result<RecoveryTarget> observe_single_instance_window_process(std::string_view app_identifier,
                                                                    platform::Hwnd expected);
// Whether the target still owns the application (alive, still behind the
// window, unchanged, the same program of this user and session).
core::Result<bool> observe_existing_primary_process(
    std::string_view app_identifier, const RecoveryTarget& target,
    const core::Clock& clock = core::system_clock());
// True when the target's application windows look unusable: not exactly one
// application window, or it is not visible and answering.
core::Result<bool> inspect_existing_app_windows(const RecoveryTarget& target);
// True when the primary behind the accepting window now shows its one main window.
core::Result<bool> observe_legacy_reveal(std::string_view app_identifier, platform::Hwnd accepted);

enum class ReceiptClass { still_failing, settled, unknown };
ReceiptClass classify_receipt_for_recovery(std::string_view app_identifier,
                                           const std::string& request_id);

enum class TerminationResult { terminated, access_denied };
core::Result<TerminationResult> terminate_existing_process_checked(std::uint64_t creation_time,
                                                                   platform::ProcessId process_id);

core::Result<SecondaryRecoveryOutcome> run_verified_hung_primary_recovery(
    std::string_view app_identifier, platform::Hwnd accepted, const std::string& request_id);

// How one attempt of a later launch ended; an error is the text the install fails with.
struct AttemptEnd {
  // take_over: the old primary was ended; ending_primary: its window has gone
  // while its mutex is still held, so it is on its way out by itself.
  enum class Kind { delivered, retry, take_over, ending_primary };
  Kind kind = Kind::delivered;
  // take_over and ending_primary: kept until this process holds the
  // single-instance mutex or gives the wait up.
  std::optional<RecoveryCoordination> coordination;
};

// The single-instance window has gone while the mutex is still held: the
// primary is ending. With the coordination claimed the attempt ends in a wait
// for that mutex (ending_primary); retry when another launch waits already or
// a new primary's window is up.
core::Result<AttemptEnd> await_ending_primary(std::string_view app_identifier);

// The launch message itself was not accepted before its deadline.
core::Result<AttemptEnd> run_unanswered_launch_recovery(std::string_view app_identifier,
                                                        const std::string& last_problem);
// The launch was accepted but no successful completion followed.
core::Result<AttemptEnd> run_verified_recovery(std::string_view app_identifier,
                                               platform::Hwnd accepted,
                                               const std::string& request_id,
                                               const std::optional<std::string>& failure_reason);

}  // namespace velquist_lib::windows_run_mode
