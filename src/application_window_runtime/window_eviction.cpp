// Idle eviction: a hidden window whose retention is a time to live loses its
// webview once that time has passed without a show or a lease.
#include <fmt/format.h>

#include <limits>

#include "src/application_window_runtime/window_runtime_log.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/shell/app.h"

namespace velquist_lib::application_window_runtime {

namespace rl = runtime_logging;

namespace {

bool still_idle_at(ApplicationWindowRuntime& runtime, WindowKind kind, std::uint64_t generation) {
  auto state = runtime.runtime_state.lock();
  if (state.poisoned()) return false;
  const WindowRuntimeEntry entry = state->entry(kind);
  return entry.generation == generation && entry.state == WindowResidencyState::hidden_inactive;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

void run_idle_eviction(shell::App& app, WindowKind kind, std::uint64_t generation) {
  auto& runtime = app.state<ApplicationWindowRuntime>();
  {
    auto evictions = runtime.evictions.lock();
    if (!evictions.poisoned()) {
      auto record = evictions->find(kind);
      if (record != evictions->end() && record->second.generation == generation)
        evictions->erase(record);
    }
  }
  bool destroy = false;
  {
    auto state = runtime.runtime_state.lock();
    if (state.poisoned()) {
      log_window_runtime(rl::SemanticLogKind::terminal_failure, window_runtime_target,
                         "[application-window-runtime] state poisoned during eviction");
      return;
    }
    auto entry = state->entries.find(kind);
    if (entry != state->entries.end() && entry->second.generation == generation &&
        entry->second.state == WindowResidencyState::hidden_inactive &&
        entry->second.active_lease_count == 0) {
      entry->second.state = WindowResidencyState::destroying;
      destroy = true;
    }
  }
  if (!destroy) return;
  if (auto dispatched = dispatch_webview_destroy_generation(app, kind, generation); !dispatched) {
    record_window_platform_error(runtime, kind, dispatched.error());
  }
}

}  // namespace

void cancel_window_eviction(ApplicationWindowRuntime& runtime, WindowKind kind,
                            std::uint64_t generation) {
  auto evictions = runtime.evictions.lock();
  if (evictions.poisoned()) return;
  auto record = evictions->find(kind);
  if (record == evictions->end() || record->second.generation > generation) return;
  record->second.task.cancel();
  evictions->erase(record);
}

void schedule_window_eviction(shell::App& app, WindowKind kind, std::uint64_t generation,
                              std::chrono::milliseconds delay) {
  auto& runtime = app.state<ApplicationWindowRuntime>();
  if (!still_idle_at(runtime, kind, generation)) return;
  cancel_window_eviction(runtime, kind, generation);
  DelayedTask task = run_window_runtime_timer(
      app, delay, [&app, kind, generation] { run_idle_eviction(app, kind, generation); });
  {
    auto evictions = runtime.evictions.lock();
    if (evictions.poisoned()) {
      task.cancel();
      return;
    }
    auto existing = evictions->find(kind);
    if (existing != evictions->end() && existing->second.generation > generation) {
      task.cancel();
      return;
    }
    const auto delay_ms = static_cast<std::uint64_t>(delay.count() < 0 ? 0 : delay.count());
    (*evictions)[kind] =
        WindowEvictionRecord{task, generation, saturating_add(runtime.now_unix_ms(), delay_ms)};
  }
  // A show that raced with the scheduling wins.
  if (!still_idle_at(runtime, kind, generation)) cancel_window_eviction(runtime, kind, generation);
}

}  // namespace velquist_lib::application_window_runtime
