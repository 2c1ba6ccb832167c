#include "src/screenshot_session/screenshot_session.h"

#include <future>
#include <thread>
#include <utility>

#include "src/core/overloaded.h"
#include "src/desktop_capabilities/desktop_capabilities.h"
#include "src/native_screenshot_overlay/monitor_capture.h"
#include "src/native_screenshot_overlay/overlay_log.h"
#include "src/ocr_temp_files/ocr_temp_files.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::screenshot_session {

namespace rl = runtime_logging;
using nso::image_crop_target;
using nso::log_screenshot_line;
using nso::overlay_target;
using nso::screenshot_target;
using Clock = std::chrono::steady_clock;
using Reason = managed_image_reason;

namespace {

struct RunnerFailure {
  std::string text;
  Reason reason = Reason::provider_failed;
};
using RunnerResult = core::Result<void, RunnerFailure>;

std::unexpected<RunnerFailure> runner_fail(std::string text,
                                           Reason reason = Reason::provider_failed) {
  return std::unexpected(RunnerFailure{std::move(text), reason});
}

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

enum class OverlayCancelOutcome { acknowledged, not_active, timed_out };
enum class CleanupMode { clear, complete_cancel };

core::Status emit_screenshot_capture_result(ScreenshotSession& session, std::string_view event,
                                            const ScreenshotCaptureResult& result) {
  if (event != capture_done_event && event != capture_cancel_event)
    return core::fail("refused screenshot event name: " + std::string(event));
  return session.ports.emit(event, to_json(result));
}

// Polls the exited flag every 10 ms; the flag is read before the clock, so
// an exit during the last sleep still counts.
core::Status wait_native_overlay_cancel(const ScreenshotSession& session,
                                        const nso::NativeOverlaySignalHandle& record) {
  const auto start = Clock::now();
  while (true) {
    if (record.exited->load()) return {};
    if (Clock::now() - start >= session.cancel_timeout)
      return core::fail(
          fmt::format("native screenshot overlay cancel timeout after {}ms: session {}",
                      session.cancel_timeout.count(), record.session_id));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void wait_for_exit(const nso::NativeOverlaySignalHandle& record) {
  while (!record.exited->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

core::Result<OverlayCancelOutcome> cancel_native_overlay_session(ScreenshotSession& session,
                                                                 std::uint64_t session_id,
                                                                 std::string_view reason) {
  std::optional<nso::NativeOverlaySignalHandle> record;
  {
    auto slot = nso::active_overlay_slot().lock();
    if (slot.poisoned())
      return core::fail(fmt::format("native overlay active lock failed on session cancel: {}",
                                    core::poisoned_lock_text));
    if (!*slot) return OverlayCancelOutcome::not_active;
    if ((*slot)->session_id != session_id)
      return core::fail(fmt::format("native overlay session mismatch: requested {}, active {}",
                                    session_id, (*slot)->session_id));
    record = **slot;
  }
  nso::signal_native_screenshot_overlay(*record, reason);
  if (auto waited = wait_native_overlay_cancel(session, *record); !waited) {
    log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                        "[ocr-timing] native_overlay.cancel_pending session={} reason={} error={}",
                        session_id, reason, waited.error());
    return OverlayCancelOutcome::timed_out;
  }
  return OverlayCancelOutcome::acknowledged;
}

core::Result<bool> complete_screenshot_user_cancel(ScreenshotSession& session,
                                                   std::uint64_t session_id) {
  auto cleared = clear_pending_screenshot_session(session, session_id);
  if (!cleared) {
    log_screenshot_line(rl::SemanticLogKind::degraded, screenshot_target,
                        "[ocr-timing] screenshot cancel cleanup failed session={}: {}", session_id,
                        cleared.error());
  } else if (!*cleared) {
    return false;
  }
  if (auto sent = emit_screenshot_capture_result(session, capture_cancel_event,
                                                 ScreenshotCaptureUserCancelled{session_id});
      !sent)
    return core::fail("emit screenshot cancel failed: " + sent.error());
  return true;
}

void emit_screenshot_error_cancel(ScreenshotSession& session, std::uint64_t session_id,
                                  std::string message) {
  auto cleared = clear_pending_screenshot_session(session, session_id);
  if (!cleared) {
    log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                        "[ocr-timing] native_overlay.clear_pending_session failed session={}: {}",
                        session_id, cleared.error());
  } else if (!*cleared) {
    return;
  }
  const bool blank = message.find_first_not_of(" \t\r\n") == std::string::npos;
  ScreenshotCaptureFailure failure{
      session_id, Reason::provider_failed,
      blank ? std::string("screen capture provider failed without a specific cause") : message};
  if (auto sent = emit_screenshot_capture_result(session, capture_cancel_event, failure); !sent)
    log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                        "[ocr-timing] native_overlay.emit_error_cancel failed session={}: {}",
                        session_id, sent.error());
}

void run_pending_native_cleanup(ScreenshotSession& session, std::uint64_t session_id,
                                nso::NativeOverlaySignalHandle flags, CleanupMode mode) {
  session.ports.spawn_blocking([&session, session_id, flags = std::move(flags), mode] {
    wait_for_exit(flags);
    session.ports.release_window_runtime();
    core::Result<bool> done = mode == CleanupMode::complete_cancel
                                  ? complete_screenshot_user_cancel(session, session_id)
                                  : clear_pending_screenshot_session(session, session_id);
    if (!done)
      log_screenshot_line(rl::SemanticLogKind::degraded, screenshot_target,
                          "[ocr-timing] pending native cleanup failed session={}: {}", session_id,
                          done.error());
  });
}

struct SubmitFrames {
  std::vector<nso::CapturedMonitor> monitors;
  std::vector<nso::SharedRgbaImage> images;
};

core::Result<SubmitFrames> frames_for_submit(ScreenshotSession& session, std::uint64_t session_id) {
  auto pending = session.state.pending.lock();
  if (pending.poisoned())
    return core::fail(fmt::format("state lock failed: {}", core::poisoned_lock_text));
  const ScreenshotFrameSet* frames = nullptr;
  if (auto* captured = std::get_if<PendingCaptured>(&*pending)) frames = &captured->frames;
  if (auto* active = std::get_if<PendingActive>(&*pending)) frames = &active->frames;
  if (frames == nullptr) return core::fail(std::string("no pending session"));
  if (frames->session_id != session_id)
    return core::fail(
        fmt::format("session mismatch: have {}, requested {}", frames->session_id, session_id));
  if (frames->monitors.size() != frames->images.size())
    return core::fail(std::string("session monitors/images length mismatch"));
  return SubmitFrames{frames->monitors, frames->images};
}

struct SavedCrop {
  std::filesystem::path path;
  nso::CompositeCrop crop;
};

core::Result<SavedCrop> crop_and_save(ScreenshotSession& session, std::uint64_t session_id,
                                      const nso::PhysicalRect& selection) {
  const auto t1 = Clock::now();
  if (selection.width == 0 || selection.height == 0)
    return core::fail(std::string("INVALID_REGION"));
  SubmitFrames frames;
  if (auto read = frames_for_submit(session, session_id)) {
    frames = std::move(*read);
  } else {
    return core::fail(read.error());
  }
  auto crop = nso::crop_native_composite(selection, frames.monitors, frames.images);
  if (!crop) return core::fail(crop.error());
  const auto cropped = Clock::now();
  auto file = commands::ocr_shared::create_ocr_temp_file("cropped", session.ports.temp_folder);
  if (!file) return core::fail(file.error());
  const std::vector<std::uint8_t> bytes = nso::encode_rgb_bmp(crop->image);
  auto written = file->file.write_all(bytes);
  auto closed = written ? file->file.close() : core::Result<void, core::OsError>{};
  if (!written || !closed) {
    const std::string cause = !written ? written.error().message : closed.error().message;
    commands::ocr_shared::remove_ocr_temp_file(file->path);
    return core::fail(fmt::format("encode BMP to {}: {}", file->path.string(), cause));
  }
  std::error_code size_error;
  const auto size = std::filesystem::file_size(file->path, size_error);
  log_screenshot_line(rl::SemanticLogKind::step, image_crop_target,
                      "[ocr-timing] native_composite_crop: {}x{} {:.1f}MB from {} monitor(s) | "
                      "crop={}ms save={}ms total={}ms \u2192 {}",
                      selection.width, selection.height,
                      static_cast<double>(size_error ? 0 : size) / 1048576.0, crop->segments.size(),
                      std::chrono::duration_cast<std::chrono::milliseconds>(cropped - t1).count(),
                      ms_since(cropped), ms_since(t1), file->path.string());
  return SavedCrop{file->path, std::move(*crop)};
}

void submit_selection(ScreenshotSession& session, std::uint64_t session_id,
                      ScreenshotOutputKind output_kind, const nso::PhysicalRect& selection) {
  const auto t0 = Clock::now();
  auto saved = crop_and_save(session, session_id, selection);
  if (!saved)
    return emit_screenshot_error_cancel(session, session_id, "crop failed: " + saved.error());
  ScreenshotCaptureSuccess success;
  success.session_id = session_id;
  success.segments = saved->crop.segments;
  success.selected_region = selection;
  if (output_kind == ScreenshotOutputKind::managed_image) {
    auto imported = session.ports.import_image(saved->path);
    commands::ocr_shared::remove_ocr_temp_file(saved->path);
    if (!imported) return emit_screenshot_error_cancel(session, session_id, imported.error());
    success.managed_image = imported->handle;
    success.image_width = imported->width;
    success.image_height = imported->height;
  } else {
    success.image_path = saved->path.string();
    success.image_width = selection.width;
    success.image_height = selection.height;
  }
  if (auto cleared = clear_pending_screenshot_session(session, session_id); !cleared)
    log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                        "[ocr-timing] native_overlay.clear_pending_session failed session={}: {}",
                        session_id, cleared.error());
  if (auto sent = emit_screenshot_capture_result(session, capture_done_event, success); !sent)
    log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                        "[ocr-timing] native_overlay.emit_capture_done failed session={}: {}",
                        session_id, sent.error());
  log_screenshot_line(
      rl::SemanticLogKind::step, overlay_target,
      "[ocr-timing] native_overlay.submit_total session={} crop_emit={}ms status=ok", session_id,
      ms_since(t0));
}

