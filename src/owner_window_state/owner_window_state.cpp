#include "src/owner_window_state/owner_window_state.h"

#include <cmath>
#include <string>
#include <vector>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/owner_window_state/desktop_displays.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"

namespace velquist_lib::owner_window_state {

namespace {

namespace rl = runtime_logging;

constexpr std::string_view log_target = "velquist_lib::owner_window_state";
constexpr std::string_view slot_poisoned_text = "last normal window frame lock poisoned";

void log_degraded(std::string_view prefix, std::string_view error) {
  rl::log_semantic_event_for_target(rl::SemanticLogKind::degraded, log_target,
                                    std::string(prefix) + std::string(error));
}

OwnerWindowState& owner_state(shell::App& app) {
  return app.state<OwnerWindowState>();
}

// The scale of the display holding the window's corner; 1 off every display.
double window_scale_factor(const shell::WindowInfo& info,
                           const std::optional<DesktopTopology>& topology) {
  if (!topology) return 1.0;
  const double x = info.position.x, y = info.position.y;
  for (const DisplayProjection& display : topology->projections) {
    const FloatRect& b = display.physical_bounds;
    if (b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height)
      return display.scale_factor;
  }
  return 1.0;
}

std::uint32_t physical_length(double logical, double scale) {
  const double v = std::round(logical * scale);
  if (!(v >= 1)) return 1;
  return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

// The debounced save of one window: saves when no newer event came meanwhile.
void schedule_debounced_save(shell::App& app, std::atomic<std::uint64_t>& generation,
                             core::Status (*save)(shell::App&), std::string_view failure_prefix) {
  const std::uint64_t mine = generation.fetch_add(1) + 1;
  application_window_runtime::run_window_runtime_timer(
      app, window_state_save_debounce,
      [link = app.link(), &generation, mine, save, prefix = std::string(failure_prefix)] {
        (void)link.run([&](shell::App& running) {
          if (generation.load() != mine) return;
          if (auto saved = save(running); !saved) log_degraded(prefix, saved.error());
        });
      });
}

}  // namespace

OwnerWindowState::OwnerWindowState(ConfigDirResolver config_dir,
                                   std::function<std::optional<DesktopTopology>()> displays_source)
    : store(std::move(config_dir)),
      displays(displays_source ? std::move(displays_source)
                               : std::function(capture_desktop_displays)) {}

core::Result<PersistedNormalWindowFrame> capture_shell_window_frame(shell::App& app,
                                                                    std::string_view label) {
  auto info = app.window(label);
  if (!info) return core::fail(std::string(desktop_context_unavailable_text));
  // The shell keeps one frame per window: its client area and its outer frame coincide.
  WindowFrameObservation observation;
  observation.inner_size = {{info->size.width, info->size.height}};
  observation.outer_position = {{info->position.x, info->position.y}};
  observation.outer_size = {{info->size.width, info->size.height}};
  const std::optional<DesktopTopology> topology = owner_state(app).displays();
  observation.window_scale_factor = window_scale_factor(*info, topology);
  return capture_window_frame(observation, topology);
}

core::Status store_last_normal_window_frame(OwnerWindowState& state,
                                            PersistedNormalWindowFrame frame) {
  auto slot = state.last_normal_window_frame.lock();
  if (slot.poisoned()) return core::fail(std::string(slot_poisoned_text));
  *slot = std::move(frame);
  return {};
}

core::Status refresh_last_normal_window_frame(shell::App& app) {
  auto info = app.window(main_window_label);
  if (!info) return core::fail(std::string("main window not found"));
  if (info->minimized || info->maximized) return {};
  PersistedNormalWindowFrame frame = TRY(capture_shell_window_frame(app, main_window_label));
  return store_last_normal_window_frame(owner_state(app), std::move(frame));
}

core::Status save_main_window_state(shell::App& app) {
  OwnerWindowState& state = owner_state(app);
  auto info = app.window(main_window_label);
  if (!info) return core::fail(std::string("main window not found"));
  const WindowStateFileLoad loaded = TRY(state.store.load());
  if (loaded.kind == WindowStateLoadKind::newer_schema) return {};
  if (info->minimized) return {};
  PersistedWindowStateEntry entry;
  entry.maximized = info->maximized;
  if (!info->maximized) {
    entry.normal = TRY(capture_shell_window_frame(app, main_window_label));
    TRY(store_last_normal_window_frame(state, entry.normal));
  } else {
    auto slot = state.last_normal_window_frame.lock();
    if (slot.poisoned()) return core::fail(std::string(slot_poisoned_text));
    // Never seen normal: nothing worth remembering yet.
    if (!slot->has_value()) return {};
    entry.normal = **slot;
  }
  return state.store.save(main_window_label, entry);
}

core::Status save_translation_window_state(shell::App& app) {
  auto info = app.window(translation_window_label);
  if (!info) return core::fail(std::string("translation window not found"));
  if (info->minimized) return {};
  PersistedWindowStateEntry entry;
  entry.normal = TRY(capture_shell_window_frame(app, translation_window_label));
  return owner_state(app).store.save(translation_window_label, entry);
}

core::Status save_owner_window_states(shell::App& app) {
  std::vector<std::string> failures;
  if (app.window(main_window_label)) {
    if (auto saved = save_main_window_state(app); !saved)
      failures.push_back("main: " + saved.error());
  }
  if (app.window(translation_window_label)) {
    if (auto saved = save_translation_window_state(app); !saved)
      failures.push_back("translation: " + saved.error());
  }
  if (failures.empty()) return {};
  std::string joined = failures.front();
  for (std::size_t i = 1; i < failures.size(); ++i) joined += "; " + failures[i];
  return core::fail(std::move(joined));
}

void save_owner_window_on_close(shell::App& app, std::string_view label) {
  if (app.try_state<OwnerWindowState>() == nullptr) return;
  if (label == main_window_label) {
    if (auto saved = save_main_window_state(app); !saved)
      log_degraded("[window-state] save on close failed: ", saved.error());
  } else if (label == translation_window_label) {
    if (auto saved = save_translation_window_state(app); !saved)
      log_degraded("[window-state] translation save on close failed: ", saved.error());
  }
}

void handle_owner_window_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::moved && event.kind != shell::WindowEventKind::resized)
    return;
  auto* state = app.try_state<OwnerWindowState>();
  if (!state) return;
  if (event.window_label == main_window_label) {
    if (auto refreshed = refresh_last_normal_window_frame(app); !refreshed) {
      log_degraded("[window-state] refresh cache failed: ", refreshed.error());
    }
    schedule_debounced_save(app, state->main_save_generation, &save_main_window_state,
                            "[window-state] debounced save failed: ");
  } else if (event.window_label == translation_window_label) {
    schedule_debounced_save(app, state->translation_save_generation, &save_translation_window_state,
                            "[window-state] translation debounced save failed: ");
  }
}

