#include "src/windows_run_mode/hung_primary_recovery.h"

#include <fmt/format.h>

#include <utility>

#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/elevated_recovery_request.h"
#include "src/windows_run_mode/launch_forwarding.h"
#include "src/windows_run_mode/process_identity.h"
#include "src/windows_run_mode/single_instance_window.h"
#include "src/windows_run_mode/unrouted_recovery_target.h"

namespace velquist_lib::windows_run_mode {

namespace rl = runtime_logging;
using platform::Hwnd;
using Outcome = SecondaryRecoveryOutcome;

namespace {

constexpr std::string_view no_request_id = "none";

std::string wait_event_text(std::uint32_t result) {
  return fmt::format("WAIT_EVENT({})", result);
}

// WM_NULL within 250 ms: a primary that answers it is not hung.
bool answers_probe(Hwnd window) {
  return static_cast<bool>(platform::send_message_timeout(
      window, platform::wm::null, 0, 0, platform::smto::abortifhung, hang_probe_limit_ms));
}

// The failure reason as the log writes it: None, or Some("...") with quotes and backslashes
// escaped.
std::string failure_reason_form(const std::optional<std::string>& reason) {
  if (!reason) return "None";
  std::string out = "Some(\"";
  for (char c : *reason) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\")";
}

void log_settled(Outcome outcome, std::string_view request_id) {
  VQ_LOG_SEMANTIC(
      rl::SemanticLogKind::lifecycle,
      "[single-instance] event=secondary-recovery stage=settled outcome={} requestId={}",
      secondary_recovery_outcome_name(outcome), request_id);
}

// After an observation error: the window gone or replaced means the primary changed.
core::Result<Outcome> changed_or_failed(std::string_view app_identifier, Hwnd expected,
                                        const std::string& error) {
  const Hwnd now = locate_existing_single_instance_window(app_identifier);
  if (now && now == expected) return core::fail(error);
  return Outcome::primary_changed;
}

// Termination with the elevated fallback, then the wait for the target's end.
core::Result<Outcome> end_target(const RecoveryTarget& target, std::string_view request_id) {
  const TerminationResult ended =
      TRY(terminate_existing_process_checked(target.creation_time, target.process_id));
  // A target this launch may not end (it runs elevated) is ended by the elevated helper.
  if (ended == TerminationResult::access_denied)
    TRY(run_elevated_hung_primary_recovery(target, request_id));
  auto waited = platform::wait_for_process(target.process, recovery_wait_limit_ms);
  const std::uint32_t result = waited ? *waited : platform::wait_result::failed;
  if (result == platform::wait_result::object_0) return Outcome::recovered;
  return core::fail("existing process did not exit: " + wait_event_text(result));
}

void log_ending_primary() {
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                  "[single-instance] event=secondary-recovery stage=ending-primary "
                  "outcome=waiting-for-mutex");
}

}  // namespace

std::string_view secondary_recovery_outcome_name(SecondaryRecoveryOutcome outcome) {
  return outcome == SecondaryRecoveryOutcome::recovered ? "Recovered" : "PrimaryChanged";
}

RecoveryCoordination::RecoveryCoordination(RecoveryCoordination&& other) noexcept
    : mutex_(std::exchange(other.mutex_, platform::KernelHandle{})) {}

RecoveryCoordination& RecoveryCoordination::operator=(RecoveryCoordination&& other) noexcept {
  if (this != &other) {
    RecoveryCoordination dropped(std::move(*this));
    mutex_ = std::exchange(other.mutex_, platform::KernelHandle{});
  }
  return *this;
}

RecoveryCoordination::~RecoveryCoordination() {
  if (!mutex_) return;
  // Failures to release or close are of no consequence: the mutex goes with its last handle.
  (void)platform::release_mutex(mutex_);
  (void)platform::close_handle(mutex_);
}

std::string secondary_recovery_mutex_name(std::string_view app_identifier) {
  return "Local\\" + std::string(app_identifier) + "-secondary-recovery";
}

