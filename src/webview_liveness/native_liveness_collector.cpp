#include "src/webview_liveness/native_liveness_collector.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/core/clock.h"
#include "src/core/thread.h"
#include "src/platform/io_error_kind.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/webview_heartbeat/webview_heartbeat.h"
#include "src/webview_liveness/liveness_findings.h"
#include "src/webview_liveness/liveness_text.h"
#include "src/webview_liveness/process_memory_report.h"
#include "src/webview_liveness/webview_heap_recorder.h"
#include "src/webview_liveness/window_runtime_report.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::webview_liveness {

namespace {

namespace rl = runtime_logging;
namespace awr = application_window_runtime;
namespace wh = velquist_lib::webview_heartbeat;

using Reason = awr::MemorySampleReason;

// The memory, webviewHeap and windowRuntime sections of one line.
struct LivenessSections {
  ProcessMemoryReport memory;
  WebviewHeapReport heap;
  WindowRuntimeReport window_runtime;
};

// The worker's reply; the first pass's carries only its completion time.
struct NativeLivenessSample {
  std::uint64_t completed_at_ms = 0;
  std::vector<NativeWindowObservation> windows;
  LivenessSections sections;
};

// True from a pass's claim until its worker ends, however it ends; shared
// with the detached worker, which may outlive its collector.
using BusyFlag = std::shared_ptr<std::atomic<bool>>;

struct BusyRelease {
  BusyFlag busy;
  ~BusyRelease() { busy->store(false); }
};

std::uint64_t epoch_ms() {
  const std::int64_t now = core::system_clock().unix_ms();
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point started) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count());
}

// The Win32 answers for one window, the WM_NULL probe bounded and abandoned
// at once for a hung thread.
NativePlatformObservation probe_window(platform::Hwnd hwnd) {
  NativePlatformObservation platform;
  platform.thread_id = platform::get_window_thread_process_id(hwnd, &platform.process_id);
  if (auto rect = platform::get_window_rect(hwnd)) {
    platform.rect = NativeWindowRect{rect->left, rect->top, rect->right, rect->bottom};
  }
  const auto started = std::chrono::steady_clock::now();
  auto answered = platform::send_message_timeout(
      hwnd, platform::wm::null, 0, 0, platform::smto::abortifhung, wm_null_probe_timeout_ms);
  platform.wm_null_elapsed_ms = elapsed_ms_since(started);
  platform.wm_null_responsive = answered.has_value();
  platform.is_window = platform::is_window(hwnd);
  platform.is_visible = platform::is_window_visible(hwnd);
  platform.is_iconic = platform::is_iconic(hwnd);
  platform.is_zoomed = platform::is_zoomed(hwnd);
  platform.is_hung_app_window = platform::is_hung_app_window(hwnd);
  return platform;
}

std::string joined_failures(const std::vector<std::string>& failures) {
  std::string joined;
  for (const std::string& failure : failures) {
    if (!joined.empty()) joined += "; ";
    joined += failure;
  }
  const std::string_view kept = first_scalars(joined, liveness_text_output_limit);
  return kept.size() == joined.size() ? joined : std::string(kept) + "...";
}

// The shell's answers for one label, and its native handle when it has one.
struct WindowLookup {
  NativeWindowObservation observation;
  std::optional<platform::Hwnd> hwnd;
  std::vector<std::string> failures;
};

WindowLookup look_window_up(shell::App& app, std::string_view label) {
  WindowLookup lookup;
  NativeWindowObservation& window = lookup.observation;
  window.label = std::string(label);
  const std::optional<shell::WindowInfo> info = app.window(label);
  window.present = info.has_value() && !info->webviews.empty();
  if (!window.present) return lookup;
  window.outer_position = NativeWindowPosition{info->position.x, info->position.y};
  window.outer_size = NativeWindowSize{info->size.width, info->size.height};
  if (auto hwnd = window::window_handle(app, label)) {
    lookup.hwnd = *hwnd;
  } else {
    lookup.failures.push_back(sanitize_liveness_text("native_platform: " + hwnd.error()));
  }
  window.visible = info->visible;
  window.focused = info->focused;
  window.minimized = info->minimized;
  window.maximized = info->maximized;
  return lookup;
}

// The Win32 probes need no app: they run without holding it.
NativeWindowObservation finish_observation(WindowLookup lookup) {
  NativeWindowObservation window = std::move(lookup.observation);
  if (lookup.hwnd) {
    window.hwnd = fmt::format("0x{:x}", lookup.hwnd->value);
    window.platform = probe_window(*lookup.hwnd);
  }
  if (!lookup.failures.empty()) window.error = joined_failures(lookup.failures);
  return window;
}

