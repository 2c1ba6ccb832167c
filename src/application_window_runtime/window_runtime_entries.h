#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/application_window_runtime/window_catalog.h"

// Where each window stands in its residency life, and the work each
// visibility change calls for. The transitions are pure over the table: the
// caller holds the runtime state lock and runs the effects after releasing it.
namespace velquist_lib::application_window_runtime {

enum class WindowResidencyState { absent, visible, hidden_active, hidden_inactive, destroying };

// "absent", "visible", "hidden_active", "hidden_inactive", "destroying".
std::string_view window_residency_state_text(WindowResidencyState state);

struct WindowRuntimeEntry {
  std::uint64_t generation = 0;  // +1 on every visibility transition
  std::uint64_t active_lease_count = 0;
  WindowResidencyState state = WindowResidencyState::absent;
};

struct WindowActivityLease {
  std::optional<std::string> owner;
  std::uint64_t started_at_ms = 0;
  WindowKind kind = WindowKind::main;
};

struct WindowRuntimeTable {
  std::map<WindowKind, WindowRuntimeEntry> entries;
  std::map<std::uint64_t, WindowActivityLease> leases;
  std::uint64_t next_lease_id = 1;

  // The entry, or the values a missing one reads as.
  WindowRuntimeEntry entry(WindowKind kind) const;
};

enum class WindowRuntimeEffectKind {
  cancel_eviction,
  activate_resources,
  deactivate_resources,
  schedule_eviction,
  destroy_webview,
};

struct WindowRuntimeEffect {
  WindowRuntimeEffectKind kind;
  std::uint64_t generation = 0;
  std::chrono::milliseconds delay{0};  // schedule_eviction only

  bool operator==(const WindowRuntimeEffect&) const = default;
};

using WindowRuntimeEffects = std::vector<WindowRuntimeEffect>;

// Shown (or a native surface's activity begun): cancel eviction, activate.
WindowRuntimeEffects mark_window_visible(WindowRuntimeTable& table, WindowKind kind);
// Hidden while it may hold leases; a window that is not visible changes nothing.
WindowRuntimeEffects mark_window_hidden(WindowRuntimeTable& table, WindowKind kind);
// Hidden before it was ever shown (or after release): it stays hidden_inactive
// even when its effects end with a destroy.
WindowRuntimeEffects mark_window_hidden_inactive(WindowRuntimeTable& table, WindowKind kind);
// Deactivate unless the window has no resource policy, then by retention:
// nothing, a scheduled eviction, or a destroy.
WindowRuntimeEffects retention_effects(WindowKind kind, std::uint64_t generation);

struct BegunLease {
  std::uint64_t lease_id = 0;
  WindowRuntimeEffects effects;
};

// Counts a lease on the kind; a hidden_inactive window wakes up again.
BegunLease begin_window_activity_lease(WindowRuntimeTable& table, std::optional<std::string> owner,
                                       std::uint64_t started_at_ms, WindowKind kind);
// An unknown id has no effects. The last lease of a hidden_active window
// lets it go idle with its retention.
WindowRuntimeEffects end_window_activity_lease(WindowRuntimeTable& table, std::uint64_t lease_id);

}  // namespace velquist_lib::application_window_runtime