core::Result<std::optional<RecoveryCoordination>> claim_secondary_recovery_coordination(
    std::string_view app_identifier) {
  auto created = platform::create_mutex(secondary_recovery_mutex_name(app_identifier), true);
  if (!created)
    return core::fail("create secondary recovery coordination mutex: " +
                      platform::win32_error_text(created.error().code));
  const platform::KernelHandle mutex = created->handle;
  if (!created->already_existed)
    return std::optional<RecoveryCoordination>(RecoveryCoordination(mutex));
  auto waited = platform::wait_for_single_object(mutex, recovery_wait_limit_ms);
  const std::uint32_t result = waited ? *waited : platform::wait_result::failed;
  if (result == platform::wait_result::object_0 || result == platform::wait_result::abandoned) {
    return std::optional<RecoveryCoordination>(RecoveryCoordination(mutex));
  }
  // Another launch holds it: close only.
  (void)platform::close_handle(mutex);
  if (result == platform::wait_result::timeout) return std::optional<RecoveryCoordination>();
  return core::fail("claim secondary recovery coordination: " + wait_event_text(result));
}

Hwnd locate_existing_single_instance_window(std::string_view app_identifier) {
  return platform::find_window(single_instance_window_class(app_identifier),
                               single_instance_window_title(app_identifier));
}

core::Result<RecoveryTarget> observe_single_instance_window_process(std::string_view app_identifier,
                                                                    Hwnd expected) {
  const Hwnd found = locate_existing_single_instance_window(app_identifier);
  if (!found) return core::fail("existing single-instance window disappeared");
  if (found != expected) return core::fail("existing single-instance window changed");
  platform::ProcessId process_id = 0;
  (void)platform::get_window_thread_process_id(expected, &process_id);
  if (process_id == 0) return core::fail("existing single-instance window has no process");
  auto process = platform::open_process(
      platform::process_access::synchronize | platform::process_access::query_limited_information,
      process_id);
  if (!process)
    return core::fail("open existing process: " + platform::win32_error_text(process.error().code));
  const std::uint64_t created = TRY(read_process_creation_time(*process));
  TRY(verify_existing_process_identity(process_id));
  platform::ProcessId again = 0;
  (void)platform::get_window_thread_process_id(expected, &again);
  const std::uint64_t created_again = TRY(read_process_creation_time(*process));
  if (again != process_id || created_again != created) {
    return core::fail("existing single-instance process changed during observation");
  }
  return RecoveryTarget{expected, created, std::move(*process), process_id};
}

core::Result<bool> observe_existing_primary_process(std::string_view app_identifier,
                                                    const RecoveryTarget& target,
                                                    const core::Clock& clock) {
  if (auto ended = platform::wait_for_process(target.process, 0);
      ended && *ended == platform::wait_result::object_0) {
    return false;
  }
  const Hwnd window = locate_existing_single_instance_window(app_identifier);
  if (target.window) {
    if (!window || window != target.window) return false;
    platform::ProcessId owner = 0;
    (void)platform::get_window_thread_process_id(window, &owner);
    if (owner == 0 || owner != target.process_id) return false;
  } else {
    if (window) return false;
    const auto found =
        TRY(find_matching_primary_process(target.exclude, target.excluded_process_id, clock));
    if (!found || *found != target.process_id) return false;
  }
  if (TRY(read_process_creation_time(target.process)) != target.creation_time) return false;
  TRY(verify_existing_process_identity(target.process_id));
  return true;
}