std::vector<WebviewHeartbeatSnapshot> heartbeat_snapshots(
    const std::vector<wh::WebviewHeartbeatRecord>& records, std::uint64_t now_ms) {
  std::vector<WebviewHeartbeatSnapshot> snapshots;
  for (const auto& record : records) {
    snapshots.push_back({record.label, record.path, record.kind, record.last_seen_at_ms,
                         record.uptime_s, record.tick_delay_ms, record.in_flight_rpc_count,
                         record.in_flight_rpc_summary,
                         now_ms > record.last_seen_at_ms ? now_ms - record.last_seen_at_ms : 0});
  }
  return snapshots;
}

// The table read once without waiting, sorted by label (the table's order);
// a busy table gives its text through the sanitiser.
void snapshot_webview_heartbeats(NativeLivenessReport& report, std::uint64_t now_ms) {
  auto records = wh::try_latest_webview_heartbeats();
  if (!records) {
    report.heartbeat_error = sanitize_liveness_text(records.error());
    return;
  }
  report.heartbeats = heartbeat_snapshots(*records, now_ms);
}

bool take_memory_sample(shell::App& app, Reason reason) {
  auto* runtime = app.try_state<awr::ApplicationWindowRuntime>();
  if (runtime == nullptr) return false;
  return awr::record_process_memory_sample(runtime->memory_tracker, runtime->process_tree_source,
                                           reason, std::nullopt);
}

// A periodic sample when 300 s passed since the later of the latest sample
// and the last failed collection (at once with neither).
void take_periodic_memory_sample(shell::App& app, std::uint64_t now_ms) {
  auto* runtime = app.try_state<awr::ApplicationWindowRuntime>();
  if (runtime == nullptr) return;
  std::optional<std::uint64_t> reference;
  {
    auto state = runtime->memory_tracker.state.lock();
    if (state.poisoned()) return;
    if (state->current) reference = state->current->measured_at_epoch_ms;
    if (state->last_failure_at_epoch_ms &&
        (!reference || *state->last_failure_at_epoch_ms > *reference)) {
      reference = state->last_failure_at_epoch_ms;
    }
  }
  const std::uint64_t since = reference && now_ms > *reference ? now_ms - *reference : 0;
  if (reference && since < memory_sample_interval_ms) return;
  (void)take_memory_sample(app, Reason::periodic);
}

LivenessSections capture_sections(shell::App& app, const std::shared_ptr<WebviewHeapRecorder>& heap,
                                  bool memory_sample_succeeded) {
  LivenessSections sections;
  if (auto* runtime = app.try_state<awr::ApplicationWindowRuntime>()) {
    sections.memory =
        capture_process_memory_report(runtime->memory_tracker, memory_sample_succeeded);
  } else {
    sections.memory.status = MemoryReportStatus::recorder_unavailable;
  }
  sections.heap = capture_webview_heap_report(heap.get());
  sections.window_runtime = capture_window_runtime_report(app);
  return sections;
}

struct WorkerInputs {
  shell::App::Link app;
  std::shared_ptr<WebviewHeapRecorder> heap;
  LivenessIncidentTracker tracker;  // the worker's own copy
  std::uint64_t collector_started_at_ms = 0;
};

// Each step reaches the app only while it lives; none when it has gone.
std::optional<NativeLivenessSample> collect_startup_liveness_sample(const WorkerInputs& inputs) {
  const bool ran = inputs.app.run([&](shell::App& app) {
    (void)take_memory_sample(app, Reason::startup);
    request_webview_heap_samples(app, inputs.heap, epoch_ms());
  });
  if (!ran) return std::nullopt;
  return NativeLivenessSample{epoch_ms(), {}, {}};
}

std::optional<NativeLivenessSample> collect_native_liveness_sample(WorkerInputs inputs) {
  NativeLivenessSample sample;
  for (const std::string_view label : observed_labels) {
    std::optional<WindowLookup> lookup;
    if (!inputs.app.run([&](shell::App& app) { lookup = look_window_up(app, label); })) {
      return std::nullopt;
    }
    sample.windows.push_back(finish_observation(std::move(*lookup)));
  }
  const std::uint64_t now_ms = epoch_ms();
  NativeLivenessReport predicted;
  predicted.now_ms = now_ms;
  predicted.collection.requested_at_ms = now_ms;
  predicted.collection.completed_at_ms = now_ms;
  predicted.windows = sample.windows;
  snapshot_webview_heartbeats(predicted, now_ms);
  const LivenessTransition transition = track_liveness_incident(
      inputs.tracker, now_ms, derive_liveness_findings(predicted, inputs.collector_started_at_ms));
  const bool ran = inputs.app.run([&](shell::App& app) {
    take_periodic_memory_sample(app, now_ms);
    request_webview_heap_samples(app, inputs.heap, now_ms);
    bool transition_sample = false;
    if (transition == LivenessTransition::anomaly) {
      transition_sample = take_memory_sample(app, Reason::watchdog_anomaly);
    } else if (transition == LivenessTransition::recovered) {
      transition_sample = take_memory_sample(app, Reason::watchdog_recovery);
    }
    sample.sections = capture_sections(app, inputs.heap, transition_sample);
  });
  if (!ran) return std::nullopt;
  sample.completed_at_ms = epoch_ms();
  return sample;
}

