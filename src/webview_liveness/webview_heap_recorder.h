#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/poison_mutex.h"

namespace shell {
class App;
}  // namespace shell

// The script heap of each webview's page, read through the DevTools
// protocol at most once per 300 s, with a short history per window for the
// webviewHeap section of the liveness lines. Requests go to the main thread
// and their answers come later; nobody waits for them.
namespace velquist_lib::commands::webview_liveness {

inline constexpr std::string_view heap_measurement_scope = "webview-target-v8-heap";
inline constexpr std::string_view heap_usage_method = "Runtime.getHeapUsage";

struct WebviewHeapSample {
  std::uint64_t measured_at_epoch_ms = 0;
  std::uint64_t used_size_bytes = 0;
  std::uint64_t total_size_bytes = 0;
  std::optional<std::uint64_t> embedder_heap_used_size_bytes;
  std::optional<std::uint64_t> backing_storage_size_bytes;
  bool operator==(const WebviewHeapSample&) const = default;
};

enum class HeapSampleFailureStage {
  dispatch,
  core_webview,
  protocol_call,
  protocol_completion,
  protocol_result
};
std::string_view wire_text(HeapSampleFailureStage stage);

struct WebviewHeapWindow {
  std::optional<WebviewHeapSample> current;
  std::optional<WebviewHeapSample> peak;
  std::deque<WebviewHeapSample> recent_samples;  // oldest first
  std::uint64_t collection_failure_count = 0;
  std::optional<std::uint64_t> last_failure_at_epoch_ms;
  std::optional<HeapSampleFailureStage> last_failure_stage;
  std::optional<std::int32_t> last_failure_code;
};

struct WebviewHeapRecord {
  std::map<std::string, WebviewHeapWindow, std::less<>> windows;  // label order
  std::uint64_t ignored_window_request_count = 0;
  std::optional<std::uint64_t> last_round_at_ms;
};

// The app's recorder, made with its collector; entries are never removed.
struct WebviewHeapRecorder {
  core::PoisonMutex<WebviewHeapRecord> record;
};

// Whether the label is tracked, adding it while fewer than 16 are.
bool admit_heap_sample_window(WebviewHeapRecord& record, std::string_view label);

// The sample from a Runtime.getHeapUsage result (object or four-element
// array); none when it is not valid.
std::optional<WebviewHeapSample> parse_devtools_heap_usage(std::string_view result_json,
                                                           std::uint64_t measured_at_epoch_ms);

void record_heap_sample_failure(WebviewHeapRecorder& recorder, std::string_view label,
                                HeapSampleFailureStage stage, std::optional<std::int32_t> code,
                                std::uint64_t now_ms);
void complete_webview_heap_usage(WebviewHeapRecorder& recorder, std::string_view label,
                                 std::uint32_t error_code, std::string_view result_json,
                                 std::uint64_t now_ms);

// Starts a round when none ran in the last 300 s: each webview's request is
// handed to the main thread. Any thread; waits for no answer.
void request_webview_heap_samples(shell::App& app,
                                  const std::shared_ptr<WebviewHeapRecorder>& recorder,
                                  std::uint64_t now_ms);

enum class HeapReportStatus {
  captured,
  awaiting_first_sample,
  recorder_unavailable,
  collection_unavailable
};
std::string_view wire_text(HeapReportStatus status);

struct WebviewHeapReport {
  HeapReportStatus status = HeapReportStatus::collection_unavailable;
  std::optional<WebviewHeapRecord> report;
};

// The record copied under its lock; a missing recorder reads as unavailable.
WebviewHeapReport capture_webview_heap_report(WebviewHeapRecorder* recorder);

core::Json serialize_webview_heap_report(const WebviewHeapReport& report);
// The compact view: windows without their recent samples, only their count.
core::Json serialize_webview_heap_summary(const WebviewHeapReport& report);

}  // namespace velquist_lib::commands::webview_liveness
