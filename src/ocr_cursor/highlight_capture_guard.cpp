#include "src/ocr_cursor/highlight_capture_guard.h"

#include <atomic>
#include <mutex>

#include "src/ocr_cursor/cursor_ocr_job_log.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

namespace {

std::atomic<std::uint64_t> guard_count{0};
std::atomic<std::uint64_t> capture_version{0};
// Serialises exclusions, give-backs and rollbacks, the worker waits included.
std::mutex exclusion_lock;

// Guards the worker slot; held only to copy or clear the sender.
std::mutex slot_lock;
std::shared_ptr<HighlightCaptureWorker> slot;

std::shared_ptr<HighlightCaptureWorker> current_worker() {
  std::lock_guard lock(slot_lock);
  return slot;
}

void drop_worker(const std::shared_ptr<HighlightCaptureWorker>& ended) {
  std::lock_guard lock(slot_lock);
  if (slot == ended) slot.reset();
}

template <class T>
core::Result<T> wait_reply(std::future<T>& reply) {
  if (reply.wait_for(highlight_worker_reply_limit) != std::future_status::ready) {
    return core::fail(std::string("timed out waiting on channel"));
  }
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return core::fail(std::string("receiving on a closed channel"));
  }
}

}  // namespace

void set_highlight_capture_worker(std::shared_ptr<HighlightCaptureWorker> worker) {
  std::lock_guard lock(slot_lock);
  slot = std::move(worker);
}

std::uint64_t own_capture_guard_count() {
  return guard_count.load();
}
std::uint64_t highlight_capture_version() {
  return capture_version.load();
}

std::string_view own_capture_exclusion_outcome_text(std::uint32_t outcome) {
  switch (outcome) {
    case 1:
      return "excluded";
    case 2:
      return "hidden-fallback";
    default:
      return "no-visible-highlight";
  }
}

core::Status request_ocr_highlight_capture_restore(std::uint64_t version) {
  const auto worker = current_worker();
  if (!worker) return {};
  std::promise<core::Status> promise;
  auto reply = promise.get_future();
  if (!worker->send_restore_capture_visibility(version, std::move(promise))) {
    drop_worker(worker);
    return {};
  }
  auto answered = wait_reply(reply);
  if (!answered) return core::fail("restore OCR highlight capture exclusion: " + answered.error());
  return *answered;
}

core::Result<OwnCaptureExclusion, OwnCaptureExclusionError>
prepare_ocr_highlight_for_own_capture() {
  std::lock_guard lock(exclusion_lock);
  const std::uint64_t previous = guard_count.fetch_add(1);
  const std::uint64_t version = capture_version.fetch_add(1) + 1;
  const auto worker = current_worker();
  if (!worker) return OwnCaptureExclusion{};
  std::promise<HighlightExclusionReply> promise;
  auto reply = promise.get_future();
  if (!worker->send_exclude_from_capture(version, std::move(promise))) {
    drop_worker(worker);
    return OwnCaptureExclusion{};
  }
  auto answered = wait_reply(reply);
  if (answered && answered->outcome <= 2)
    return OwnCaptureExclusion{answered->outcome, answered->native_error_code};
  OwnCaptureExclusionError error;
  if (answered) {
    error.message = "OCR highlight remained visible after capture exclusion and hide both failed";
    error.remained_visible = 1;
    error.native_error_code = answered->native_error_code;
  } else {
    error.message = "prepare OCR highlight for own capture: " + answered.error();
  }
  guard_count.fetch_sub(1);
  if (previous == 0) {
    if (auto restored = request_ocr_highlight_capture_restore(capture_version.fetch_add(1) + 1);
        !restored) {
      log_cursor_ocr_degraded("[ocr-cursor] rollback highlight capture exclusion failed: " +
                              restored.error());
    }
  }
  return std::unexpected(std::move(error));
}

void restore_ocr_highlight_capture_visibility() {
  std::lock_guard lock(exclusion_lock);
  const std::uint64_t previous = guard_count.load();
  if (previous == 0) {
    log_cursor_ocr_degraded("[ocr-cursor] own capture guard underflow while restoring highlight");
    return;
  }
  guard_count.store(previous - 1);
  if (previous != 1) return;
  if (auto restored = request_ocr_highlight_capture_restore(capture_version.fetch_add(1) + 1);
      !restored) {
    log_cursor_ocr_degraded("[ocr-cursor] restore highlight capture visibility failed: " +
                            restored.error());
  }
}

}  // namespace velquist_lib::ocr_cursor
