#include "src/windows_run_mode/single_instance_owner.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>

#include "src/desktop_app_identity/app_identity_facts.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/development_generation.h"
#include "src/windows_run_mode/hung_primary_recovery.h"
#include "src/windows_run_mode/launch_forwarding.h"

namespace velquist_lib::windows_run_mode {

SingleInstanceOwnerState::SingleInstanceOwnerState(OwnerCommandSender owner, TransportRef transport,
                                                   platform::Hwnd window)
    : owner_(std::move(owner)), transport_(std::move(transport)), window_(window) {}

SingleInstanceOwnerState::~SingleInstanceOwnerState() {
  if (const platform::Hwnd window = window_.load())
    (void)platform::post_message(window, single_instance_message::close, 0, 0);
  owner_.close();
}

void SingleInstanceOwnerState::stop_routing_launches() {
  {
    auto fields = transport_->fields.lock();
    if (!fields.poisoned()) fields->activation = RouteActivation::retired;
  }
  if (const platform::Hwnd window = window_.exchange(platform::null_hwnd))
    (void)platform::post_message(window, single_instance_message::close, 0, 0);
}

namespace {

namespace rl = runtime_logging;

constexpr int max_launch_attempts = 3;

// Written once, before the primary set-up of a takeover.
std::atomic<bool> primary_by_recovery_flag{false};

core::Result<PrimaryParts> set_up_primary(const SingleInstanceInstallOptions& options,
                                          OwnerCommandSender owner, TransportRef transport) {
  SingleInstanceWindowOptions window;
  window.app_identifier = options.app_identifier;
  window.initial_title =
      options.transition_child
          ? transition_window_title(options.app_identifier, platform::get_current_process_id())
          : single_instance_window_title(options.app_identifier);
  window.supervisor_process_id = options.supervisor_process_id;
  window.transport = transport;
  window.queue = options.queue;
  // On an error the owner goes with this frame, and with it the mutex.
  const platform::Hwnd hwnd = TRY(start_single_instance_window(std::move(window)));
  return PrimaryParts{std::move(owner), std::move(transport), hwnd};
}

// While an ending primary lets its mutex go, a new primary's window may come
// up first: looked for this often.
constexpr std::uint32_t ending_primary_poll_ms = 100;

// The mutex within 15 s; for an ending primary, also given up as soon as a
// new primary's window is up, to hand the launch to it.
core::Result<ReacquireOutcome> await_recovered_mutex(const SingleInstanceInstallOptions& options,
                                                     const OwnerCommandSender& owner,
                                                     bool ending_primary) {
  if (!ending_primary)
    return await_single_instance_mutex_worker(owner, recovery_wait_limit_ms, false);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(recovery_wait_limit_ms);
  for (;;) {
    const ReacquireOutcome outcome =
        TRY(await_single_instance_mutex_worker(owner, ending_primary_poll_ms, false));
    if (outcome == ReacquireOutcome::acquired) return outcome;
    if (locate_existing_single_instance_window(options.app_identifier) ||
        std::chrono::steady_clock::now() >= deadline)
      return ReacquireOutcome::timed_out;
  }
}

// The old primary is gone or ending: this process takes the mutex over and
// starts as the primary; none when another process took the mutex first.
core::Result<std::optional<PrimaryParts>> become_primary_after_recovery(
    const SingleInstanceInstallOptions& options, RecoveryCoordination coordination, int attempts,
    bool ending_primary) {
  auto transport = std::make_shared<SingleInstanceTransportState>(RouteActivation::active);
  auto owner = start_single_instance_mutex_owner(single_instance_mutex_name(options.app_identifier),
                                                 true, transport);
  if (!owner)
    return core::fail("start recovery single-instance owner: " + owner.error().debug_form());
  const ReacquireOutcome outcome = TRY(await_recovered_mutex(options, *owner, ending_primary));
  if (outcome == ReacquireOutcome::timed_out) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                    "[single-instance] event=secondary-recovery stage=ownership-changed attempt={}",
                    attempts);
    return std::optional<PrimaryParts>();
  }
  { const RecoveryCoordination released = std::move(coordination); }
  if (ending_primary) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                    "[single-instance] event=secondary-recovery stage=ending-primary "
                    "outcome=acquired attempt={}",
                    attempts);
  }
  primary_by_recovery_flag.store(true, std::memory_order_relaxed);
  SingleInstanceInstallOptions primary = options;
  primary.transition_child = false;
  return std::optional<PrimaryParts>(
      TRY(set_up_primary(primary, std::move(*owner), std::move(transport))));
}

