#include "src/ocr_window/ocr_window_host.h"

#include <fmt/format.h>

#include <vector>

#include "src/ocr_window/ocr_window_log.h"

namespace velquist_lib::ocr_window {

namespace rl = runtime_logging;

namespace {

constexpr std::string_view handle_unavailable_text = "the underlying handle is not available";
constexpr std::string_view destroy_timed_out_cause =
    "host_destroy: timed out waiting for the old host to disappear";

enum class HostAttempt { current, recreated };

std::string_view attempt_name(HostAttempt attempt) {
  return attempt == HostAttempt::current ? "Current" : "Recreated";
}

HostStepFailure step_failure(std::string_view step, std::string_view error,
                             bool timed_out = false) {
  return HostStepFailure{build_ocr_failure_cause(step, error), timed_out};
}

// Waits, polling every 50 ms, until `done` or `limit` has passed since `started`.
template <class Done>
bool poll_until(OcrHostPorts& ports, std::chrono::steady_clock::time_point started,
                std::chrono::milliseconds limit, Done done) {
  for (;;) {
    if (done()) return true;
    if (ports.now() - started >= limit) return false;
    ports.sleep_for(host_poll_interval);
  }
}

// The failures of one request's attempts, and whether a time limit ended one.
struct AttemptFailures {
  std::vector<std::string> entries;
  bool timed_out = false;

  void add(std::string entry, bool timed) {
    entries.push_back(std::move(entry));
    timed_out = timed_out || timed;
  }
  std::string joined() const { return fmt::format("{}", fmt::join(entries, "; ")); }
};

// What one attempt ended with: the host ready (and made or not), a failure
// that moves on to the next attempt, or an answer that ends the request.
struct AttemptOutcome {
  enum class Kind { ready, next, done } kind = Kind::next;
  bool created = false;
  std::optional<OcrWindowHostError> error;  // Kind::done
};

// The attempts of a preparation or a show, under the host lock. `finish`
// runs once the host is ready and decides what that attempt ends with.
template <class Finish>
core::Result<bool, OcrWindowHostError> run_attempts(OcrWindowHostState& state, OcrHostPorts& ports,
                                                    Finish finish) {
  std::lock_guard held(state.host_lock);
  if (state.slot.rebuild_exhausted)
    return core::fail(host_exhausted_error(state.slot.last_failure, false));
  AttemptFailures failures;
  for (const HostAttempt attempt : {HostAttempt::current, HostAttempt::recreated}) {
    const bool last = attempt == HostAttempt::recreated;
    if (last) {
      if (auto rebuilt = rebuild_ocr_window_host(ports); !rebuilt) {
        failures.add("rebuild: " + rebuilt.error().cause, rebuilt.error().timed_out);
        state.slot.rebuild_exhausted = true;
        break;
      }
    }
    auto ensured = ensure_ocr_window_host(ports);
    if (!ensured) {
      failures.add(fmt::format("{}: {}", attempt_name(attempt), ensured.error().cause),
                   ensured.error().timed_out);
      if (last) state.slot.rebuild_exhausted = true;
      continue;
    }
    AttemptOutcome outcome = finish(*ensured);
    if (outcome.kind == AttemptOutcome::Kind::done) return core::fail(std::move(*outcome.error));
    if (outcome.kind == AttemptOutcome::Kind::ready) return outcome.created;
    failures.add(fmt::format("{}: {}", attempt_name(attempt), *outcome.error->cause), false);
    if (last) state.slot.rebuild_exhausted = true;
  }
  std::string joined = failures.joined();
  state.slot.last_failure = joined;
  return core::fail(host_exhausted_error(std::move(joined), failures.timed_out));
}

void finish_lease(OcrHostPorts& ports, std::uint64_t lease_id) {
  if (auto finished = ports.finish_activity_lease(lease_id); !finished) {
    log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
            fmt::format("[ocr] failed to release preparation activity {}: {}", lease_id,
                        finished.error()));
  }
}

}  // namespace

core::Result<bool, HostStepFailure> ensure_ocr_window_host(OcrHostPorts& ports) {
  const std::string_view label = ocr_host_label;
  if (!ports.window_exists()) {
    log_ocr(rl::SemanticLogKind::step, ocr_window_log_target,
            fmt::format("[ocr] creating host label={}", label));
    ports.record_memory_phase("ensure_ocr_window.before_create");
  }
  auto built = ports.build_or_adopt();
  if (!built) {
    log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
            fmt::format("[ocr] host create failed label={}: {}", label, built.error()));
    return core::fail(step_failure("host_create", built.error()));
  }
  const bool created = *built;

  std::string latest;
  const auto started = ports.now();
  const bool ready = poll_until(ports, started, host_ready_limit, [&] {
    auto valid = ports.validate_hwnd();
    if (!valid) latest = valid.error();
    return valid.has_value();
  });
  if (!ready) {
    log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
            fmt::format("[ocr] host ready timeout label={} timeout_ms={} error={}", label,
                        host_ready_limit.count(), latest));
    ports.clear_host_binding();
    return core::fail(step_failure("host_ready", latest, true));
  }

  if (created) {
    if (auto handle = ports.read_native_handle(); !handle) {
      log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
              fmt::format("[ocr] host HWND unavailable after readiness label={}: {}", label,
                          handle.error()));
      return core::fail(step_failure("host_hwnd", handle.error()));
    }
    if (auto material = ports.apply_native_material(); !material) {
      log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
              fmt::format("[ocr] host native material initialization failed label={}: {}", label,
                          material.error()));
      return core::fail(step_failure("host_native_material", material.error()));
    }
  }
  if (auto bound = ports.bind_host(); !bound) {
    log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
            fmt::format("[ocr] host bind failed label={}: {}", label, bound.error()));
    return core::fail(step_failure("host_bind", bound.error()));
  }
  if (created) {
    ports.install_focus_handler();
    ports.record_memory_phase("ensure_ocr_window.after_create");
    ports.schedule_memory_phase("ensure_ocr_window.after_create+1000ms",
                                std::chrono::milliseconds{1000});
    ports.schedule_memory_phase("ensure_ocr_window.after_create+3000ms",
                                std::chrono::milliseconds{3000});
  } else {
    ports.record_memory_phase("ensure_ocr_window.reused");
  }
  return created;
}

