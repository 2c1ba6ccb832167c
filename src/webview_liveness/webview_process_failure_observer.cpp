#include "src/webview_liveness/webview_process_failure_observer.h"

#include <array>
#include <vector>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/region_translation/toolbar_host.h"
#include "src/region_translation/translation_intents.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/webview_liveness/liveness_text.h"
#include "src/webview_liveness/native_liveness_collector.h"

namespace velquist_lib::commands::webview_liveness {

namespace {

namespace rl = runtime_logging;
namespace awr = application_window_runtime;
namespace rt = region_translation;

struct KindRow {
  std::string_view kind;
  std::string_view recovery;
};

constexpr std::array<KindRow, 10> kind_rows{{
    {"browser-process-exited", "host-environment-recreate-required"},
    {"render-process-exited", "host-reload-or-recreate-required"},
    {"render-process-unresponsive", "host-reload-or-recreate-required"},
    {"frame-render-process-exited", "affected-frame-reload-required"},
    {"utility-process-exited", "webview2-automatic-or-feature-specific"},
    {"sandbox-helper-process-exited", "webview2-automatic-or-feature-specific"},
    {"gpu-process-exited", "webview2-automatic-or-feature-specific"},
    {"ppapi-plugin-process-exited", "webview2-automatic-or-feature-specific"},
    {"ppapi-broker-process-exited", "webview2-automatic-or-feature-specific"},
    {"unknown-process-exited", "webview2-automatic-or-feature-specific"},
}};

constexpr std::array<std::string_view, 7> reason_names{
    "unexpected",    "unresponsive",  "terminated",     "crashed",
    "launch-failed", "out-of-memory", "profile-deleted"};

std::string cut_description(const std::string& description) {
  const std::string_view kept = first_scalars(description, process_description_limit);
  return kept.size() == description.size() ? description : std::string(kept) + "...";
}

core::Json head_json(const WebviewProcessFailedPayload& payload) {
  return core::Json{
      {"event", "process-failed"},
      {"windowLabel", payload.window_label},
      {"failureKind", payload.failure_kind},
      {"failureKindCode", payload.failure_kind_code},
      {"failureReason", payload.failure_reason},
      {"failureReasonCode", payload.failure_reason_code},
      {"exitCode", payload.exit_code ? core::Json(*payload.exit_code) : core::Json(nullptr)},
      {"processDescription", payload.process_description
                                 ? core::Json(cut_description(*payload.process_description))
                                 : core::Json(nullptr)},
      {"availabilityImpact", payload.availability_impact},
      {"expectedRecovery", payload.expected_recovery}};
}

// The toolbar's host learns at once that its page's browser or renderer is
// gone, so the next ensure builds it anew; other processes' ends leave it be.
void tell_toolbar_host(shell::App& app, std::string_view window_label, std::int32_t kind_code) {
  if (window_label != rt::region_translation_toolbar_label) return;
  if (kind_code < 0 || kind_code > 2) return;
  auto* state = app.try_state<rt::RegionTranslationToolbarHostState>();
  if (state == nullptr) return;
  rt::report_region_translation_toolbar_host_failure(app, state->current_generation.load(),
                                                     "webview-process", "process-failed");
}

}  // namespace

WebviewProcessFailedPayload classify_webview_process_failure(
    std::string window_label, std::int32_t kind_code, std::int32_t reason_code,
    std::optional<std::int32_t> exit_code, std::optional<std::string> process_description) {
  WebviewProcessFailedPayload payload;
  const bool known_kind = kind_code >= 0 && kind_code < static_cast<std::int32_t>(kind_rows.size());
  payload.failure_kind = known_kind ? kind_rows[kind_code].kind : "unavailable";
  payload.expected_recovery = known_kind ? kind_rows[kind_code].recovery : "unknown";
  payload.failure_kind_code = kind_code;
  const bool known_reason =
      reason_code >= 0 && reason_code < static_cast<std::int32_t>(reason_names.size());
  payload.failure_reason = known_reason ? reason_names[reason_code] : "unavailable";
  payload.failure_reason_code = reason_code;
  payload.exit_code = exit_code;
  if (process_description && !process_description->empty()) {
    payload.process_description = std::move(process_description);
  }
  const bool terminal =
      kind_code == 0 || ((kind_code == 1 || kind_code == 2) && window_label == "main");
  payload.availability_impact = terminal ? "terminal" : "degraded";
  payload.window_label = std::move(window_label);
  return payload;
}

std::string webview_process_failed_line(const WebviewProcessFailedPayload& payload,
                                        const ProcessMemoryReport& memory,
                                        const WebviewHeapReport& heap,
                                        const WindowRuntimeReport& window_runtime) {
  BoundedLineForms forms;
  forms.full = [&] {
    core::Json line = head_json(payload);
    line["memory"] = serialize_process_memory_report(memory);
    line["webviewHeap"] = serialize_webview_heap_report(heap);
    line["windowRuntime"] = serialize_window_runtime_report(window_runtime);
    return line;
  };
  forms.compact = [&] {
    core::Json line = head_json(payload);
    line["memory"] = serialize_process_memory_summary(memory);
    line["webviewHeap"] = serialize_webview_heap_summary(heap);
    line["windowRuntime"] = serialize_window_runtime_report(window_runtime);
    line["detailsTruncated"] = true;
    return line;
  };
  forms.failed_line = R"({"event":"process-failed","serializationStatus":"failed"})";
  forms.compact_failed_line =
      R"({"event":"process-failed","detailsTruncated":true,"serializationStatus":"failed"})";
  forms.measure_compact = false;
  return bounded_event_line(forms);
}

std::string handle_webview_process_failed(shell::App& app,
                                          const WebviewProcessFailedPayload& payload) {
  ProcessMemoryReport memory{MemoryReportStatus::recorder_unavailable, std::nullopt};
  if (auto* runtime = app.try_state<awr::ApplicationWindowRuntime>()) {
    const bool sampled = awr::record_process_memory_sample(
        runtime->memory_tracker, runtime->process_tree_source,
        awr::MemorySampleReason::webview_process_failed, payload.window_label);
    memory = capture_process_memory_report(runtime->memory_tracker, sampled);
  }
  const std::shared_ptr<WebviewHeapRecorder> heap = installed_webview_heap_recorder(app);
  const std::string message =
      "[webview-process] " + webview_process_failed_line(payload, memory,
                                                         capture_webview_heap_report(heap.get()),
                                                         capture_window_runtime_report(app));
  rl::log_semantic_event_for_target(payload.availability_impact == "terminal"
                                        ? rl::SemanticLogKind::terminal_failure
                                        : rl::SemanticLogKind::degraded,
                                    liveness_log_target, message);
  return message;
}

void on_webview_unwatched(std::string_view window_label, std::string_view error) {
  rl::log_semantic_event_for_target(
      rl::SemanticLogKind::degraded, liveness_log_target,
      "[webview-process] event=observer-registration windowLabel=" + std::string(window_label) +
          " outcome=failed error=" + std::string(error));
}

void on_webview_process_failed(shell::App& app, const platform::WebviewFailure& failure) {
  // A page's failure is its own webview's; the browser's reaches every webview.
  std::vector<std::string> webviews{failure.webview_label};
  if (failure.webview_label.empty()) webviews = app.webview_labels();
  for (const std::string& webview : webviews) {
    WebviewProcessFailedPayload payload = classify_webview_process_failure(
        app.webview_window(webview).value_or(webview), failure.process_failed_kind,
        failure.process_failed_reason, failure.exit_code, failure.process_description);
    tell_toolbar_host(app, payload.window_label, payload.failure_kind_code);
    app.runtime().spawn_blocking([link = app.link(), payload = std::move(payload)] {
      (void)link.run([&](shell::App& live) { (void)handle_webview_process_failed(live, payload); });
    });
  }
}

}  // namespace velquist_lib::commands::webview_liveness
