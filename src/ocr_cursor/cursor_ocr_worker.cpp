#include "src/ocr_cursor/cursor_ocr_worker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "src/core/thread.h"
#include "src/ocr_cursor/blank_text.h"

namespace velquist_lib::ocr_cursor {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds handover_wait{5};

struct CursorOcrJobReply {
  std::uint64_t generation = 0;
  CursorTextOutcome outcome;
};

struct CursorOcrJob {
  CursorOcrJobRequest request;
  std::shared_ptr<std::promise<CursorOcrJobReply>> reply;
  std::shared_ptr<std::stop_source> token;
  std::uint64_t generation = 0;
};

// The job that runs or is about to run.
struct InFlight {
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<std::stop_source> token;  // guarded by mutex
  std::uint64_t generation = 0;             // guarded by mutex
};

class CursorOcrWorker {
 public:
  CursorOcrWorker() {
    std::thread([this] { loop(); }).detach();  // lives as long as the process
  }

  std::atomic<std::uint64_t> generation_counter{0};
  InFlight in_flight;

  void send(CursorOcrJob job) {
    std::unique_lock lock(queue_mutex_);
    // The channel holds one job; a second sender waits for room.
    queue_changed_.wait(lock, [&] { return queue_.empty(); });
    queue_.push_back(std::move(job));
    queue_changed_.notify_all();
  }

 private:
  void loop() {
    core::name_current_thread("cursor-text-ocr");
    for (;;) {
      CursorOcrJob job;
      {
        std::unique_lock lock(queue_mutex_);
        queue_changed_.wait(lock, [&] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
        queue_changed_.notify_all();
      }
      CursorTextOutcome outcome = run_cursor_ocr_native_job(job.request, job.token->get_token());
      job.token.reset();
      {
        std::lock_guard lock(in_flight.mutex);
        if (in_flight.token && in_flight.generation == job.generation) in_flight.token.reset();
      }
      in_flight.changed.notify_all();
      job.reply->set_value(CursorOcrJobReply{job.generation, std::move(outcome)});
    }
  }

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<CursorOcrJob> queue_;  // guarded by queue_mutex_
};

CursorOcrWorker& cursor_ocr_worker() {
  static CursorOcrWorker* worker = new CursorOcrWorker;  // its thread outlives every static
  return *worker;
}

OutcomeFailed ocr_failed(CursorOcrFailureCode code) {
  return OutcomeFailed{code, std::nullopt};
}

bool selection_sound(const CursorTextGeometry& g) {
  return !blank_text(g.recognized_text) && !blank_text(g.query_text);
}

CursorTextOutcome merge(CursorTextOutcome outcome, ocr_geometry::TextGranularity scope,
                        StructuredAttemptContext context) {
  if (auto* hit = std::get_if<OutcomeHit>(&outcome)) {
    auto valid = validate_cursor_hit_for_scope(std::move(hit->hit), scope);
    if (!valid) return ocr_failed(CursorOcrFailureCode::invalid_evidence);
    return OutcomeHit{std::move(*valid)};
  }
  auto from_context = [&]() -> CursorTextOutcome {
    if (context.failure_code)
      return OutcomeFailed{*context.failure_code, std::move(context.failure_detail)};
    return ocr_failed(CursorOcrFailureCode::adapter_unavailable);
  };
  if (std::holds_alternative<OutcomeAdapterUnavailable>(outcome)) return from_context();
  if (auto* unavailable = std::get_if<OutcomeUnavailable>(&outcome)) {
    std::vector<CursorOcrRecovery> recoveries = context.recoveries;
    for (CursorOcrRecovery r : unavailable->recoveries) {
      if (std::find(recoveries.begin(), recoveries.end(), r) == recoveries.end())
        recoveries.push_back(r);
    }
    if (recoveries.empty()) return from_context();
    return OutcomeUnavailable{std::move(recoveries)};
  }
  return outcome;
}

}  // namespace

core::Result<CursorOcrHit> validate_cursor_hit_for_scope(CursorOcrHit hit,
                                                         ocr_geometry::TextGranularity scope) {
  const auto& chosen =
      scope == ocr_geometry::TextGranularity::word ? hit.selections.word : hit.selections.sentence;
  if (!chosen) return core::fail("invalid_evidence");
  if (blank_text(hit.target.id) || blank_text(hit.anchor.display_id) ||
      !std::isfinite(hit.anchor.global_logical.x) || !std::isfinite(hit.anchor.global_logical.y)) {
    return core::fail("invalid_evidence");
  }
  for (const auto* selection : {&hit.selections.word, &hit.selections.sentence}) {
    if (*selection && !selection_sound(**selection)) return core::fail("invalid_evidence");
  }
  return hit;
}

CursorTextOutcome await_cursor_ocr_request_deadline(CursorOcrJobRequest request,
                                                    const DesktopPoint& point,
                                                    ocr_geometry::TextGranularity scope,
                                                    StructuredAttemptContext context) {
  if (request.anchor.display_id != point.display_id ||
      request.anchor.global_logical.x != point.global_logical.x ||
      request.anchor.global_logical.y != point.global_logical.y || request.scope != scope) {
    return ocr_failed(CursorOcrFailureCode::invalid_evidence);
  }
  const auto now = Clock::now();
  const auto remaining = request.deadline > now ? request.deadline - now : Clock::duration::zero();
  const auto wait_limit = std::min<Clock::duration>(remaining, handover_wait);
  if (wait_limit <= Clock::duration::zero()) return ocr_failed(CursorOcrFailureCode::ocr_timed_out);

  CursorOcrWorker& worker = cursor_ocr_worker();
  const std::uint64_t generation = ++worker.generation_counter;
  const auto t0 = Clock::now();
  auto token = std::make_shared<std::stop_source>();
  worker.in_flight.changed.notify_all();

  // Take the in-flight slot, cancelling an older job that holds it.
  {
    std::unique_lock lock(worker.in_flight.mutex);
    while (worker.in_flight.token) {
      if (worker.generation_counter.load() != generation)
        return ocr_failed(CursorOcrFailureCode::stale_target);
      worker.in_flight.token->request_stop();
      if (Clock::now() - t0 >= wait_limit) return ocr_failed(CursorOcrFailureCode::ocr_timed_out);
      worker.in_flight.changed.wait_until(lock, t0 + wait_limit);
    }
    if (worker.generation_counter.load() != generation)
      return ocr_failed(CursorOcrFailureCode::stale_target);
    worker.in_flight.token = token;
    worker.in_flight.generation = generation;
  }

  auto reply = std::make_shared<std::promise<CursorOcrJobReply>>();
  std::future<CursorOcrJobReply> answer = reply->get_future();
  worker.send(CursorOcrJob{std::move(request), reply, token, generation});
  if (answer.wait_until(t0 + wait_limit) != std::future_status::ready) {
    token->request_stop();
    return ocr_failed(CursorOcrFailureCode::ocr_timed_out);
  }
  CursorOcrJobReply got = answer.get();
  if (got.generation != generation || worker.generation_counter.load() != generation) {
    return ocr_failed(worker.generation_counter.load() == generation
                          ? CursorOcrFailureCode::ocr_failed
                          : CursorOcrFailureCode::stale_target);
  }
  return merge(std::move(got.outcome), scope, std::move(context));
}

}  // namespace velquist_lib::ocr_cursor