core::Result<void, HostStepFailure> rebuild_ocr_window_host(OcrHostPorts& ports) {
  const std::string_view label = ocr_host_label;
  ports.clear_host_binding();
  if (!ports.window_exists()) return {};
  log_ocr(rl::SemanticLogKind::lifecycle, ocr_window_log_target,
          fmt::format("[ocr] rebuilding unusable host label={}", label));
  if (auto destroyed = ports.destroy_window(); !destroyed) {
    log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
            fmt::format("[ocr] host destroy before rebuild failed label={}: {}", label,
                        destroyed.error()));
    return core::fail(step_failure("host_destroy", destroyed.error()));
  }
  const auto started = ports.now();
  if (poll_until(ports, started, host_destroy_limit, [&] { return !ports.window_exists(); }))
    return {};
  log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
          fmt::format("[ocr] host destroy before rebuild timed out label={} timeout_ms={}", label,
                      host_destroy_limit.count()));
  return core::fail(HostStepFailure{std::string(destroy_timed_out_cause), true});
}

core::Result<OcrShowAnswer, OcrWindowHostError> show_ocr_window_host(OcrWindowHostState& state,
                                                                     OcrHostPorts& ports,
                                                                     std::string_view reveal_intent,
                                                                     bool prepared_created) {
  const std::string_view label = ocr_host_label;
  auto created = run_attempts(state, ports, [&](bool made) -> AttemptOutcome {
    auto show = ports.show_with_lifecycle(reveal_intent);
    if (show) return AttemptOutcome{AttemptOutcome::Kind::ready, made, std::nullopt};
    const std::string& error = show.error();
    const bool disconnected = error.find(handle_unavailable_text) != std::string::npos;
    log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
            disconnected
                ? fmt::format("[ocr] host disconnected while showing label={}: {}", label, error)
                : fmt::format("[ocr] show host failed label={}: {}", label, error));
    ports.forget_after_failed_show();
    std::string cause = build_ocr_failure_cause("host_show", error);
    if (disconnected) {
      return AttemptOutcome{AttemptOutcome::Kind::next, false,
                            OcrWindowHostError{{}, {}, {}, false, std::move(cause)}};
    }
    return AttemptOutcome{AttemptOutcome::Kind::done, false, show_failed_error(std::move(cause))};
  });
  if (!created) return core::fail(std::move(created).error());
  return OcrShowAnswer{!(*created || prepared_created)};
}

core::Result<bool, OcrWindowHostError> prepare_ocr_window_host(OcrWindowHostState& state,
                                                               OcrHostPorts& ports) {
  return run_attempts(state, ports, [](bool created) {
    return AttemptOutcome{AttemptOutcome::Kind::ready, created, std::nullopt};
  });
}

core::Result<OcrShowAnswer, OcrWindowHostError> run_show_ocr_window(
    OcrWindowHostState& state, OcrHostPorts& ports, std::string_view reveal_intent,
    std::optional<std::uint64_t> lease_id) {
  std::optional<bool> prepared;
  if (lease_id) prepared = state.take_preparation(*lease_id);
  std::uint64_t lease = 0;
  if (prepared) {
    lease = *lease_id;
  } else {
    auto begun = ports.begin_activity_lease(show_lease_reason);
    if (!begun) return core::fail(activity_unavailable_error());
    lease = *begun;
  }
  auto answer = show_ocr_window_host(state, ports, reveal_intent, prepared.value_or(false));
  finish_lease(ports, lease);
  return answer;
}

core::Result<std::uint64_t, OcrWindowHostError> run_ensure_ocr_window(OcrWindowHostState& state,
                                                                      OcrHostPorts& ports) {
  auto begun = ports.begin_activity_lease(preparation_lease_reason);
  if (!begun) return core::fail(activity_unavailable_error());
  const std::uint64_t lease = *begun;
  auto prepared = prepare_ocr_window_host(state, ports);
  if (!prepared) {
    finish_lease(ports, lease);
    return core::fail(std::move(prepared).error());
  }
  state.insert_preparation(lease, *prepared);
  return lease;
}

void release_ocr_preparation_activity(OcrWindowHostState& state, OcrHostPorts& ports,
                                      std::uint64_t lease_id) {
  if (state.take_preparation(lease_id)) finish_lease(ports, lease_id);
}

}  // namespace velquist_lib::ocr_window