void complete_native_screenshot_selection(ScreenshotSession& session, std::uint64_t session_id,
                                          ScreenshotOutputKind output_kind,
                                          core::Receiver<nso::NativeOverlayResult> results,
                                          nso::NativeOverlaySignalHandle flags) {
  auto receiver = std::make_shared<core::Receiver<nso::NativeOverlayResult>>(std::move(results));
  session.ports.spawn_blocking([&session, session_id, output_kind, receiver,
                                flags = std::move(flags)] {
    auto outcome = receiver->recv();
    wait_for_exit(flags);
    session.ports.release_window_runtime();
    if (!outcome) {
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native_overlay.result channel closed: {}",
                          "channel closed");
      session.ports.memory_phase("screenshot_overlay.native.after_destroy");
      return emit_screenshot_error_cancel(session, session_id,
                                          "native overlay result channel closed: channel closed");
    }
    session.ports.memory_phase("screenshot_overlay.native.after_destroy");
    std::visit(core::Overloaded{
                   [&](const nso::NativeOverlayFailed& failed) {
                     log_screenshot_line(
                         rl::SemanticLogKind::degraded, overlay_target,
                         "[ocr-timing] native_overlay.failed session={} input={}ms error={}",
                         session_id, failed.input_ms, failed.message);
                     emit_screenshot_error_cancel(session, session_id, failed.message);
                   },
                   [&](const nso::NativeOverlayCancel& cancelled) {
                     log_screenshot_line(rl::SemanticLogKind::step, overlay_target,
                                         "[ocr-timing] native_overlay.cancel session={} input={}ms",
                                         session_id, cancelled.input_ms);
                     if (auto done = complete_screenshot_user_cancel(session, session_id); !done)
                       log_screenshot_line(
                           rl::SemanticLogKind::degraded, overlay_target,
                           "[ocr-timing] native_overlay.complete_cancel failed session={}: {}",
                           session_id, done.error());
                   },
                   [&](const nso::NativeOverlaySubmit& submit) {
                     log_screenshot_line(rl::SemanticLogKind::step, overlay_target,
                                         "[ocr-timing] native_overlay.submit session={} rect={}x{} "
                                         "virtual=({}, {}) input={}ms",
                                         session_id, submit.rect.width, submit.rect.height,
                                         submit.rect.x, submit.rect.y, submit.input_ms);
                     submit_selection(session, session_id, output_kind, submit.rect);
                   },
               },
               *outcome);
  });
}

