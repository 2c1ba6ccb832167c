#pragma once

#include <condition_variable>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/application_window_runtime/window_catalog.h"
#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// The two windows made on demand and "staged" until their page says it is
// interactive: the translation panel and the capsule. One slot each keeps the
// current preparation attempt, so concurrent requests join one attempt, a
// ready window is reused, a reload makes the next request wait again, and a
// capsule trigger that comes before the capsule is ready waits in the slot
// for the attempt that delivers it.
namespace velquist_lib::application_window_runtime {

inline constexpr std::string_view secondary_window_log_target =
    "velquist_lib::secondary_window_lifecycle";
inline constexpr std::chrono::milliseconds secondary_window_ready_timeout{30000};

enum class SecondaryWindowPhase { idle, preparing, publishing, ready, failed };

// "Idle", "Preparing", "Publishing", "Ready", "Failed".
std::string_view secondary_window_phase_text(SecondaryWindowPhase phase);

struct SecondaryWindowState {
  SecondaryWindowPhase phase = SecondaryWindowPhase::idle;
  std::uint64_t attempt = 0;  // 0 only while idle
  std::string message;        // failed only
  bool running() const {
    return phase == SecondaryWindowPhase::preparing || phase == SecondaryWindowPhase::publishing;
  }
};

struct PendingCapsuleTrigger {
  std::optional<std::uint64_t> bound_attempt;  // none: unbound
  core::Json payload;                          // the "capsule-trigger" event's payload
  std::uint64_t delivery_id = 0;
};

struct SecondaryWindowSlotState {
  SecondaryWindowState state;
  std::optional<PendingCapsuleTrigger> pending_trigger;
  std::uint64_t last_delivery_id = 0;
  std::uint64_t renderer_generation = 0;
  bool exiting = false;  // the program is ending: no new attempt starts
};

// Lock order: the delivery gate, then the state lock. The notifier goes with
// the state lock; every change out of Preparing or Publishing notifies it.
struct SecondaryWindowSlot {
  core::PoisonMutex<std::monostate> delivery_gate;
  core::PoisonMutex<SecondaryWindowSlotState> state;
  std::condition_variable readiness;
};

struct SecondaryWindowError {
  std::uint64_t attempt = 0;  // 0: no attempt was involved
  std::string message;
};

// The readiness wait runs on the window runtime's clock.
class SecondaryWindowLifecycle {
 public:
  // Null for every kind but the translation panel and the capsule.
  SecondaryWindowSlot* slot(WindowKind kind);

 private:
  SecondaryWindowSlot translation_;
  SecondaryWindowSlot capsule_;
};

inline constexpr std::string_view secondary_lifecycle_unavailable_text =
    "secondary window lifecycle is unavailable";

// "secondary window lifecycle is unavailable for '{label}'".
std::string secondary_lifecycle_unavailable_for(std::string_view label);

// attempt + 1, staying at the largest value.
std::uint64_t next_secondary_attempt(std::uint64_t attempt);

// Fails the attempt when it is still running: true; false when another
// attempt or state holds the slot; the unavailable text when poisoned.
core::Result<bool> fail_secondary_window_attempt(SecondaryWindowSlot& slot, std::uint64_t attempt,
                                                 std::string message);

inline constexpr std::string_view secondary_window_exiting_text = "the application is exiting";

// The program is ending: every attempt still running fails with
// secondary_window_exiting_text, so its waiters end now instead of waiting
// for a page that will not come, and a later request fails with it too.
void fail_running_secondary_windows_for_exit(SecondaryWindowLifecycle& lifecycle);

// Waits until the attempt ends: the window's label when it is ready, the
// stored message when it failed, or a superseded / time-out text. The first
// waiter to time out fails the attempt and destroys the host. Any thread
// but the main one.
core::Result<std::string> await_secondary_window_ready(shell::App& app, SecondaryWindowSlot& slot,
                                                       WindowKind kind, std::uint64_t attempt);

// A new document of the window's page began loading at generation: a
// published, ready or failed attempt gives way to a new one that waits for
// the page again. The bootstrap page-load handler calls it.
void note_secondary_window_navigation(shell::App& app, WindowKind kind, std::uint64_t generation);

// The page of "translation" or "capsule" is interactive at generation: the
// attempt publishes (delivers a staged capsule trigger) and becomes ready.
// Answers nothing, or the text the renderer gets. Main thread.
core::Status secondary_window_interactive_ready(shell::App& app, std::string_view label,
                                                std::uint64_t generation);

// "{diagnosticId}" and "{trigger}" of the trigger log lines: the payload's
// strings, or "none" and "unknown".
std::string trigger_diagnostic_id(const core::Json& payload);
std::string trigger_name(const core::Json& payload);

}  // namespace velquist_lib::application_window_runtime