namespace {

// The stored frame put back, and remembered as the last normal one.
void restore_stored_frame(shell::App& app, OwnerWindowState& state) {
  auto loaded = state.store.load();
  if (!loaded) return log_degraded("[window-state] restore read failed: ", loaded.error());
  if (loaded->kind != WindowStateLoadKind::loaded) return;
  auto stored = loaded->file->windows.find(std::string(main_window_label));
  if (stored == loaded->file->windows.end()) return;
  const std::optional<DesktopTopology> topology = state.displays();
  const std::optional<std::string> fallback =
      topology ? display_holding_origin(topology->displays) : std::optional<std::string>();
  const ResolvedWindowPlacement resolved =
      resolve_persisted_placement(stored->second, topology ? &topology->displays : nullptr,
                                  fallback, main_window_minimum_width, main_window_minimum_height);
  if (resolved.kind == PlacementResolution::invalid) return;

  std::optional<PhysicalFrame> projected;
  if (resolved.kind == PlacementResolution::placed && topology) {
    projected = project_placement_to_physical(*topology, resolved.display_id,
                                              resolved.work_area_offset, resolved.inner_size);
  }
  core::Status applied;
  if (projected) {
    applied = app.set_window_position(main_window_label, {projected->x, projected->y});
    if (applied)
      applied = app.set_window_size(main_window_label, {projected->width, projected->height});
  } else {
    auto info = app.window(main_window_label);
    const double scale = info ? window_scale_factor(*info, topology) : 1.0;
    applied = app.set_window_size(main_window_label,
                                  {physical_length(resolved.inner_size.width, scale),
                                   physical_length(resolved.inner_size.height, scale)});
  }
  if (applied && resolved.maximized) applied = app.set_window_maximized(main_window_label, true);
  if (!applied) return log_degraded("[window-state] restore failed: ", applied.error());

  PersistedNormalWindowFrame frame{resolved.inner_size, std::nullopt};
  if (resolved.kind == PlacementResolution::placed) {
    frame.placement = PersistedWindowPlacement{resolved.display_id, resolved.work_area_offset};
  }
  if (auto cached = store_last_normal_window_frame(state, std::move(frame)); !cached) {
    log_degraded("[window-state] restore cache failed: ", cached.error());
  }
}

}  // namespace

void restore_main_window_state(shell::App& app) {
  auto* state = app.try_state<OwnerWindowState>();
  if (!state || !app.window(main_window_label)) return;
  restore_stored_frame(app, *state);
  bool empty = true;
  {
    auto slot = state->last_normal_window_frame.lock();
    if (slot.poisoned())
      return log_degraded("[window-state] initialize cache failed: ", slot_poisoned_text);
    empty = !slot->has_value();
  }
  if (empty) {
    if (auto refreshed = refresh_last_normal_window_frame(app); !refreshed) {
      log_degraded("[window-state] initialize cache failed: ", refreshed.error());
    }
  }
}

}  // namespace velquist_lib::owner_window_state