// The failure of a step from storing the frames on: the pending session is
// cleared here unless a clean-up task took it over.
std::unexpected<RunnerFailure> fail_after_capture(ScreenshotSession& session,
                                                  std::uint64_t session_id, RunnerFailure failure,
                                                  bool cleanup_started) {
  if (!cleanup_started) {
    if (auto cleared = clear_pending_screenshot_session(session, session_id); !cleared)
      log_screenshot_line(rl::SemanticLogKind::degraded, screenshot_target,
                          "[ocr-timing] native start failure cleanup failed session={}: {}",
                          session_id, cleared.error());
  }
  return std::unexpected(std::move(failure));
}

RunnerResult run_native_screenshot_session(ScreenshotSession& session,
                                           const StartScreenshotRequest& request) {
  const auto session_start = Clock::now();
  const std::uint64_t id = request.session_id;
  {
    auto pending = session.state.pending.lock();
    if (pending.poisoned()) return runner_fail(std::string(state_lock_failed_text));
    if (!std::holds_alternative<PendingIdle>(*pending))
      return runner_fail(fmt::format("screenshot capture already in progress: session {}",
                                     pending_session_id(*pending).value_or(0)));
    *pending = PendingLaunching{id};
  }
  // The overlay's slot knows the session from its launch on, so an exit
  // while it still captures finds it and raises its cancel flag.
  nso::NativeOverlaySignalHandle flags;
  flags.session_id = id;
  {
    auto slot = nso::active_overlay_slot().lock();
    if (!slot.poisoned() && (!*slot || (*slot)->exited->load())) *slot = flags;
  }
  std::unique_ptr<CaptureMask> mask;
  bool mask_held = false;
  // A failure before the frames are stored: the mask given back if still
  // held, the session back to idle when it is still this one.
  const auto fail_launch = [&](std::string text) -> std::unexpected<RunnerFailure> {
    if (mask && mask_held) mask->restore();
    nso::clear_native_overlay_active_session(id);
    auto pending = session.state.pending.lock();
    if (pending.poisoned()) return runner_fail(std::string(state_lock_failed_text));
    if (pending_session_id(*pending) == id) *pending = PendingIdle{};
    return runner_fail(std::move(text));
  };

  auto cursor = session.ports.cursor();
  if (!cursor) return fail_launch("GetCursorPos failed: " + cursor.error());
  log_screenshot_line(
      rl::SemanticLogKind::step, screenshot_target,
      "[ocr-timing] start_screenshot_overlay session={} provider=native cursor=({}, {})", id,
      cursor->x, cursor->y);
  auto applied = session.ports.apply_mask(request.source_is_ocr);
  if (!applied) return fail_launch(applied.error());
  mask = std::move(*applied);
  mask_held = true;

  auto handles = nso::enumerate_screenshot_monitors();
  if (!handles) return fail_launch(handles.error());
  if (handles->empty()) return fail_launch("no monitors found");
  using Captured = core::Result<nso::CapturedMonitorImage>;
  std::vector<std::future<Captured>> tasks;
  for (std::size_t i = 0; i < handles->size(); ++i) {
    auto promise = std::make_shared<std::promise<Captured>>();
    tasks.push_back(promise->get_future());
    session.ports.spawn_blocking([promise, monitor = (*handles)[i], i] {
      try {
        promise->set_value(nso::capture_screenshot_monitor(monitor, i));
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
  }
  std::vector<nso::CapturedMonitor> monitors;
  std::vector<nso::SharedRgbaImage> images;
  for (auto& task : tasks) {
    Captured captured = core::fail(std::string("capture task join failed: task dropped"));
    try {
      captured = task.get();
    } catch (const std::exception& error) {
      return fail_launch(fmt::format("capture task join failed: {}", error.what()));
    }
    if (!captured) return fail_launch(captured.error());
    monitors.push_back(captured->monitor);
    images.push_back(std::move(captured->image));
  }
  if (auto released = mask->release(); !released) return fail_launch(released.error());
  mask_held = false;

  std::optional<std::uint64_t> active;
  for (const auto& monitor : monitors) {
    const std::int64_t x = monitor.x, y = monitor.y;
    if (x <= cursor->x && cursor->x < x + monitor.width && y <= cursor->y &&
        cursor->y < y + monitor.height) {
      active = monitor.index;
      break;
    }
  }
  if (!active) return fail_launch("cursor is outside the observed screenshot monitor topology");

  // Cancelled while it captured (the exit): no overlay is started.
  if (flags.cancel->load()) {
    nso::clear_native_overlay_active_session(id);
    {
      auto pending = session.state.pending.lock();
      if (!pending.poisoned() && pending_session_id(*pending) == id) *pending = PendingIdle{};
    }
    log_screenshot_line(rl::SemanticLogKind::step, screenshot_target,
                        "[ocr-timing] capture session={} cancelled before native launch", id);
    return {};
  }
  ScreenshotFrameSet frames{monitors, images, id, *active, request.output_kind};
  {
    auto pending = session.state.pending.lock();
    if (pending.poisoned()) return runner_fail(std::string(state_lock_failed_text));
    auto* launching = std::get_if<PendingLaunching>(&*pending);
    if (launching == nullptr || launching->session_id != id) {
      pending.unique_lock().unlock();
      nso::clear_native_overlay_active_session(id);
      log_screenshot_line(rl::SemanticLogKind::step, screenshot_target,
                          "[ocr-timing] capture session={} cancelled before native launch", id);
      return {};
    }
    *pending = PendingCaptured{frames};
  }
  session.ports.memory_phase("screenshot_overlay.native.before_start");

  const auto launch_start = Clock::now();
  auto ready = core::oneshot<nso::NativeOverlayReady>();
  auto result = core::oneshot<nso::NativeOverlayResult>();
  {
    auto slot = nso::active_overlay_slot().lock();
    if (slot.poisoned())
      return fail_after_capture(
          session, id,
          {fmt::format("native overlay active lock failed: {}", core::poisoned_lock_text)}, false);
    if (*slot && (*slot)->session_id != id && !(*slot)->exited->load())
      return fail_after_capture(
          session, id,
          {fmt::format("native overlay session {} is still active", (*slot)->session_id)}, false);
    *slot = flags;
  }
  nso::NativeOverlayLaunch launch{
      monitors, images, id, *active, flags, std::move(ready.sender), std::move(result.sender)};
  if (auto started = session.ports.start_overlay(std::move(launch)); !started) {
    nso::clear_native_overlay_active_session(id);
    return fail_after_capture(
        session, id, {"spawn native screenshot overlay thread: " + started.error()}, false);
  }
  const auto deadline = Clock::now() + session.ready_timeout;
  auto readiness = ready.receiver.recv_until(deadline);

  if (!readiness && readiness.error() == core::RecvTimeoutError::timed_out) {
    const std::string message = fmt::format(
        "native screenshot overlay ready timeout after {}ms; last_progress={}",
        session.ready_timeout.count(), nso::native_overlay_progress_label(flags.progress->load()));
    log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                        "[ocr-timing] native_overlay.ready_timeout session={} timeout={}ms "
                        "last_progress={}",
                        id, session.ready_timeout.count(),
                        nso::native_overlay_progress_label(flags.progress->load()));
    auto cancelled = cancel_native_overlay_session(session, id, "ready_timeout");
    if (!cancelled) {
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native overlay ready timeout cleanup failed session={}: {}",
                          id, cancelled.error());
      run_pending_native_cleanup(session, id, flags, CleanupMode::clear);
      return fail_after_capture(
          session, id,
          {fmt::format("{}; cleanup pending: {}", message, cancelled.error()), Reason::timed_out},
          true);
    }
    if (*cancelled == OverlayCancelOutcome::timed_out) {
      run_pending_native_cleanup(session, id, flags, CleanupMode::clear);
      return fail_after_capture(session, id, {message + "; cleanup pending", Reason::timed_out},
                                true);
    }
    return fail_after_capture(session, id, {message, Reason::timed_out}, false);
  }

  const bool is_ready = readiness && std::holds_alternative<nso::NativeOverlayReadyOk>(*readiness);
  if (!is_ready) {
    if (readiness && std::holds_alternative<nso::NativeOverlayReadyCancelled>(*readiness)) {
      if (wait_native_overlay_cancel(session, flags)) {
        if (auto done = complete_screenshot_user_cancel(session, id); !done)
          return runner_fail(done.error());
      } else {
        run_pending_native_cleanup(session, id, flags, CleanupMode::complete_cancel);
      }
      return {};
    }
    std::string text = readiness
                           ? std::get<nso::NativeOverlayReadyFailed>(*readiness).message
                           : std::string("native screenshot overlay thread exited before ready");
    if (wait_native_overlay_cancel(session, flags))
      return fail_after_capture(session, id, {text}, false);
    run_pending_native_cleanup(session, id, flags, CleanupMode::clear);
    return fail_after_capture(session, id,
                              {text + "; native overlay thread close is still pending"}, true);
  }

  log_screenshot_line(rl::SemanticLogKind::step, overlay_target,
                      "[ocr-timing] native_overlay.ready session={} total={}ms", id,
                      ms_since(launch_start));
  if (auto locked = session.ports.lock_window_runtime(); !locked) {
    // Closed the way a readiness time-out closes it, so no overlay is left
    // on screen without anybody reading its outcome.
    auto cancelled = cancel_native_overlay_session(session, id, "window_runtime_failed");
    const bool pending_cleanup = !cancelled || *cancelled == OverlayCancelOutcome::timed_out;
    if (pending_cleanup) run_pending_native_cleanup(session, id, flags, CleanupMode::clear);
    return fail_after_capture(session, id, {locked.error()}, pending_cleanup);
  }
  complete_native_screenshot_selection(session, id, request.output_kind, std::move(result.receiver),
                                       flags);
  bool promoted = false;
  {
    auto pending = session.state.pending.lock();
    if (pending.poisoned()) return runner_fail(std::string(state_lock_failed_text));
    if (auto* captured = std::get_if<PendingCaptured>(&*pending);
        captured != nullptr && captured->frames.session_id == id) {
      *pending = PendingActive{std::move(captured->frames)};
      promoted = true;
    }
  }
  if (promoted) {
    session.ports.memory_phase("screenshot_overlay.native.after_ready");
    log_screenshot_line(rl::SemanticLogKind::step, screenshot_target,
                        "[ocr-timing] start_screenshot_overlay total={}ms monitors={} active={} "
                        "provider=native",
                        ms_since(session_start), monitors.size(), *active);
    return {};
  }
  auto cancelled = cancel_native_overlay_session(session, id, "session_cancelled_during_launch");
  if (!cancelled) return runner_fail(cancelled.error());
  if (*cancelled == OverlayCancelOutcome::acknowledged) {
    if (auto done = complete_screenshot_user_cancel(session, id); !done)
      return runner_fail(done.error());
  }
  return {};
}

// The capability table's screen_capture entry decides whether a start is tried.
std::optional<RunnerFailure> capability_refusal() {
  const core::Json report =
      desktop_capabilities::desktop_capability_report(std::nullopt, std::nullopt);
  for (const auto& entry : report["capabilities"]) {
    if (entry.value("capability", "") != "screen_capture") continue;
    const std::string state = entry.value("state", "");
    if (state == "available") return std::nullopt;
    if (state == "not_granted" && entry.value("permission", "") == "screen_recording")
      return RunnerFailure{"", Reason::not_granted};
    return RunnerFailure{"", Reason::provider_unavailable};
  }
  return RunnerFailure{"screen capture capability is missing from the platform snapshot",
                       Reason::provider_unavailable};
}

core::Json start_reply(std::string_view status, std::uint64_t id) {
  core::Json reply = core::Json::object();
  reply["status"] = status;
  reply["sessionId"] = id;
  reply["generation"] = id;
  return reply;
}

}  // namespace