core::Result<bool> inspect_existing_app_windows(const RecoveryTarget& target) {
  int app_windows = 0;
  int usable = 0;
  for (const Hwnd window : platform::enum_windows()) {
    if (window == target.window) continue;
    platform::ProcessId owner = 0;
    (void)platform::get_window_thread_process_id(window, &owner);
    if (owner != target.process_id) continue;
    const auto ex_style = static_cast<std::uint32_t>(
        platform::get_window_long_ptr(window, platform::gwl::exstyle).value_or(0));
    if ((ex_style & platform::ws_ex::appwindow) == 0 ||
        (ex_style & platform::ws_ex::toolwindow) != 0)
      continue;
    ++app_windows;
    if (platform::is_window_visible(window) && answers_probe(window)) ++usable;
  }
  return !(app_windows == 1 && usable == 1);
}

core::Result<bool> observe_legacy_reveal(std::string_view app_identifier, Hwnd accepted) {
  const RecoveryTarget target =
      TRY(observe_single_instance_window_process(app_identifier, accepted));
  return !TRY(inspect_existing_app_windows(target));
}

ReceiptClass classify_receipt_for_recovery(std::string_view app_identifier,
                                           const std::string& request_id) {
  auto answer = find_single_instance_receipt_owner(app_identifier, request_id);
  if (!answer) return ReceiptClass::still_failing;
  switch (*answer) {
    case ReceiptQueryAnswer::succeeded:
    case ReceiptQueryAnswer::superseded:
      return ReceiptClass::settled;
    case ReceiptQueryAnswer::unknown:
      return ReceiptClass::unknown;
    case ReceiptQueryAnswer::pending:
    case ReceiptQueryAnswer::failed:
      break;
  }
  return ReceiptClass::still_failing;
}

core::Result<TerminationResult> terminate_existing_process_checked(std::uint64_t creation_time,
                                                                   platform::ProcessId process_id) {
  namespace access = platform::process_access;
  auto process = platform::open_process(
      access::synchronize | access::query_limited_information | access::terminate, process_id);
  if (!process) {
    if (process.error().code == platform::error_code::access_denied)
      return TerminationResult::access_denied;
    return core::fail("open existing process for termination: " +
                      platform::win32_error_text(process.error().code));
  }
  if (TRY(read_process_creation_time(*process)) != creation_time) {
    return core::fail("existing process changed before termination");
  }
  auto ended = platform::terminate_process(*process, terminated_primary_exit_code);
  if (ended) return TerminationResult::terminated;
  if (ended.error().code == platform::error_code::access_denied)
    return TerminationResult::access_denied;
  return core::fail("terminate existing process: " +
                    platform::win32_error_text(ended.error().code));
}

core::Result<SecondaryRecoveryOutcome> run_verified_hung_primary_recovery(
    std::string_view app_identifier, Hwnd accepted, const std::string& request_id) {
  auto observed = observe_single_instance_window_process(app_identifier, accepted);
  if (!observed) return changed_or_failed(app_identifier, accepted, observed.error());
  const RecoveryTarget& target = *observed;
  if (!TRY(observe_existing_primary_process(app_identifier, target)))
    return Outcome::primary_changed;
  auto answer = find_single_instance_receipt_owner(app_identifier, request_id);
  if (answer &&
      (*answer == ReceiptQueryAnswer::succeeded || *answer == ReceiptQueryAnswer::superseded)) {
    return Outcome::primary_changed;
  }
  if (answer && *answer == ReceiptQueryAnswer::unknown &&
      !TRY(inspect_existing_app_windows(target))) {
    return Outcome::primary_changed;
  }
  if (!TRY(observe_existing_primary_process(app_identifier, target)))
    return Outcome::primary_changed;
  switch (classify_receipt_for_recovery(app_identifier, request_id)) {
    case ReceiptClass::settled:
      return Outcome::primary_changed;
    case ReceiptClass::unknown:
      if (!TRY(inspect_existing_app_windows(target))) return Outcome::primary_changed;
      break;
    case ReceiptClass::still_failing:
      break;
  }
  return end_target(target, request_id);
}

