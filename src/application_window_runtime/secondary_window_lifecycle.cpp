#include "src/application_window_runtime/secondary_window_lifecycle.h"

#include <fmt/format.h>

#include <limits>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_log.h"
#include "src/shell/app.h"

namespace velquist_lib::application_window_runtime {

namespace rl = runtime_logging;

namespace {

void log_secondary(rl::SemanticLogKind kind, std::string_view message) {
  log_window_runtime(kind, secondary_window_log_target, message);
}

std::string_view slot_label(WindowKind kind) {
  return window_catalog_entry(kind).label;
}

bool wait_or_deadline(core::PoisonMutex<SecondaryWindowSlotState>::Guard& guard,
                      std::condition_variable& readiness, const core::Clock& clock,
                      std::chrono::steady_clock::time_point deadline) {
  if (&clock == &core::system_clock()) {
    return readiness.wait_until(guard.unique_lock(), deadline) == std::cv_status::no_timeout;
  }
  // A clock moved by hand: look at it between short waits.
  if (clock.monotonic() >= deadline) return false;
  (void)readiness.wait_for(guard.unique_lock(), std::chrono::milliseconds(2));
  return clock.monotonic() < deadline;
}

}  // namespace

std::string_view secondary_window_phase_text(SecondaryWindowPhase phase) {
  switch (phase) {
    case SecondaryWindowPhase::idle:
      return "Idle";
    case SecondaryWindowPhase::preparing:
      return "Preparing";
    case SecondaryWindowPhase::publishing:
      return "Publishing";
    case SecondaryWindowPhase::ready:
      return "Ready";
    case SecondaryWindowPhase::failed:
      return "Failed";
  }
  return "Idle";
}

SecondaryWindowSlot* SecondaryWindowLifecycle::slot(WindowKind kind) {
  if (kind == WindowKind::translation) return &translation_;
  if (kind == WindowKind::capsule) return &capsule_;
  return nullptr;
}

std::string secondary_lifecycle_unavailable_for(std::string_view label) {
  return fmt::format("secondary window lifecycle is unavailable for '{}'", label);
}

std::uint64_t next_secondary_attempt(std::uint64_t attempt) {
  return attempt == std::numeric_limits<std::uint64_t>::max() ? attempt : attempt + 1;
}

core::Result<bool> fail_secondary_window_attempt(SecondaryWindowSlot& slot, std::uint64_t attempt,
                                                 std::string message) {
  {
    auto state = TRY(slot.state.lock_or_fail(secondary_lifecycle_unavailable_text));
    if (!state->state.running() || state->state.attempt != attempt) return false;
    state->state = SecondaryWindowState{SecondaryWindowPhase::failed, attempt, std::move(message)};
  }
  slot.readiness.notify_all();
  return true;
}

void fail_running_secondary_windows_for_exit(SecondaryWindowLifecycle& lifecycle) {
  for (const WindowKind kind : {WindowKind::translation, WindowKind::capsule}) {
    SecondaryWindowSlot* slot = lifecycle.slot(kind);
    {
      auto state = slot->state.lock_or_fail(secondary_lifecycle_unavailable_text);
      if (!state) continue;
      // One lock for both: a request between them would start an attempt nobody ends.
      (*state)->exiting = true;
      SecondaryWindowState& now = (*state)->state;
      if (now.running()) {
        now = SecondaryWindowState{SecondaryWindowPhase::failed, now.attempt,
                                   std::string(secondary_window_exiting_text)};
      }
    }
    slot->readiness.notify_all();
  }
}

core::Result<std::string> await_secondary_window_ready(shell::App& app, SecondaryWindowSlot& slot,
                                                       WindowKind kind, std::uint64_t attempt) {
  const std::string label(slot_label(kind));
  const core::Clock& clock = app.state<ApplicationWindowRuntime>().clock();
  const auto deadline = clock.monotonic() + secondary_window_ready_timeout;
  for (;;) {
    {
      auto state = TRY(slot.state.lock_or_fail(secondary_lifecycle_unavailable_for(label)));
      bool timed_out = false;
      while (state->state.running() && state->state.attempt == attempt) {
        if (!wait_or_deadline(state, slot.readiness, clock, deadline)) {
          timed_out = state->state.running() && state->state.attempt == attempt;
          break;
        }
        if (state.poisoned()) return core::fail(secondary_lifecycle_unavailable_for(label));
      }
      if (!timed_out) {
        const SecondaryWindowState& now = state->state;
        if (now.attempt == attempt && now.phase == SecondaryWindowPhase::ready) {
          // The lookup is a registry read, safe under the slot's lock.
          if (app.window(label)) return label;
          return core::fail(
              fmt::format("{} window disappeared after preparation completed", label));
        }
        if (now.attempt == attempt && now.phase == SecondaryWindowPhase::failed)
          return core::fail(now.message);
        if (now.attempt != attempt || now.phase == SecondaryWindowPhase::idle) {
          return core::fail(
              fmt::format("{} window preparation attempt {} was superseded", label, attempt));
        }
        continue;
      }
    }
    const std::string message = fmt::format("{} window did not become interactive within {}ms",
                                            label, secondary_window_ready_timeout.count());
    const bool failed_it = TRY(fail_secondary_window_attempt(slot, attempt, message));
    if (!failed_it) continue;  // the attempt moved on meanwhile: look again
    if (app.window(label)) {
      if (auto destroyed = app.destroy_window(label); !destroyed) {
        log_secondary(
            rl::SemanticLogKind::degraded,
            fmt::format("[secondary-window] timed-out host destroy failed window={} error={}",
                        label, destroyed.error()));
      }
    }
    return core::fail(message);
  }
}

void note_secondary_window_navigation(shell::App& app, WindowKind kind, std::uint64_t generation) {
  auto* lifecycle = app.try_state<SecondaryWindowLifecycle>();
  SecondaryWindowSlot* slot = lifecycle ? lifecycle->slot(kind) : nullptr;
  if (slot == nullptr) return;
  const std::string_view label = slot_label(kind);
  auto failed = [&](std::string_view error) {
    log_secondary(
        rl::SemanticLogKind::degraded,
        fmt::format("[secondary-window] window={} outcome=navigation-invalidation-failed error={}",
                    label, error));
  };
  auto gate = slot->delivery_gate.lock_or_fail("secondary window delivery gate is unavailable");
  if (!gate) return failed(gate.error());
  bool changed = false;
  {
    auto state = slot->state.lock_or_fail(secondary_lifecycle_unavailable_text);
    if (!state) return failed(state.error());
    SecondaryWindowSlotState& data = **state;
    data.renderer_generation = generation;
    const SecondaryWindowPhase phase = data.state.phase;
    if (phase == SecondaryWindowPhase::publishing || phase == SecondaryWindowPhase::ready ||
        phase == SecondaryWindowPhase::failed) {
      const std::uint64_t attempt = next_secondary_attempt(data.state.attempt);
      data.state = SecondaryWindowState{SecondaryWindowPhase::preparing, attempt, {}};
      if (data.pending_trigger) data.pending_trigger->bound_attempt = attempt;
      changed = true;
    }
  }
  if (changed) slot->readiness.notify_all();
  log_secondary(
      rl::SemanticLogKind::lifecycle,
      fmt::format("[secondary-window] window={} rendererGeneration={} outcome=navigation-started",
                  label, generation));
}

std::string trigger_diagnostic_id(const core::Json& payload) {
  if (payload.is_object()) {
    auto found = payload.find("diagnostic_id");
    if (found != payload.end() && found->is_string()) return found->get<std::string>();
  }
  return "none";
}

std::string trigger_name(const core::Json& payload) {
  if (payload.is_object()) {
    auto found = payload.find("trigger");
    if (found != payload.end() && found->is_string()) return found->get<std::string>();
  }
  return "unknown";
}

core::Status secondary_window_interactive_ready(shell::App& app, std::string_view label,
                                                std::uint64_t generation) {
  const auto kind = application_window_kind_from_label(label);
  if (!kind)
    return core::fail(fmt::format("unknown application window '{}'; readiness rejected", label));
  auto* lifecycle = app.try_state<SecondaryWindowLifecycle>();
  SecondaryWindowSlot* slot = lifecycle ? lifecycle->slot(*kind) : nullptr;
  if (slot == nullptr) {
    return core::fail(
        fmt::format("'{}' is not a staged secondary WebView", window_catalog_entry(*kind).label));
  }
  auto gate =
      TRY(slot->delivery_gate.lock_or_fail("secondary window delivery gate is unavailable"));
  std::uint64_t attempt = 0;
  std::optional<PendingCapsuleTrigger> trigger;
  {
    auto state = TRY(slot->state.lock_or_fail(secondary_lifecycle_unavailable_for(label)));
    if (state->renderer_generation != generation) {
      return core::fail(fmt::format("{} renderer generation {} was superseded by {}", label,
                                    generation, state->renderer_generation));
    }
    switch (state->state.phase) {
      case SecondaryWindowPhase::idle:
      case SecondaryWindowPhase::failed:
        return core::fail(
            fmt::format("{} reported interactive readiness without an active preparation", label));
      case SecondaryWindowPhase::publishing:
      case SecondaryWindowPhase::ready:
        return {};  // a repeated report changes nothing
      case SecondaryWindowPhase::preparing:
        break;
    }
    attempt = state->state.attempt;
    state->state.phase = SecondaryWindowPhase::publishing;
    trigger = std::exchange(state->pending_trigger, std::nullopt);
  }
  // The gate stays held: staging and navigation wait until this publication ends.
  for (;;) {
    if (trigger) {
      std::optional<std::string> emit_error;
      try {
        if (auto emitted = app.emit("capsule-trigger", trigger->payload); !emitted)
          emit_error = emitted.error();
      } catch (const std::exception& error) {
        emit_error = error.what();
      }
      if (emit_error) {
        const std::string message =
            fmt::format("emit pending capsule trigger after renderer readiness: {}", *emit_error);
        TRY(fail_secondary_window_attempt(*slot, attempt, message));
        log_secondary(
            rl::SemanticLogKind::terminal_failure,
            fmt::format("[capsule.trigger.terminal] diagnosticId={} operation=capsule-trigger "
                        "outcome=failed stage=staged-window-delivery reason=event-emit-failed "
                        "trigger={} attempt={} error={}",
                        trigger_diagnostic_id(trigger->payload), trigger_name(trigger->payload),
                        attempt, message));
        return core::fail(message);
      }
    }
    auto state = TRY(slot->state.lock_or_fail(secondary_lifecycle_unavailable_text));
    if (state->state.phase == SecondaryWindowPhase::publishing && state->state.attempt == attempt) {
      trigger = std::exchange(state->pending_trigger, std::nullopt);
      if (trigger) continue;
      state->state.phase = SecondaryWindowPhase::ready;
      { auto released = std::move(state); }
      slot->readiness.notify_all();
      break;
    }
    if (state->state.phase == SecondaryWindowPhase::ready && state->state.attempt == attempt) break;
    return core::fail(
        fmt::format("{} window preparation attempt {} was superseded while publishing readiness",
                    label, attempt));
  }
  { auto released = std::move(gate); }
  log_secondary(rl::SemanticLogKind::lifecycle,
                fmt::format("[secondary-window] window={} attempt={} outcome=interactive-ready",
                            label, attempt));
  return {};
}

}  // namespace velquist_lib::application_window_runtime
