#include "src/ocr_cursor/cursor_text_uia_worker.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "src/core/channel.h"
#include "src/core/thread.h"
#include "src/ocr_cursor/cursor_ocr_job_log.h"
#include "src/ocr_geometry/cursor_desktop_context.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view uia_worker_log_target =
    "velquist_lib::cursor_text_hit::platform::windows";

enum class Recovery : std::uint8_t { idle = 0, abandoned_running, abandoned_finished, resumed };

// Shared by the requesters and the worker; every field atomic.
struct WorkerState {
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> busy{false};
  std::atomic<std::uint8_t> recovery{0};
};

struct StructuredTextReply {
  StructuredOutcome outcome;
  std::uint64_t generation = 0;
};

struct StructuredTextJob {
  core::Sender<StructuredTextReply> reply;
  StructuredAttemptInput input;
  Clock::time_point deadline;
  std::shared_ptr<std::atomic<std::uint8_t>> stage;
  std::uint64_t generation = 0;
};

struct Worker {
  core::Sender<StructuredTextJob> jobs;
  std::shared_ptr<WorkerState> state;
};

bool debug_enabled() {
  return runtime_logging::log_enabled(runtime_logging::LogLevel::debug, uia_worker_log_target);
}

void log_uia_step(const std::string& message) {
  runtime_logging::log_semantic_event_for_target(runtime_logging::SemanticLogKind::step,
                                                 uia_worker_log_target, message);
}

void log_structured_attempt_timeout(std::string_view diagnostic_id, Clock::time_point start,
                                    const std::atomic<std::uint8_t>& stage) {
  if (!debug_enabled()) return;
  log_uia_step(fmt::format(
      "[ocr.cursor-structured.attempt] diagnosticId={} outcome=timeout stage={} "
      "durationMs={}",
      diagnostic_id, structured_attempt_stage_text(stage.load()), milliseconds_since(start)));
}

bool timed_out(const StructuredOutcome& outcome) {
  const auto* plain = std::get_if<CursorTextOutcome>(&outcome);
  const auto* uia_failed = plain ? std::get_if<OutcomeFailed>(plain) : nullptr;
  return uia_failed && uia_failed->code == CursorOcrFailureCode::structured_timed_out;
}

void run_cursor_text_uia_worker(core::Receiver<StructuredTextJob> jobs,
                                std::shared_ptr<WorkerState> state) {
  AutomationSlot slot;
  for (;;) {
    auto job = jobs.recv();
    if (!job) break;
    StructuredOutcome outcome =
        attempt_structured_text_at_cursor(job->input, job->deadline, *job->stage, slot);
    if (std::holds_alternative<StructuredStaleTarget>(outcome)) {
      if (Clock::now() < job->deadline)
        outcome = attempt_structured_text_at_cursor(job->input, job->deadline, *job->stage, slot);
      if (std::holds_alternative<StructuredStaleTarget>(outcome))
        outcome =
            CursorTextOutcome{OutcomeFailed{CursorOcrFailureCode::stale_target, std::nullopt}};
    }
    const std::uint8_t recovery = state->recovery.load();
    if (recovery == std::uint8_t(Recovery::abandoned_running))
      state->recovery.store(std::uint8_t(Recovery::abandoned_finished));
    else if (recovery == std::uint8_t(Recovery::resumed))
      state->recovery.store(std::uint8_t(Recovery::idle));
    state->busy.store(false);
    if (state->generation.load() == job->generation)
      (void)job->reply.send(StructuredTextReply{std::move(outcome), job->generation});
  }
  slot.automation.reset();
}

// Made by the first caller; a thread that cannot be started leaves it unmade
// and the next caller tries again.
std::optional<Worker> ensure_cursor_text_uia_worker() {
  static std::mutex mutex;
  static std::optional<Worker> worker;
  std::lock_guard lock(mutex);
  if (worker) return worker;
  auto [sender, receiver] =
      core::bounded_channel<StructuredTextJob>(1, core::Overflow::reject_newest);
  auto state = std::make_shared<WorkerState>();
  auto jobs = std::make_shared<core::Receiver<StructuredTextJob>>(std::move(receiver));
  auto thread = core::spawn_named_thread(
      "cursor-text-uia", [jobs, state] { run_cursor_text_uia_worker(std::move(*jobs), state); });
  if (!thread) {
    runtime_logging::log_semantic_event_for_target(runtime_logging::SemanticLogKind::degraded,
                                                   uia_worker_log_target,
                                                   "cursor text UIA worker must start");
    return std::nullopt;
  }
  worker = Worker{std::move(sender), state};
  return worker;  // the thread's handle is dropped: it runs detached for the process's life
}