LivenessSections unavailable_sections() {
  LivenessSections sections;
  sections.memory.status = MemoryReportStatus::collection_unavailable;
  sections.heap.status = HeapReportStatus::collection_unavailable;
  sections.window_runtime.status = WindowRuntimeReportStatus::collection_unavailable;
  return sections;
}

core::Json findings_json(const std::vector<LivenessFinding>& findings) {
  core::Json json = core::Json::array();
  for (const LivenessFinding& finding : findings) json.push_back(to_json(finding));
  return json;
}

std::string write_liveness_event_line(std::string_view event,
                                      const std::vector<LivenessFinding>& findings,
                                      const NativeLivenessReport& report,
                                      const std::optional<LivenessIncident>& incident,
                                      const LivenessSections& sections) {
  const auto head = [&] {
    return core::Json{{"event", event},
                      {"findings", findings_json(findings)},
                      {"report", to_json(report)},
                      {"incident", incident ? to_json(*incident) : core::Json(nullptr)}};
  };
  BoundedLineForms forms;
  forms.full = [&] {
    core::Json line = head();
    line["memory"] = serialize_process_memory_report(sections.memory);
    line["webviewHeap"] = serialize_webview_heap_report(sections.heap);
    line["windowRuntime"] = serialize_window_runtime_report(sections.window_runtime);
    return line;
  };
  forms.compact = [&] {
    core::Json line = head();
    line["memory"] = serialize_process_memory_summary(sections.memory);
    line["webviewHeap"] = serialize_webview_heap_summary(sections.heap);
    line["windowRuntime"] = serialize_window_runtime_report(sections.window_runtime);
    line["detailsTruncated"] = true;
    return line;
  };
  forms.failed_line = fmt::format(R"({{"event":"{}","serializationStatus":"failed"}})", event);
  forms.compact_failed_line = forms.failed_line;
  forms.size_limit_line = fmt::format(
      R"({{"event":"{}","detailsTruncated":true,"serializationStatus":"size_limit_exceeded"}})",
      event);
  const std::string message = "[freeze-watchdog] " + bounded_event_line(forms);
  rl::log_semantic_event_for_target(
      event == "anomaly" ? rl::SemanticLogKind::degraded : rl::SemanticLogKind::lifecycle,
      liveness_log_target, message);
  return message;
}

// The app's collector, registered in the app once it runs.
struct InstalledLivenessCollector {
  std::shared_ptr<NativeLivenessCollector> collector;
};

void schedule_pass(shell::App& app, std::shared_ptr<NativeLivenessCollector> collector,
                   std::chrono::milliseconds after) {
  app.runtime().run_after(after, [&app, collector] {
    (void)collector->run_pass();
    schedule_pass(app, collector, std::chrono::milliseconds(collector_interval_ms));
  });
}

}  // namespace

struct NativeLivenessCollector::State {
  explicit State(shell::App& owner) : app(owner) {}
  shell::App& app;
  const BusyFlag busy = std::make_shared<std::atomic<bool>>(false);
  const std::shared_ptr<WebviewHeapRecorder> heap = std::make_shared<WebviewHeapRecorder>();
  // Only the collector's own passes touch these; one pass runs at a time.
  bool first_pass = true;
  std::uint64_t collector_started_at_ms = 0;
  LivenessIncidentTracker tracker;
};

NativeLivenessCollector::NativeLivenessCollector(shell::App& app)
    : state_(std::make_unique<State>(app)) {}

NativeLivenessCollector::~NativeLivenessCollector() = default;

const std::shared_ptr<WebviewHeapRecorder>& NativeLivenessCollector::heap_recorder() const {
  return state_->heap;
}

NativeCollectionCause worker_start_failure_cause(const core::OsError& error) {
  NativeCollectionCause cause{"io::" + std::string(platform::io_error_kind_name(error)),
                              sanitize_liveness_text(error.text()), std::nullopt};
  if (error.code != 0) cause.os_code = error.code;
  return cause;
}