// The attempt loop of a later launch: none when the primary took the launch,
// the parts when this process became the primary after a recovery.
core::Result<std::optional<PrimaryParts>> hand_over_or_take_over(
    const SingleInstanceInstallOptions& options) {
  for (int attempts = 0; attempts < max_launch_attempts;) {
    AttemptEnd end = TRY(run_launch_attempt(options.app_identifier, options.args, options.cwd));
    ++attempts;
    if (end.kind == AttemptEnd::Kind::delivered) return std::optional<PrimaryParts>();
    if (end.kind == AttemptEnd::Kind::take_over || end.kind == AttemptEnd::Kind::ending_primary) {
      auto parts =
          TRY(become_primary_after_recovery(options, std::move(*end.coordination), attempts,
                                            end.kind == AttemptEnd::Kind::ending_primary));
      if (parts) return parts;
      continue;
    }
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                    "[single-instance] event=secondary-recovery stage=retry attempt={}", attempts);
  }
  return core::fail("the existing instance changed during recovery; reopen Velquist to retry");
}

// A development launch: an earlier product whose supervisor has ended is on
// its way out, so this process waits for its mutex and becomes the primary;
// one still supervised takes the launch (one send, no completion, no
// recovery).
core::Result<std::optional<PrimaryParts>> follow_previous_development_generation(
    const SingleInstanceInstallOptions& options) {
  const auto supervisor = orphaned_development_supervisor(options.app_identifier);
  if (!supervisor) {
    auto sent = send_single_instance_launch(options.app_identifier, options.args, options.cwd);
    if (!sent) return core::fail(sent.error().text);
    return std::optional<PrimaryParts>();
  }
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                  "[windows-run-mode] event=development-restart stage=wait-previous-product "
                  "supervisorPid={}",
                  *supervisor);
  auto transport = std::make_shared<SingleInstanceTransportState>(RouteActivation::active);
  auto owner = start_single_instance_mutex_owner(single_instance_mutex_name(options.app_identifier),
                                                 true, transport);
  if (!owner)
    return core::fail("wait for previous development generation: " + owner.error().debug_form());
  const ReacquireOutcome outcome =
      TRY(await_previous_development_generation(*owner, *options.clock));
  if (outcome == ReacquireOutcome::timed_out) {
    return core::fail(
        fmt::format("previous development product did not exit after supervisor {}", *supervisor));
  }
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                  "[windows-run-mode] event=development-restart outcome=previous-product-exited "
                  "supervisorPid={}",
                  *supervisor);
  SingleInstanceInstallOptions primary = options;
  primary.transition_child = false;
  return std::optional<PrimaryParts>(
      TRY(set_up_primary(primary, std::move(*owner), std::move(transport))));
}

}  // namespace

bool primary_by_recovery() {
  return primary_by_recovery_flag.load(std::memory_order_relaxed);
}

core::Result<std::optional<PrimaryParts>> install_windows_single_instance_owner(
    SingleInstanceInstallOptions options) {
  auto transport = std::make_shared<SingleInstanceTransportState>(
      options.transition_child ? RouteActivation::none : RouteActivation::active);
  auto owner = start_single_instance_mutex_owner(single_instance_mutex_name(options.app_identifier),
                                                 options.transition_child, transport);
  if (owner)
    return std::optional<PrimaryParts>(TRY(set_up_primary(options, std::move(*owner), transport)));
  if (!owner.error().already_exists) return core::fail(owner.error().text);
  if (options.transition_child)
    return core::fail("transition mutex owner unexpectedly requested initial ownership");
  if (desktop_app_identity::is_development_app_identifier(options.app_identifier))
    return follow_previous_development_generation(options);
  return hand_over_or_take_over(options);
}

}  // namespace velquist_lib::windows_run_mode