bool same_point(const DesktopPoint& a, const DesktopPoint& b) {
  return a.display_id == b.display_id && a.global_logical.x == b.global_logical.x &&
         a.global_logical.y == b.global_logical.y;
}

CursorTextOutcome uia_failed(CursorOcrFailureCode code) {
  return OutcomeFailed{code, std::nullopt};
}

}  // namespace

bool structured_request_resolves(const StructuredTextRequest& request) {
  ocr_geometry::ResolvedDesktopPoint record{request.anchor, request.topology,
                                            request.cursor_physical};
  return ocr_geometry::resolve_desktop_point(record);
}

CursorTextOutcome run_native_cursor_text_steps(const StructuredTextRequest& request,
                                               const DesktopPoint& expected_anchor,
                                               ocr_geometry::TextGranularity granularity) {
  if (!same_point(expected_anchor, request.anchor))
    return uia_failed(CursorOcrFailureCode::invalid_evidence);
  if (!structured_request_resolves(request))
    return uia_failed(CursorOcrFailureCode::invalid_evidence);
  std::optional<Worker> worker = ensure_cursor_text_uia_worker();
  if (!worker) return uia_failed(CursorOcrFailureCode::structured_failed);
  WorkerState& state = *worker->state;
  const Clock::time_point start = Clock::now();

  bool idle = false;
  if (!state.busy.compare_exchange_strong(idle, true))
    return uia_failed(CursorOcrFailureCode::structured_failed);
  std::uint8_t previous = state.recovery.load();
  bool exchanged = false;
  if (previous == std::uint8_t(Recovery::abandoned_running) ||
      previous == std::uint8_t(Recovery::abandoned_finished)) {
    std::uint8_t expected = previous;
    if (!state.recovery.compare_exchange_strong(expected, std::uint8_t(Recovery::resumed))) {
      state.busy.store(false);
      return uia_failed(CursorOcrFailureCode::structured_failed);
    }
    exchanged = true;
  } else if (previous != std::uint8_t(Recovery::idle)) {
    state.busy.store(false);
    return uia_failed(CursorOcrFailureCode::structured_failed);
  }
  const std::uint64_t generation = state.generation.fetch_add(1) + 1;
  const Clock::time_point deadline =
      start + std::chrono::milliseconds(structured_attempt_timeout_ms);
  auto stage = std::make_shared<std::atomic<std::uint8_t>>(0);
  auto [reply_sender, reply] =
      core::bounded_channel<StructuredTextReply>(1, core::Overflow::reject_newest);
  StructuredTextJob job{std::move(reply_sender),
                        StructuredAttemptInput{request.anchor, request.topology,
                                               request.cursor_physical, granularity},
                        deadline, stage, generation};
  if (!worker->jobs.send(std::move(job))) {
    if (exchanged) state.recovery.store(previous);
    state.busy.store(false);
    return uia_failed(CursorOcrFailureCode::structured_failed);
  }

  auto answer = reply.recv_until(deadline);
  StructuredOutcome outcome = uia_failed(CursorOcrFailureCode::structured_failed);
  if (!answer && answer.error() == core::RecvTimeoutError::timed_out) {
    std::uint64_t mine = generation;
    (void)state.generation.compare_exchange_strong(mine, generation + 1);
    state.recovery.store(std::uint8_t(Recovery::abandoned_running));
    log_structured_attempt_timeout(request.diagnostic_id, start, *stage);
    return uia_failed(CursorOcrFailureCode::structured_timed_out);
  }
  if (!answer) {
    state.busy.store(false);
    return uia_failed(CursorOcrFailureCode::structured_failed);
  }
  if (answer->generation != generation) return uia_failed(CursorOcrFailureCode::structured_failed);
  outcome = std::move(answer->outcome);
  if (timed_out(outcome)) log_structured_attempt_timeout(request.diagnostic_id, start, *stage);
  if (const auto* na = std::get_if<StructuredNotApplicable>(&outcome)) {
    if (na->reason == NotApplicableReason::non_text_object_range && debug_enabled())
      log_uia_step(
          fmt::format("[ocr.cursor-native.step] diagnosticId={} stage=structured_range "
                      "outcome=not_applicable reason=non_text_object_range next=native_ocr",
                      request.diagnostic_id));
    return OutcomeAdapterUnavailable{};
  }
  if (std::holds_alternative<StructuredStaleTarget>(outcome))
    return uia_failed(CursorOcrFailureCode::stale_target);
  return std::get<CursorTextOutcome>(std::move(outcome));
}

}  // namespace velquist_lib::ocr_cursor
