#include "src/ocr_cursor/cursor_ocr_capture.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>

#include "src/diagnostic_logging/native_ipc_timing.h"
#include "src/ocr_cursor/cursor_ocr_job_log.h"
#include "src/ocr_cursor/cursor_ocr_worker.h"
#include "src/ocr_cursor/cursor_text_uia_worker.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> cursor_ocr_in_progress{false};

// Released on every way out of the attempts, a fault's unwinding included.
struct BusyGate {
  ~BusyGate() { cursor_ocr_in_progress.store(false); }
};

void log_step(const std::string& message) {
  if (cursor_ocr_debug_enabled())
    runtime_logging::log_semantic_event(runtime_logging::SemanticLogKind::step, message);
}

CursorOcrResult form_result(CursorTextOutcome outcome, WritingLayout layout) {
  if (auto* hit = std::get_if<OutcomeHit>(&outcome)) {
    if (hit->hit.selections.word) hit->hit.selections.word->writing_layout = layout;
    if (hit->hit.selections.sentence) hit->hit.selections.sentence->writing_layout = layout;
    return CursorOcrSuccess{std::move(hit->hit)};
  }
  if (auto* none = std::get_if<OutcomeNoText>(&outcome))
    return CursorOcrNoText{std::move(none->effective_language)};
  if (auto* unavailable = std::get_if<OutcomeUnavailable>(&outcome)) {
    return CursorOcrUnavailable{std::move(unavailable->recoveries)};
  }
  if (std::holds_alternative<OutcomeAdapterUnavailable>(outcome)) {
    return cursor_ocr_failure(CursorOcrFailureCode::adapter_unavailable, std::nullopt);
  }
  auto& failed = std::get<OutcomeFailed>(outcome);
  return cursor_ocr_failure(failed.code, std::move(failed.detail));
}

}  // namespace

CursorOcrResult run_native_cursor_ocr_capture(shell::App& app,
                                              const CursorOcrCaptureRequest& request) {
  const auto started = Clock::now();
  const std::string id =
      diagnostic_logging::normalize_diagnostic_operation_id(request.diagnostic_id);
  auto finish = [&](CursorOcrResult result) {
    log_cursor_ocr_completion(id, result, started);
    return result;
  };
  if (cursor_ocr_debug_enabled())
    log_step(fmt::format(
        "[ocr.cursor-native.started] diagnosticId={} scope={} cursorX={} cursorY={} "
        "requestedLanguage={} "
        "cjkLatinSpace={} windowsUiaLookupEnabled={} timeoutMs={}",
        id, ocr_geometry::text_granularity_debug_name(request.scope), request.x, request.y,
        request.lang.empty() ? std::string("empty") : request.lang, request.cjk_latin_space,
        request.windows_uia_lookup_enabled, cursor_ocr_timeout_ms));

  auto desktop = ocr_geometry::resolve_desktop_point_at(request.x, request.y);
  if (!desktop)
    return finish(
        cursor_ocr_failure(CursorOcrFailureCode::desktop_context_unavailable, std::nullopt));
  auto plan = ocr_geometry::plan_cursor_capture_region(desktop->point, desktop->topology,
                                                       request.writing_layout);
  if (!plan)
    return finish(
        cursor_ocr_failure(CursorOcrFailureCode::desktop_context_unavailable, std::nullopt));
  if (cursor_ocr_debug_enabled())
    log_step(fmt::format(
        "[ocr.cursor-native.step] diagnosticId={} stage=desktop_context outcome=success "
        "displayId={} "
        "cursorGlobalLogicalX={:.2f} cursorGlobalLogicalY={:.2f} cropGlobalLogicalX={:.2f} "
        "cropGlobalLogicalY={:.2f} "
        "cropGlobalLogicalWidth={:.2f} cropGlobalLogicalHeight={:.2f} "
        "cropDisplayLocalLogicalX={:.2f} "
        "cropDisplayLocalLogicalY={:.2f} sourceScale={:.4f} monitorCount={}",
        id, desktop->point.display_id, desktop->point.global_logical.x,
        desktop->point.global_logical.y, plan->crop_global_logical.x, plan->crop_global_logical.y,
        plan->crop_global_logical.width, plan->crop_global_logical.height,
        plan->crop_display_local.x, plan->crop_display_local.y, plan->source_scale,
        desktop->topology.displays.size()));

  const platform::Point cursor{request.x, request.y};
  const std::optional<ObservedCursorTarget> target = observe_cursor_target(cursor);
  if (cursor_ocr_debug_enabled())
    log_step(
        fmt::format("[ocr.cursor-native.step] diagnosticId={} stage=target_observation outcome={} "
                    "routerOrder={}",
                    id, target ? "available" : "missing",
                    request.windows_uia_lookup_enabled ? "structured_accessibility_then_native_ocr"
                                                       : "native_ocr_only"));

  CursorOcrJobRequest job;
  job.application_handle = &app;
  job.target = target;
  job.diagnostic_id = id;
  job.language = request.lang;
  job.anchor = desktop->point;
  job.plan = *plan;
  job.cursor = cursor;
  job.scope = request.scope;
  job.cjk_latin_space = request.cjk_latin_space;
  job.deadline = started + std::chrono::milliseconds(cursor_ocr_timeout_ms);
  if (!ocr_geometry::resolve_desktop_point(*desktop)) {
    return finish(
        cursor_ocr_failure(CursorOcrFailureCode::desktop_context_unavailable, std::nullopt));
  }

  bool expected = false;
  if (!cursor_ocr_in_progress.compare_exchange_strong(expected, true))
    return finish(CursorOcrBusy{});
  CursorOcrResult result = [&] {
    BusyGate gate;
    StructuredAttemptContext context;
    if (request.windows_uia_lookup_enabled) {
      StructuredTextRequest structured{desktop->point, desktop->topology, cursor, id};
      CursorTextOutcome outcome =
          run_native_cursor_text_steps(structured, desktop->point, request.scope);
      if (auto* hit = std::get_if<OutcomeHit>(&outcome)) {
        auto valid = validate_cursor_hit_for_scope(std::move(hit->hit), request.scope);
        if (valid) return form_result(OutcomeHit{std::move(*valid)}, request.writing_layout);
        context.failure_code = CursorOcrFailureCode::invalid_evidence;
      } else if (auto* unavailable = std::get_if<OutcomeUnavailable>(&outcome)) {
        context.recoveries = std::move(unavailable->recoveries);
      } else if (auto* failed = std::get_if<OutcomeFailed>(&outcome)) {
        context.failure_code = failed->code;
        context.failure_detail = std::move(failed->detail);
      }
    }
    return form_result(await_cursor_ocr_request_deadline(std::move(job), desktop->point,
                                                         request.scope, std::move(context)),
                       request.writing_layout);
  }();
  return finish(std::move(result));
}

}  // namespace velquist_lib::ocr_cursor
