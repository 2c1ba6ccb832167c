#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/application_window_runtime/delayed_tasks.h"
#include "src/application_window_runtime/process_memory_tracker.h"
#include "src/application_window_runtime/window_catalog.h"
#include "src/application_window_runtime/window_runtime_entries.h"
#include "src/core/clock.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"

namespace shell {
class App;
}

// The process-wide window runtime state: per window kind its residency entry
// and activity leases, host binding, eviction, resource, platform-error and
// stale-resource-failure records, each part under its own lock, the destroy
// admission of every webview kind, and per renderer label the bootstrap
// interaction record the page-load handler and the readiness reports share.
// Lock order, outermost first: runtime state, a destroy admission, eviction,
// error, stale resource failure, resource, host binding. No effect runs while
// any of them is held.
namespace velquist_lib::application_window_runtime {

inline constexpr std::string_view bootstrap_state_poisoned_text =
    "webview bootstrap interaction state poisoned";

struct WindowBootstrapInteraction {
  std::optional<std::string> bootstrap_token;
  // The navigation that began and whose document has not had its identity.
  std::optional<std::string> pending_navigation_url;
  std::uint64_t navigation_generation = 0;
  bool bootstrapping = true;
  bool projection_receiver_ready = false;
};

// One window's record, under its own lock.
using WindowBootstrapInteractionState = core::PoisonMutex<WindowBootstrapInteraction>;

inline constexpr std::string_view runtime_state_poisoned_text =
    "application window runtime state poisoned";
inline constexpr std::string_view eviction_state_poisoned_text =
    "application window eviction state poisoned";
inline constexpr std::string_view error_state_poisoned_text =
    "application window error state poisoned";
inline constexpr std::string_view stale_failure_state_poisoned_text =
    "application window stale resource failure state poisoned";
inline constexpr std::string_view resource_state_poisoned_text =
    "application window resource state poisoned";
inline constexpr std::string_view host_binding_state_poisoned_text =
    "application window host binding state poisoned";

enum class WindowResourceStatus { pending, applied, failed };

struct WindowResourceRecord {
  std::uint64_t generation = 0;
  bool requested_active = false;
  std::optional<bool> applied_active;  // none: unknown
  WindowResourceStatus status = WindowResourceStatus::pending;
};

struct WindowEvictionRecord {
  DelayedTask task;
  std::uint64_t generation = 0;
  std::uint64_t due_at_ms = 0;
};

struct WindowStaleResourceFailure {
  std::string error;
  std::uint64_t generation = 0;
  std::uint64_t current_generation = 0;
  bool requested_active = false;
};

// Holds the generation of a destroy running on the window thread; visibility
// changes of the kind wait on `changed` while it is set.
struct WebViewDestroyAdmission {
  core::PoisonMutex<std::optional<std::uint64_t>> destroying;
  std::condition_variable changed;
};

template <class T>
using PerKind = std::map<WindowKind, T>;

class ApplicationWindowRuntime {
 public:
  // The start-up failure surface's plain text, which every catalogue
  // webview's initialisation script carries; it lives as long as the program.
  // Timers: none gives the application's task runtime.
  explicit ApplicationWindowRuntime(std::string_view startup_failure_bootstrap,
                                    const core::Clock& clock = core::system_clock(),
                                    std::shared_ptr<DelayedTaskRunner> timers = nullptr);

  std::string_view startup_failure_bootstrap() const { return startup_failure_bootstrap_; }
  const core::Clock& clock() const { return clock_; }
  // Wall clock in ms since the epoch; 0 before it.
  std::uint64_t now_unix_ms() const;
  // The injected timers, or null for the application's task runtime.
  const std::shared_ptr<DelayedTaskRunner>& timers() const { return timers_; }

  // The kind's admission; null for the native surfaces.
  WebViewDestroyAdmission* destroy_admission(WindowKind kind);

  // The webview runtime's memory-target answer, learnt once: 0 unknown,
  // 1 supported, 2 unsupported.
  std::atomic<std::uint8_t> memory_target_capability{0};

  // The memory record, and where its observations read from (the system's
  // process table unless a test set another).
  ProcessMemoryTracker memory_tracker;
  ProcessTreeSource process_tree_source = system_process_tree_source();

  core::PoisonMutex<WindowRuntimeTable> runtime_state;
  core::PoisonMutex<PerKind<std::optional<std::string>>> host_bindings;
  core::PoisonMutex<PerKind<WindowEvictionRecord>> evictions;
  core::PoisonMutex<PerKind<WindowResourceRecord>> resources;
  core::PoisonMutex<PerKind<std::string>> platform_errors;
  core::PoisonMutex<PerKind<WindowStaleResourceFailure>> stale_resource_failures;
  // What a kind's owner notes before the runtime destroys its window.
  core::PoisonMutex<PerKind<void (*)(shell::App&)>> destroy_request_hooks;

  // The label's record, created with the initial values on first request;
  // null for the native surfaces and labels outside the catalogue.
  std::shared_ptr<WindowBootstrapInteractionState> main_renderer_interaction_state(
      std::string_view label);
  // The label's record when it has one; never creates it.
  std::shared_ptr<WindowBootstrapInteractionState> find_renderer_interaction_state(
      std::string_view label);

 private:
  const std::string_view startup_failure_bootstrap_;
  const core::Clock& clock_;
  const std::shared_ptr<DelayedTaskRunner> timers_;
  // Fixed at construction: one per webview kind.
  std::array<std::unique_ptr<WebViewDestroyAdmission>, window_kind_count> admissions_;
  std::mutex bootstrap_mutex_;
  // Guarded by bootstrap_mutex_.
  std::map<std::string, std::shared_ptr<WindowBootstrapInteractionState>, std::less<>>
      bootstrap_states_;
};

// A copy of the record; a poisoned lock gives bootstrap_state_poisoned_text.
core::Result<WindowBootstrapInteraction> snapshot_bootstrap_interaction_state(
    WindowBootstrapInteractionState& state);

// The window's webview is about to navigate to target_url: the generation
// rises by one, the url becomes the pending one, and the window is
// bootstrapping again and no longer a ready projection receiver. Answers the
// new generation.
core::Result<std::uint64_t> begin_window_bootstrap(WindowBootstrapInteractionState& state,
                                                   std::string bootstrap_token,
                                                   std::string target_url);

// A document started loading at page_url: when that is the pending url, byte
// for byte, it is taken (no longer pending) and the generation that began it
// answered; otherwise nothing changes and the answer is empty.
core::Result<std::optional<std::uint64_t>> take_pending_navigation(
    WindowBootstrapInteractionState& state, std::string_view page_url);

}  // namespace velquist_lib::application_window_runtime
