#include "src/lib/transition_child.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "src/desktop_app_identity/app_identity_facts.h"
#include "src/lib/product_runtime_activation.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/loopback_socket.h"
#include "src/platform/process_image_path.h"
#include "src/platform/processes.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/window_behaviour/translation_foreground_observer.h"
#include "src/windows_run_mode/administrator_task_registration.h"
#include "src/windows_run_mode/administrator_task_rollback.h"
#include "src/windows_run_mode/development_supervisor.h"
#include "src/windows_run_mode/mutex_owner.h"
#include "src/windows_run_mode/process_identity.h"
#include "src/windows_run_mode/process_integrity.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/single_instance_owner.h"
#include "src/windows_run_mode/single_instance_window.h"

namespace velquist_lib {

namespace {

namespace wrm = windows_run_mode;
namespace rl = runtime_logging;
using namespace std::chrono_literals;
using wrm::RunModeTransitionFailure;
using wrm::WindowsRunMode;

constexpr std::string_view log_target = "velquist_lib::windows_run_mode";
constexpr auto connect_limit = 2s;
constexpr auto handshake_read_limit = 20s;
constexpr auto handshake_write_limit = 2s;
constexpr auto lease_read_limit = 8s;
constexpr std::uint32_t window_commit_limit_ms = 2000;
constexpr std::uint32_t parent_exit_limit_ms = 20000;

void log_line(rl::SemanticLogKind kind, const std::string& text) {
  rl::log_semantic_event_for_target(kind, log_target, text);
}

WindowsRunMode opposite(WindowsRunMode mode) {
  return mode == WindowsRunMode::administrator ? WindowsRunMode::ordinary
                                               : WindowsRunMode::administrator;
}

std::optional<WindowsRunMode> mode_of_process(platform::ProcessId process_id) {
  auto rid = wrm::process_integrity_rid(process_id);
  if (!rid) return std::nullopt;
  return wrm::run_mode_of_integrity(*rid);
}

void rejected(std::string_view check, std::string_view outcome, std::string_view extra = {}) {
  log_line(rl::SemanticLogKind::degraded,
           fmt::format("[windows-run-mode] event=transition-child stage=validate-parent check={} "
                       "outcome={}{}",
                       check, outcome, extra));
}

// The parent's integrity, executable and account; the failure to report.
std::optional<RunModeTransitionFailure> validate_parent(
    const shell::App& app, const wrm::TransitionChildContext& context) {
  const WindowsRunMode expected = opposite(context.target);
  const std::optional<WindowsRunMode> observed = mode_of_process(context.parent_process_id);
  const bool supervised =
      context.development_supervisor_process_id &&
      *context.development_supervisor_process_id == context.parent_process_id &&
      desktop_app_identity::is_development_app_identifier(app.info().identifier);
  if (!observed || (!supervised && *observed != expected)) {
    rejected("parent-integrity", "rejected",
             fmt::format(" expected={} observed={}", wrm::run_mode_log_text(expected),
                         optional_run_mode_log_text(observed)));
    return RunModeTransitionFailure::handshake_rejected;
  }
  const auto parent_image = platform::query_process_image_path(context.parent_process_id);
  if (!parent_image) {
    rejected("parent-executable", "unavailable");
    return RunModeTransitionFailure::handshake_rejected;
  }
  const auto own_image = platform::query_process_image_path(platform::get_current_process_id());
  if (!own_image) {
    rejected("child-executable", "unavailable");
    return RunModeTransitionFailure::handshake_rejected;
  }
  if (!wrm::equal_ignoring_ascii_case(*parent_image, *own_image)) {
    rejected("executable-identity", "rejected");
    return RunModeTransitionFailure::handshake_rejected;
  }
  auto parent_sid = wrm::read_process_user_sid(context.parent_process_id);
  if (!parent_sid) {
    rejected("parent-account", "unavailable", " error=" + parent_sid.error());
    return RunModeTransitionFailure::handshake_rejected;
  }
  auto own_sid = platform::current_process_user_sid();
  if (!own_sid) {
    rejected("child-account", "unavailable",
             " error=" + platform::user_sid_failure_text(own_sid.error()));
    return RunModeTransitionFailure::handshake_rejected;
  }
  if (!wrm::equal_ignoring_ascii_case(*parent_sid, *own_sid)) {
    rejected("account-identity", "rejected");
    return RunModeTransitionFailure::administrator_account_mismatch;
  }
  return std::nullopt;
}

struct Handshake {
  shell::App& app;
  wrm::WindowsRunModeState& state;
  const client_kv_store::ConfigDirResolver& config_dir;
  wrm::TransitionChildContext context;
  platform::LoopbackSocket socket;
  bool task_repaired = false;
};

std::string socket_error(const core::OsError& error) {
  return error.text();
}

// The window takes its canonical name when the route awaits its commit.
bool commit_transition_single_instance_window(platform::Hwnd window) {
  auto answer = platform::send_message_timeout(window, wrm::single_instance_message::commit, 0, 0,
                                               platform::smto::abortifhung | platform::smto::block,
                                               window_commit_limit_ms);
  return answer && *answer == 1;
}

enum class Activation { activated, not_activated };

core::Result<Activation> activate_transition_child(Handshake& h,
                                                   const wrm::SingleInstanceOwnerState& owner) {
  auto current = TRY(h.state.child_state());
  if (!current || current->token != h.context.token) return Activation::not_activated;
  auto activation = TRY(h.state.activation().lock_or_fail(
      std::string_view("Windows run-mode activation state is unavailable")));
  if (activation->phase != wrm::ActivationPhase::preactivation)
    return core::fail("run-mode transition child activation is not preactivated");
  TRY(activate_product_runtime(h.app, h.config_dir, false, TrayFailure::ends_activation));
  TRY(wrm::commit_single_instance_takeover(owner.owner(), h.context.token));
  activation->phase = wrm::ActivationPhase::active;
  activation->restore_phase = 3;
  h.state.clear_child_state();
  return Activation::activated;
}

// H12 onwards: this process holds the mutex under the lease.
core::Status finish_under_lease(Handshake& h, const wrm::SingleInstanceOwnerState& owner) {
  const std::string& token = h.context.token;
  TRY(wrm::write_run_mode_token_message(h.socket, token));
  if (auto set = h.socket.set_receive_timeout(lease_read_limit); !set)
    return core::fail("configure takeover lease read timeout: " + socket_error(set.error()));
  const auto command = TRY(wrm::read_parent_transition_command(h.socket));
  const auto* commit = std::get_if<wrm::CommitTakeover>(&command);
  if (commit == nullptr || commit->token != token) {
    const auto* abort = std::get_if<wrm::Abort>(&command);
    if (abort != nullptr && abort->token == token)
      return core::fail("run-mode parent aborted acquired takeover");
    return core::fail("run-mode parent commit command failed authentication");
  }
  auto& transport = *owner.transport();
  TRY(wrm::seed_single_instance_retry_receipts(transport, commit->recent_request_ids));
  TRY(wrm::preactivate_single_instance_route(transport, token));
  if (!commit_transition_single_instance_window(owner.window())) {
    (void)wrm::roll_back_single_instance_activation(transport);
    return core::fail("commit transition single-instance window");
  }
  auto activated = activate_transition_child(h, owner);
  if (!activated) {
    auto stopped = stop_product_runtime(h.app);
    (void)wrm::roll_back_single_instance_activation(transport);
    std::string text = "activate transition child product runtime: " + activated.error();
    if (!stopped) text += "; cleanup: " + stopped.error();
    return core::fail(text);
  }
  if (*activated == Activation::not_activated) {
    (void)wrm::roll_back_single_instance_activation(transport);
    return core::fail("run-mode transition child identity changed before activation");
  }
  if (auto acked = wrm::write_child_takeover_ack(h.socket, {token, true}); !acked) {
    log_line(rl::SemanticLogKind::degraded,
             fmt::format("[windows-run-mode] event=transition-child stage=takeover-ack "
                         "outcome=committed-without-ack target={} error={}",
                         wrm::run_mode_log_text(h.context.target), acked.error()));
  }
  return {};
}

// H2 to H19; an error ends the handshake (H20).
core::Status run_handshake(Handshake& h) {
  const auto* owner = h.app.try_state<wrm::SingleInstanceOwnerState>();
  if (owner == nullptr) return core::fail("transition single-instance owner is unavailable");
  const auto rid = wrm::current_process_integrity_rid();
  if (!rid) return core::fail("observe transition child integrity level");
  auto connected = platform::LoopbackSocket::connect(h.context.port, connect_limit);
  if (!connected)
    return core::fail("connect to run-mode parent: " + socket_error(connected.error()));
  h.socket = std::move(*connected);
  if (auto set = h.socket.set_receive_timeout(handshake_read_limit); !set)
    return core::fail("configure run-mode child read timeout: " + socket_error(set.error()));
  if (auto set = h.socket.set_send_timeout(handshake_write_limit); !set)
    return core::fail("configure run-mode child write timeout: " + socket_error(set.error()));

  std::optional<RunModeTransitionFailure> failure = validate_parent(h.app, h.context);
  if (!failure) {
    auto repaired = wrm::repair_administrator_task_for_child(
        h.app.info().identifier, h.context.target, h.context.repair_administrator_task);
    if (repaired) {
      h.task_repaired = *repaired;
    } else {
      failure = repaired.error();
    }
  }
  wrm::ChildReadyMessage ready;
  ready.token = h.context.token;
  ready.target = h.context.target;
  ready.observed = wrm::run_mode_of_integrity(*rid);
  ready.process_id = platform::get_current_process_id();
  ready.parent_process_id = h.context.parent_process_id;
  ready.single_instance_window = static_cast<std::int64_t>(owner->window().value);
  ready.administrator_task_repaired = h.task_repaired;
  ready.failure = failure;
  TRY(wrm::write_child_ready_message(h.socket, ready));
  if (failure) {
    return core::fail("administrator transition child preparation failed: " +
                      std::string(wrm::failure_text(*failure)));
  }

  const auto command = TRY(wrm::read_parent_transition_command(h.socket));
  const auto* prepare = std::get_if<wrm::PrepareTakeover>(&command);
  if (prepare == nullptr || prepare->token != h.context.token) {
    const auto* abort = std::get_if<wrm::Abort>(&command);
    if (abort != nullptr && abort->token == h.context.token)
      return core::fail("run-mode parent aborted transition");
    return core::fail("run-mode parent command failed authentication");
  }
  auto outcome = TRY(wrm::prepare_single_instance_takeover(owner->owner()));
  TRY(wrm::write_run_mode_token_message(h.socket, h.context.token));
  TRY(wrm::await_single_instance_takeover_worker(std::move(outcome)));
  auto finished = finish_under_lease(h, *owner);
  // No error leaves this process holding the mutex it took under the lease.
  if (!finished) (void)wrm::request_single_instance_mutex_release(owner->owner());
  return finished;
}

RunModeBootstrapOutcome abort_replacement(shell::App& app, const std::string& error) {
  log_line(rl::SemanticLogKind::degraded,
           fmt::format("[windows-run-mode] event=preactivation outcome=aborted pid={} "
                       "role=replacement error={}",
                       platform::get_current_process_id(), error));
  app.exit(0);
  return RunModeBootstrapOutcome::stop;
}

core::Status wait_for_parent_exit(platform::ProcessId parent) {
  auto process = platform::open_process(platform::process_access::synchronize, parent);
  if (!process) {
    if (process.error().code == platform::error_code::invalid_parameter) return {};
    return core::fail("open run-mode parent for exit synchronization: " +
                      platform::win32_error_text(process.error().code));
  }
  auto waited = platform::wait_for_process(*process, parent_exit_limit_ms);
  const std::uint32_t result = waited ? *waited : platform::wait_result::failed;
  if (result == platform::wait_result::object_0 || result == platform::wait_result::abandoned)
    return {};
  if (result == platform::wait_result::timeout)
    return core::fail("run-mode parent did not exit before replacement activation");
  return core::fail(fmt::format("wait for run-mode parent exit failed: {}", result));
}

// R1 to R4: the parent hands over and goes (or stays as the development
// supervisor); this process goes on as the primary.
RunModeBootstrapOutcome run_replacement(shell::App& app,
                                        const wrm::TransitionChildContext& context) {
  bool parent_stays = false;
  if (const auto supervisor = context.development_supervisor_process_id) {
    const shell::App::Link link = app.link();
    auto watched =
        wrm::start_development_supervisor_watchdog(app.info().identifier, *supervisor, [link] {
          (void)link.run([](shell::App& running) {
            running.run_on_main_thread([&running] { running.exit(0); });
          });
        });
    if (!watched) return abort_replacement(app, watched.error());
    // The supervisor is the parent: it stays, watching this process.
    parent_stays = *supervisor == context.parent_process_id;
  }
  if (!parent_stays) {
    if (auto waited = wait_for_parent_exit(context.parent_process_id); !waited)
      return abort_replacement(app, waited.error());
  }
  commands::window::register_translation_foreground_observer(app);
  log_line(rl::SemanticLogKind::lifecycle,
           fmt::format("[windows-run-mode] event=preactivation outcome=activated pid={} "
                       "role=replacement mode={}",
                       platform::get_current_process_id(),
                       optional_run_mode_log_text(wrm::current_process_run_mode())));
  return RunModeBootstrapOutcome::continue_start;
}

}  // namespace

RunModeBootstrapOutcome run_transition_child(shell::App& app, wrm::WindowsRunModeState& state,
                                             const client_kv_store::ConfigDirResolver& config_dir) {
  auto read = state.child_state();
  if (!read) return abort_replacement(app, read.error());
  if (!*read) return run_replacement(app, *state.transition_child());
  Handshake h{app, state, config_dir, **read, {}, false};
  if (auto handshake = run_handshake(h); !handshake) {
    h.socket.close();
    const auto rollback = wrm::roll_back_uncommitted_administrator_task(
        app.info().identifier,
        h.task_repaired && h.context.initial_preference != WindowsRunMode::administrator);
    if (rollback == wrm::AdministratorTaskRollback::failed)
      state.record_transition_failure(
          RunModeTransitionFailure::administrator_task_revocation_failed);
    log_line(rl::SemanticLogKind::degraded,
             fmt::format("[windows-run-mode] event=transition-child outcome=aborted error={} "
                         "rollback_failure={}",
                         handshake.error(), wrm::administrator_task_rollback_name(rollback)));
    return abort_replacement(app, handshake.error());
  }
  h.socket.close();
  return run_replacement(app, h.context);
}

}  // namespace velquist_lib