std::optional<std::string> NativeLivenessCollector::run_pass() {
  State& state = *state_;
  const auto started = std::chrono::steady_clock::now();
  NativeLivenessReport report;
  report.collection.requested_at_ms = epoch_ms();
  const bool first = state.first_pass;
  state.first_pass = false;
  if (first) state.collector_started_at_ms = report.collection.requested_at_ms;
  std::optional<NativeLivenessSample> sample;
  bool expected = false;
  if (!state.busy->compare_exchange_strong(expected, true)) {
    report.collection.status = NativeCollectionStatus::busy;
  } else {
    auto promise = std::make_shared<std::promise<NativeLivenessSample>>();
    std::future<NativeLivenessSample> answer = promise->get_future();
    WorkerInputs inputs{state.app.link(), state.heap, state.tracker, state.collector_started_at_ms};
    auto worker = core::spawn_named_thread(
        "native-liveness-collector", [promise = std::move(promise), first,
                                      inputs = std::move(inputs), busy = state.busy]() mutable {
          // A worker whose app has gone ends without a reply: dropping the
          // promise unanswered tells the pass the worker ended.
          std::optional<NativeLivenessSample> reply;
          {
            // Free before the answer, so a pass right after this one is not busy.
            BusyRelease release{busy};
            reply = first ? collect_startup_liveness_sample(inputs)
                          : collect_native_liveness_sample(std::move(inputs));
          }
          if (reply) promise->set_value(std::move(*reply));
        });
    if (!worker) {
      state.busy->store(false);
      report.collection.status = NativeCollectionStatus::worker_start_failed;
      report.collection.cause = worker_start_failure_cause(worker.error());
    } else {
      // Detached: a late worker's reply finds nobody waiting.
      const auto deadline = started + std::chrono::milliseconds(worker_deadline_ms);
      if (answer.wait_until(deadline) != std::future_status::ready) {
        report.collection.status = NativeCollectionStatus::timed_out;
      } else {
        try {
          sample = answer.get();
          report.collection.status = std::chrono::steady_clock::now() > deadline
                                         ? NativeCollectionStatus::timed_out
                                         : NativeCollectionStatus::captured;
        } catch (const std::future_error&) {
          report.collection.status = NativeCollectionStatus::worker_disconnected;
        }
      }
    }
  }
  report.collection.elapsed_ms = elapsed_ms_since(started);
  report.now_ms = epoch_ms();
  // The first pass only tells that the collector runs.
  if (first) return std::nullopt;

  snapshot_webview_heartbeats(report, report.now_ms);
  const bool captured = report.collection.status == NativeCollectionStatus::captured && sample;
  LivenessSections sections = unavailable_sections();
  if (captured) {
    report.collection.completed_at_ms = sample->completed_at_ms;
    report.windows = std::move(sample->windows);
    sections = std::move(sample->sections);
  }
  const std::vector<LivenessFinding> findings =
      derive_liveness_findings(report, state.collector_started_at_ms);
  switch (track_liveness_incident(state.tracker, report.now_ms, findings)) {
    case LivenessTransition::anomaly:
      return write_liveness_event_line("anomaly", findings, report,
                                       incident_so_far(*state.tracker.active, report.now_ms),
                                       sections);
    case LivenessTransition::recovered:
      return write_liveness_event_line("recovered", findings, report, state.tracker.last_finished,
                                       sections);
    case LivenessTransition::none:
      break;
  }
  return std::nullopt;
}

std::string liveness_installed_line() {
  std::string labels;
  for (const std::string_view label : observed_labels) {
    if (!labels.empty()) labels += ',';
    labels += label;
  }
  return fmt::format(
      "[freeze-watchdog] installed interval_ms={} main_heartbeat_stale_ms={} "
      "repeat_policy=state-change-only "
      "memory_sample_interval_ms={} memory_recent_sample_limit={} "
      "webview_heap_sample_interval_ms={} "
      "webview_heap_sample_limit_per_window={} webview_heap_tracked_window_limit={} labels={}",
      collector_interval_ms, main_heartbeat_stale_ms, memory_sample_interval_ms,
      memory_recent_sample_limit, webview_heap_sample_interval_ms,
      webview_heap_sample_limit_per_window, webview_heap_tracked_window_limit, labels);
}

bool install_native_liveness_collector(shell::App& app) {
  if (app.try_state<InstalledLivenessCollector>() != nullptr) return false;
  auto& installed = app.manage<InstalledLivenessCollector>(
      InstalledLivenessCollector{std::make_shared<NativeLivenessCollector>(app)});
  rl::log_semantic_event_for_target(rl::SemanticLogKind::step, liveness_log_target,
                                    liveness_installed_line());
  schedule_pass(app, installed.collector, std::chrono::milliseconds(0));
  return true;
}

std::shared_ptr<WebviewHeapRecorder> installed_webview_heap_recorder(shell::App& app) {
  auto* installed = app.try_state<InstalledLivenessCollector>();
  return installed ? installed->collector->heap_recorder() : nullptr;
}

}  // namespace velquist_lib::commands::webview_liveness
