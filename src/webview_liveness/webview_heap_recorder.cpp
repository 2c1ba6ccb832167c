#include "src/webview_liveness/webview_heap_recorder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "src/core/clock.h"
#include "src/shell/app.h"
#include "src/webview_liveness/native_liveness_collector.h"

namespace velquist_lib::commands::webview_liveness {

namespace {

constexpr std::uint64_t saturating_increment(std::uint64_t value) {
  return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

std::uint64_t epoch_ms_now() {
  const std::int64_t now = core::system_clock().unix_ms();
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

// A byte count from a protocol number: finite, not negative, at most 2^64,
// rounded half away from zero and saturated.
std::optional<std::uint64_t> byte_count(const core::Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto signed_value = value->get<std::int64_t>();
    if (signed_value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(signed_value);
  }
  const double number = value->get<double>();
  if (!std::isfinite(number) || number < 0 || number > 18446744073709551616.0) return std::nullopt;
  const double rounded = std::round(number);
  if (rounded >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

core::Json heap_sample_json(const std::optional<WebviewHeapSample>& sample) {
  if (!sample) return nullptr;
  const auto optional = [](const std::optional<std::uint64_t>& value) {
    return value ? core::Json(*value) : core::Json(nullptr);
  };
  return core::Json{{"measuredAtEpochMs", sample->measured_at_epoch_ms},
                    {"usedSizeBytes", sample->used_size_bytes},
                    {"totalSizeBytes", sample->total_size_bytes},
                    {"embedderHeapUsedSizeBytes", optional(sample->embedder_heap_used_size_bytes)},
                    {"backingStorageSizeBytes", optional(sample->backing_storage_size_bytes)}};
}

core::Json window_json(const std::string& label, const WebviewHeapWindow& window,
                       bool with_recent) {
  core::Json json{{"windowLabel", label},
                  {"current", heap_sample_json(window.current)},
                  {"peak", heap_sample_json(window.peak)}};
  if (with_recent) {
    core::Json recent = core::Json::array();
    for (const auto& sample : window.recent_samples) recent.push_back(heap_sample_json(sample));
    json["recentSamples"] = std::move(recent);
  }
  json["collectionFailureCount"] = window.collection_failure_count;
  json["lastFailureAtEpochMs"] = window.last_failure_at_epoch_ms
                                     ? core::Json(*window.last_failure_at_epoch_ms)
                                     : core::Json(nullptr);
  json["lastFailureStage"] = window.last_failure_stage
                                 ? core::Json(wire_text(*window.last_failure_stage))
                                 : core::Json(nullptr);
  json["lastFailureCode"] =
      window.last_failure_code ? core::Json(*window.last_failure_code) : core::Json(nullptr);
  if (!with_recent) json["omittedRecentSampleCount"] = window.recent_samples.size();
  return json;
}

// An HRESULT as the signed code the record keeps.
std::int32_t hresult_code(std::uint32_t hresult) {
  return static_cast<std::int32_t>(hresult);
}

}  // namespace

std::string_view wire_text(HeapSampleFailureStage stage) {
  switch (stage) {
    case HeapSampleFailureStage::dispatch:
      return "dispatch";
    case HeapSampleFailureStage::core_webview:
      return "core_webview";
    case HeapSampleFailureStage::protocol_call:
      return "protocol_call";
    case HeapSampleFailureStage::protocol_completion:
      return "protocol_completion";
    case HeapSampleFailureStage::protocol_result:
      return "protocol_result";
  }
  return "dispatch";
}

std::string_view wire_text(HeapReportStatus status) {
  switch (status) {
    case HeapReportStatus::captured:
      return "captured";
    case HeapReportStatus::awaiting_first_sample:
      return "awaiting-first-sample";
    case HeapReportStatus::recorder_unavailable:
      return "recorder-unavailable";
    case HeapReportStatus::collection_unavailable:
      return "collection_unavailable";
  }
  return "collection_unavailable";
}

bool admit_heap_sample_window(WebviewHeapRecord& record, std::string_view label) {
  if (record.windows.find(label) != record.windows.end()) return true;
  if (record.windows.size() >= webview_heap_tracked_window_limit) {
    record.ignored_window_request_count = saturating_increment(record.ignored_window_request_count);
    return false;
  }
  record.windows.emplace(std::string(label), WebviewHeapWindow{});
  return true;
}

std::optional<WebviewHeapSample> parse_devtools_heap_usage(std::string_view result_json,
                                                           std::uint64_t measured_at_epoch_ms) {
  auto parsed = core::parse_json(result_json);
  if (!parsed) return std::nullopt;
  const core::Json* used = nullptr;
  const core::Json* total = nullptr;
  const core::Json* embedder = nullptr;
  const core::Json* backing = nullptr;
  if (parsed->is_object()) {
    const auto field = [&](const char* key) -> const core::Json* {
      auto it = parsed->find(key);
      return it == parsed->end() ? nullptr : &*it;
    };
    used = field("usedSize");
    total = field("totalSize");
    embedder = field("embedderHeapUsedSize");
    backing = field("backingStorageSize");
  } else if (parsed->is_array() && parsed->size() == 4) {
    used = &(*parsed)[0];
    total = &(*parsed)[1];
    embedder = (*parsed)[2].is_null() ? nullptr : &(*parsed)[2];
    backing = (*parsed)[3].is_null() ? nullptr : &(*parsed)[3];
  } else {
    return std::nullopt;
  }
  const auto used_bytes = byte_count(used);
  const auto total_bytes = byte_count(total);
  if (!used_bytes || !total_bytes) return std::nullopt;
  return WebviewHeapSample{measured_at_epoch_ms, *used_bytes, *total_bytes, byte_count(embedder),
                           byte_count(backing)};
}

void record_heap_sample_failure(WebviewHeapRecorder& recorder, std::string_view label,
                                HeapSampleFailureStage stage, std::optional<std::int32_t> code,
                                std::uint64_t now_ms) {
  auto record = recorder.record.lock();
  if (record.poisoned() || !admit_heap_sample_window(*record, label)) return;
  WebviewHeapWindow& window = record->windows.find(label)->second;
  window.collection_failure_count = saturating_increment(window.collection_failure_count);
  window.last_failure_at_epoch_ms = now_ms;
  window.last_failure_stage = stage;
  window.last_failure_code = code;
}

void complete_webview_heap_usage(WebviewHeapRecorder& recorder, std::string_view label,
                                 std::uint32_t error_code, std::string_view result_json,
                                 std::uint64_t now_ms) {
  if (error_code != 0) {
    record_heap_sample_failure(recorder, label, HeapSampleFailureStage::protocol_completion,
                               hresult_code(error_code), now_ms);
    return;
  }
  const std::optional<WebviewHeapSample> sample = parse_devtools_heap_usage(result_json, now_ms);
  if (!sample) {
    record_heap_sample_failure(recorder, label, HeapSampleFailureStage::protocol_result,
                               std::nullopt, now_ms);
    return;
  }
  auto record = recorder.record.lock();
  if (record.poisoned() || !admit_heap_sample_window(*record, label)) return;
  WebviewHeapWindow& window = record->windows.find(label)->second;
  if (!window.peak || sample->used_size_bytes > window.peak->used_size_bytes) window.peak = sample;
  window.current = sample;
  window.recent_samples.push_back(*sample);
  while (window.recent_samples.size() > webview_heap_sample_limit_per_window) {
    window.recent_samples.pop_front();
  }
}

void request_webview_heap_samples(shell::App& app,
                                  const std::shared_ptr<WebviewHeapRecorder>& recorder,
                                  std::uint64_t now_ms) {
  {
    auto record = recorder->record.lock();
    if (record.poisoned()) return;
    if (record->last_round_at_ms) {
      const std::uint64_t since =
          now_ms > *record->last_round_at_ms ? now_ms - *record->last_round_at_ms : 0;
      if (since < webview_heap_sample_interval_ms) return;
    }
    record->last_round_at_ms = now_ms;
  }
  std::vector<std::string> labels = app.webview_labels();
  std::sort(labels.begin(), labels.end());
  for (const std::string& label : labels) {
    {
      auto record = recorder->record.lock();
      if (record.poisoned() || !admit_heap_sample_window(*record, label)) continue;
    }
    // The request runs where the page's controller lives; its answer comes
    // on the runtime's callback thread.
    auto dispatched = app.run_on_main_thread_checked([&app, recorder, label] {
      const std::shared_ptr<platform::Webview> port = app.webview_port(label);
      if (!port) {
        record_heap_sample_failure(*recorder, label, HeapSampleFailureStage::core_webview, 0,
                                   epoch_ms_now());
        return;
      }
      auto called = port->call_devtools_protocol_method(
          heap_usage_method, "{}",
          [recorder, label](std::uint32_t error_code, std::string result_json) {
            complete_webview_heap_usage(*recorder, label, error_code, result_json, epoch_ms_now());
          });
      if (!called) {
        record_heap_sample_failure(*recorder, label, HeapSampleFailureStage::protocol_call,
                                   hresult_code(called.error().hresult), epoch_ms_now());
      }
    });
    if (!dispatched) {
      record_heap_sample_failure(*recorder, label, HeapSampleFailureStage::dispatch, std::nullopt,
                                 now_ms);
    }
  }
}

WebviewHeapReport capture_webview_heap_report(WebviewHeapRecorder* recorder) {
  if (recorder == nullptr) return {HeapReportStatus::recorder_unavailable, std::nullopt};
  auto record = recorder->record.lock();
  if (record.poisoned()) return {HeapReportStatus::recorder_unavailable, std::nullopt};
  const bool any_sample = std::any_of(record->windows.begin(), record->windows.end(),
                                      [](const auto& entry) { return entry.second.current; });
  WebviewHeapRecord copy;
  copy.windows = record->windows;
  copy.ignored_window_request_count = record->ignored_window_request_count;
  return {any_sample ? HeapReportStatus::captured : HeapReportStatus::awaiting_first_sample,
          std::move(copy)};
}

core::Json serialize_webview_heap_report(const WebviewHeapReport& report) {
  if (!report.report) return core::Json{{"status", wire_text(report.status)}, {"report", nullptr}};
  core::Json windows = core::Json::array();
  for (const auto& [label, window] : report.report->windows) {
    windows.push_back(window_json(label, window, true));
  }
  return core::Json{{"status", wire_text(report.status)},
                    {"report",
                     {{"measurementScope", heap_measurement_scope},
                      {"sampleIntervalMs", webview_heap_sample_interval_ms},
                      {"sampleLimitPerWindow", webview_heap_sample_limit_per_window},
                      {"trackedWindowLimit", webview_heap_tracked_window_limit},
                      {"ignoredWindowRequestCount", report.report->ignored_window_request_count},
                      {"windows", std::move(windows)}}}};
}

core::Json serialize_webview_heap_summary(const WebviewHeapReport& report) {
  core::Json windows = core::Json::array();
  if (report.report) {
    for (const auto& [label, window] : report.report->windows) {
      windows.push_back(window_json(label, window, false));
    }
  }
  return core::Json{{"status", wire_text(report.status)},
                    {"measurementScope",
                     report.report ? core::Json(heap_measurement_scope) : core::Json(nullptr)},
                    {"ignoredWindowRequestCount",
                     report.report ? report.report->ignored_window_request_count : 0},
                    {"windows", std::move(windows)}};
}

}  // namespace velquist_lib::commands::webview_liveness