core::Result<AttemptEnd> await_ending_primary(std::string_view app_identifier) {
  auto claimed = TRY(claim_secondary_recovery_coordination(app_identifier));
  if (!claimed) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                    "[single-instance] event=secondary-recovery outcome=already-in-progress");
    return AttemptEnd{AttemptEnd::Kind::retry, std::nullopt};
  }
  if (locate_existing_single_instance_window(app_identifier))
    return AttemptEnd{AttemptEnd::Kind::retry, std::nullopt};
  log_ending_primary();
  return AttemptEnd{AttemptEnd::Kind::ending_primary, std::move(claimed)};
}

core::Result<AttemptEnd> run_unanswered_launch_recovery(std::string_view app_identifier,
                                                        const std::string& last_problem) {
  auto claimed = TRY(claim_secondary_recovery_coordination(app_identifier));
  if (!claimed) return AttemptEnd{AttemptEnd::Kind::retry, std::nullopt};
  const Hwnd window = locate_existing_single_instance_window(app_identifier);
  if (!window) {
    log_ending_primary();
    return AttemptEnd{AttemptEnd::Kind::ending_primary, std::move(claimed)};
  }
  if (answers_probe(window)) {
    return core::fail("existing instance is responding but did not accept the reopen request: " +
                      last_problem);
  }
  auto recovered = [&]() -> core::Result<Outcome> {
    auto observed = observe_single_instance_window_process(app_identifier, window);
    if (!observed) return changed_or_failed(app_identifier, window, observed.error());
    // Owned, and still silent, twice over before anything is ended.
    for (int check = 0; check < 2; ++check) {
      if (!TRY(observe_existing_primary_process(app_identifier, *observed)))
        return Outcome::primary_changed;
      if (answers_probe(window)) return Outcome::primary_changed;
    }
    return end_target(*observed, no_request_id);
  }();
  if (!recovered) return core::fail(recovered.error());
  log_settled(*recovered, no_request_id);
  if (*recovered == Outcome::primary_changed)
    return AttemptEnd{AttemptEnd::Kind::retry, std::nullopt};
  return AttemptEnd{AttemptEnd::Kind::take_over, std::move(claimed)};
}

core::Result<AttemptEnd> run_verified_recovery(std::string_view app_identifier, Hwnd accepted,
                                               const std::string& request_id,
                                               const std::optional<std::string>& failure_reason) {
  const Hwnd window = locate_existing_single_instance_window(app_identifier);
  // The primary took the launch and has gone on ending since.
  if (!window) return await_ending_primary(app_identifier);
  if (window != accepted) return AttemptEnd{AttemptEnd::Kind::retry, std::nullopt};
  auto claimed = TRY(claim_secondary_recovery_coordination(app_identifier));
  if (!claimed) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                    "[single-instance] event=secondary-recovery outcome=already-in-progress");
    return AttemptEnd{AttemptEnd::Kind::retry, std::nullopt};
  }
  auto answer = find_single_instance_receipt_owner(app_identifier, request_id);
  if (answer &&
      (*answer == ReceiptQueryAnswer::succeeded || *answer == ReceiptQueryAnswer::superseded)) {
    return AttemptEnd{AttemptEnd::Kind::delivered, std::nullopt};
  }
  if (answer && *answer == ReceiptQueryAnswer::unknown) {
    if (auto revealed = observe_legacy_reveal(app_identifier, accepted); revealed && *revealed) {
      return AttemptEnd{AttemptEnd::Kind::delivered, std::nullopt};
    }
  }
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                  "[single-instance] event=secondary-recovery stage=verified-auto-recovery "
                  "requestId={} failure={}",
                  request_id, failure_reason_form(failure_reason));
  const Outcome outcome =
      TRY(run_verified_hung_primary_recovery(app_identifier, accepted, request_id));
  log_settled(outcome, request_id);
  if (outcome == Outcome::primary_changed) return AttemptEnd{AttemptEnd::Kind::retry, std::nullopt};
  return AttemptEnd{AttemptEnd::Kind::take_over, std::move(claimed)};
}

}  // namespace velquist_lib::windows_run_mode