core::Result<bool> clear_pending_screenshot_session(ScreenshotSession& session,
                                                    std::uint64_t session_id) {
  auto pending = session.state.pending.lock();
  if (pending.poisoned()) return core::fail(std::string(state_lock_failed_text));
  if (std::holds_alternative<PendingIdle>(*pending) ||
      std::holds_alternative<PendingLaunching>(*pending))
    return false;
  const std::uint64_t current = pending_session_id(*pending).value_or(0);
  if (current != session_id) {
    pending.unique_lock().unlock();
    log_screenshot_line(rl::SemanticLogKind::step, screenshot_target,
                        "[ocr-timing] clear pending screenshot session {} ignored (current is {})",
                        session_id, current);
    return false;
  }
  *pending = PendingIdle{};
  pending.unique_lock().unlock();
  log_screenshot_line(rl::SemanticLogKind::step, screenshot_target,
                      "[ocr-timing] cleared pending session {}", session_id);
  return true;
}

core::Status emit_screenshot_cancel(ScreenshotSession& session,
                                    std::optional<std::uint64_t> session_id) {
  enum class Then { nothing, send_event, cancel_overlay } then = Then::nothing;
  std::uint64_t id = 0;
  {
    auto pending = session.state.pending.lock();
    if (pending.poisoned()) return core::fail(std::string(state_lock_failed_text));
    const auto current = pending_session_id(*pending);
    if (session_id && current != session_id) return {};
    id = current.value_or(0);
    std::visit(core::Overloaded{
                   [&](PendingIdle&) {},
                   [&](PendingLaunching&) {
                     *pending = PendingIdle{};
                     then = Then::send_event;
                   },
                   [&](PendingCaptured& captured) {
                     *pending = PendingCancelling{std::move(captured.frames)};
                     then = Then::cancel_overlay;
                   },
                   [&](PendingActive& active) {
                     *pending = PendingCancelling{std::move(active.frames)};
                     then = Then::cancel_overlay;
                   },
                   [&](PendingCancelling&) { then = Then::cancel_overlay; },
               },
               *pending);
  }
  if (then == Then::nothing) return {};
  if (then == Then::send_event) {
    if (auto sent = emit_screenshot_capture_result(session, capture_cancel_event,
                                                   ScreenshotCaptureUserCancelled{id});
        !sent)
      return core::fail("emit screenshot cancel failed: " + sent.error());
    return {};
  }
  auto cancelled = cancel_native_overlay_session(session, id, "cancel_command");
  if (!cancelled) return core::fail(cancelled.error());
  if (*cancelled == OverlayCancelOutcome::acknowledged) {
    if (auto done = complete_screenshot_user_cancel(session, id); !done)
      return core::fail(done.error());
  }
  return {};
}

core::Json start_screenshot_overlay(ScreenshotSession& session,
                                    const StartScreenshotRequest& request) {
  std::optional<RunnerFailure> failure = capability_refusal();
  if (!failure) {
    auto ran = run_native_screenshot_session(session, request);
    if (ran) return start_reply("started", request.session_id);
    failure = std::move(ran.error());
  }
  core::Json reply = start_reply("failure", request.session_id);
  reply["reason"] = commands::managed_image::screen_capture_failure_reason_text(failure->reason);
  auto diagnostic =
      commands::managed_image::describe_screen_capture_failure(failure->reason, failure->text);
  if (diagnostic) reply["diagnostic"] = *diagnostic;
  return reply;
}

}  // namespace velquist_lib::screenshot_session
