#include "src/application_window_runtime/process_memory_tracker.h"

#include <algorithm>
#include <map>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/shell/app.h"

namespace velquist_lib::application_window_runtime {

namespace {

std::uint64_t now_ms(const ProcessTreeSource& source) {
  const std::int64_t now = (source.clock ? *source.clock : core::system_clock()).unix_ms();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

std::uint64_t ranking_key(const ProcessMemoryRecord& record) {
  return record.private_bytes.value_or(record.working_set_bytes);
}

}  // namespace

std::string_view memory_sample_reason_text(MemorySampleReason reason) {
  switch (reason) {
    case MemorySampleReason::startup:
      return "startup";
    case MemorySampleReason::periodic:
      return "periodic";
    case MemorySampleReason::watchdog_anomaly:
      return "watchdog_anomaly";
    case MemorySampleReason::watchdog_recovery:
      return "watchdog_recovery";
    case MemorySampleReason::webview_process_failed:
      return "webview_process_failed";
    case MemorySampleReason::window_destroyed:
      return "window_destroyed";
  }
  return "startup";
}

void to_json(core::Json& json, const ProcessMemorySample& sample) {
  json = core::Json::object();
  json["measuredAtEpochMs"] = sample.measured_at_epoch_ms;
  json["reason"] = memory_sample_reason_text(sample.reason);
  if (sample.window_label) json["windowLabel"] = *sample.window_label;
  json["root"] = sample.root;
  json["totals"] = sample.totals;
  json["webview2Totals"] = sample.webview2_totals;
  core::Json by_role = core::Json::array();
  for (const RoleTotals& entry : sample.by_role) {
    core::Json item = core::Json::object();
    item["role"] = process_role_text(entry.role);
    item["totals"] = entry.totals;
    by_role.push_back(std::move(item));
  }
  json["byRole"] = std::move(by_role);
}

bool record_process_memory_sample(ProcessMemoryTracker& tracker, const ProcessTreeSource& source,
                                  MemorySampleReason reason,
                                  std::optional<std::string> window_label) {
  const std::uint64_t started_at = now_ms(source);
  auto observation = observe_process_tree(source);
  if (!observation) {
    auto state = tracker.state.lock();
    if (state.poisoned()) return false;
    state->collection_failure_count += 1;
    state->last_failure_at_epoch_ms = started_at;
    return false;
  }
  std::vector<ProcessMemoryRecord> processes = observation->descendants;
  if (observation->application) processes.push_back(*observation->application);

  std::vector<const ProcessMemoryRecord*> roots;
  std::map<ProcessRole, std::vector<const ProcessMemoryRecord*>> grouped;
  for (const auto& record : processes) {
    if (record.role == ProcessRole::application) roots.push_back(&record);
    grouped[record.role].push_back(&record);
  }
  ProcessMemorySample sample;
  sample.root = total_process_memory(roots);
  for (const auto& [role, records] : grouped)
    sample.by_role.push_back({role, total_process_memory(records)});
  sample.totals = observation->totals;
  sample.webview2_totals = observation->webview2_totals;
  sample.window_label = std::move(window_label);
  sample.measured_at_epoch_ms = observation->measured_at_epoch_ms;
  sample.reason = reason;

  std::sort(processes.begin(), processes.end(),
            [](const ProcessMemoryRecord& a, const ProcessMemoryRecord& b) {
              const auto ka = ranking_key(a);
              const auto kb = ranking_key(b);
              return ka != kb ? ka > kb : a.pid < b.pid;
            });
  const std::uint64_t truncated =
      processes.size() >= tracked_processes_kept ? processes.size() - tracked_processes_kept : 0;
  std::vector<TrackedProcessEntry> tracked;
  for (std::size_t i = 0; i < processes.size() && i < tracked_processes_kept; ++i) {
    const auto& record = processes[i];
    tracked.push_back({record.pid, record.parent_pid, record.role, record.working_set_bytes,
                       record.private_bytes});
  }

  auto state = tracker.state.lock();
  if (state.poisoned()) return false;
  if (!state->baseline) state->baseline = sample;
  if (!state->peak || sample.totals.working_set_bytes > state->peak->totals.working_set_bytes) {
    state->peak = sample;
  }
  state->current = sample;
  state->current_processes = std::move(tracked);
  state->recent_samples.push_back(std::move(sample));
  while (state->recent_samples.size() > recent_memory_samples_kept)
    state->recent_samples.pop_front();
  state->processes_truncated_count = truncated;
  return true;
}

void schedule_window_destroyed_memory_sample(shell::App& app, std::string label) {
  (void)run_window_runtime_timer(
      app, window_destroyed_sample_delay, [&app, label = std::move(label)]() mutable {
        auto& runtime = app.state<ApplicationWindowRuntime>();
        const std::uint64_t now = runtime.now_unix_ms();
        {
          auto state = runtime.memory_tracker.state.lock();
          if (state.poisoned()) return;
          if (const auto last = state->last_window_destroyed_sample_at_ms) {
            const std::uint64_t since = now > *last ? now - *last : 0;
            if (since < window_destroyed_sample_interval_ms) return;
          }
          state->last_window_destroyed_sample_at_ms = now;
        }
        (void)record_process_memory_sample(runtime.memory_tracker, runtime.process_tree_source,
                                           MemorySampleReason::window_destroyed, std::move(label));
      });
}

}  // namespace velquist_lib::application_window_runtime
