#include "src/window_behaviour/translation_panel_show.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "src/application_window_runtime/window_catalog.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/core/channel.h"
#include "src/diagnostic_logging/main_thread_dispatch_observation.h"
#include "src/ocr_geometry/cursor_desktop_context.h"
#include "src/owner_window_state/fixed_trigger_placement.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/secondary_window_ensure.h"
#include "src/window_behaviour/shortcut_activation_slot.h"
#include "src/window_behaviour/show_window_by_label.h"
#include "src/window_behaviour/translation_panel_placement.h"
#include "src/window_behaviour/window_chrome.h"
#include "src/window_behaviour/window_foreground_activation.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::window {

namespace {

namespace awr = application_window_runtime;
namespace dl = diagnostic_logging;
namespace rl = runtime_logging;

constexpr std::string_view panel_label = "translation";

struct Shown {
  bool activation_requested = false;
  platform::Hwnd foreground_before;
  platform::Hwnd foreground_after;
};

// With the keyboard focus: the panel's thread joins the foreground thread's
// input for the request, as the system only hands the foreground on then.
core::Result<Shown> show_panel(shell::App& app, platform::Hwnd hwnd, bool requires_keyboard_focus) {
  Shown shown;
  shown.foreground_before = platform::get_foreground_window();
  if (!requires_keyboard_focus) {
    TRY(show_window_checked(app, panel_label, false, panel_label));
    shown.foreground_after = platform::get_foreground_window();
    return shown;
  }
  const platform::ThreadId own_thread = platform::get_current_thread_id();
  const platform::ThreadId foreground_thread =
      shown.foreground_before
          ? platform::get_window_thread_process_id(shown.foreground_before, nullptr)
          : 0;
  bool attached = false;
  if (foreground_thread != 0 && foreground_thread != own_thread) {
    attached = platform::attach_thread_input(own_thread, foreground_thread, true).has_value();
  }
  platform::show_window(hwnd, platform::sw::show);
  apply_windows_compat_chrome(app, panel_label);
  (void)platform::bring_window_to_top(hwnd);
  shown.activation_requested = platform::set_foreground_window(hwnd);
  shown.foreground_after = platform::get_foreground_window();
  if (attached) (void)platform::attach_thread_input(own_thread, foreground_thread, false);
  return shown;
}

struct Planned {
  LogicalPoint32 logical;
  shell::Position physical;
};

// A logical or physical length as the whole pixel nearest to it, saturated.
std::int32_t whole_px(double value) {
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(std::round(value), low, high));
}

// Planned in the one logical desktop the displays make (where the renderer's
// targets are given), on the display under the cursor, and taken back to
// that display's physical pixels.
core::Result<Planned> plan_near_cursor(shell::App& app,
                                       const TranslationPanelShowRequest& request) {
  const auto resolved = ocr_geometry::resolve_desktop_point_at(request.x, request.y);
  const owner_window_state::TopologyDisplay* display = nullptr;
  const owner_window_state::DisplayProjection* projection = nullptr;
  if (resolved) {
    const auto& topology = resolved->topology;
    for (std::size_t i = 0; i < topology.displays.size() && i < topology.projections.size(); ++i) {
      if (topology.displays[i].id != resolved->point.display_id) continue;
      display = &topology.displays[i];
      projection = &topology.projections[i];
      break;
    }
  }
  if (!display || !projection || !(projection->scale_factor > 0))
    return core::fail(
        std::string("desktop context is unavailable: DesktopContextObservationFailed"));
  const double scale = projection->scale_factor;
  std::uint32_t outer_width = default_panel_width_px;
  std::uint32_t outer_height = default_panel_height_px;
  if (const auto window = app.window(panel_label)) {
    if (window->size.width != 0) outer_width = window->size.width;
    if (window->size.height != 0) outer_height = window->size.height;
  }
  PanelPlacementInput input;
  input.left = whole_px(display->work_area.x);
  input.top = whole_px(display->work_area.y);
  input.width = whole_px(display->work_area.width);
  input.height = whole_px(display->work_area.height);
  input.cursor = {whole_px(resolved->point.global_logical.x),
                  whole_px(resolved->point.global_logical.y)};
  const std::int32_t own_width = physical_to_logical(outer_width, scale);
  const std::int32_t own_height = physical_to_logical(outer_height, scale);
  input.panel_width =
      request.panel_width && *request.panel_width > 0 ? *request.panel_width : own_width;
  input.panel_height =
      request.panel_height && *request.panel_height > 0 ? *request.panel_height : own_height;
  input.offset_x = request.offset_x.value_or(0);
  input.offset_y = request.offset_y.value_or(0);
  if (request.target_x && request.target_y)
    input.target = LogicalPoint32{*request.target_x, *request.target_y};
  const PanelPlacement placed = place_translation_panel(input);
  const auto physical = [&](std::int32_t logical, double logical_origin, double physical_origin) {
    return whole_px((logical - logical_origin) * scale + physical_origin);
  };
  return Planned{placed.position,
                 {physical(placed.position.x, display->bounds.x, projection->physical_bounds.x),
                  physical(placed.position.y, display->bounds.y, projection->physical_bounds.y)}};
}

void log_shown(const WindowLifecycleRecord& record, const TranslationPanelShowRequest& request,
               const Shown& shown, platform::Hwnd hwnd,
               const std::optional<LogicalPoint32>& target) {
  const char* positioning = request.target_x && request.target_y ? "center" : "near-cursor";
  rl::log_semantic_event(
      rl::SemanticLogKind::terminal_result,
      fmt::format(
          "[translation-window] event=shown surface=translation-panel windowLabel=translation "
          "source=native-show lifecycleVersion={} outcome=shown openIntent={} positioning={} "
          "activationRequestSucceeded={} activationSucceeded={} foregroundBefore={} "
          "foregroundAfter={}",
          record.lifecycle.lifecycle_version,
          record.lifecycle.open_intent ? "explicit-open" : "none", positioning,
          shown.activation_requested, shown.foreground_after == hwnd, shown.foreground_before.value,
          shown.foreground_after.value));
  if (!rl::semantic_kind_enabled(rl::SemanticLogKind::step)) return;
  const std::string target_text =
      target ? fmt::format("Some(({}, {}))", target->x, target->y) : "None";
  rl::log_semantic_event(
      rl::SemanticLogKind::step,
      fmt::format(
          "[translation-window] event=placement surface=translation-panel windowLabel=translation "
          "source=native-show lifecycleVersion={} outcome=positioned positioning={} cursor=({},{}) "
          "target={} offset=({},{})",
          record.lifecycle.lifecycle_version, positioning, request.x, request.y, target_text,
          request.offset_x.value_or(0), request.offset_y.value_or(0)));
}

}  // namespace

core::Result<bool> should_preserve_translation_position(shell::App& app,
                                                        bool preserve_when_visible) {
  if (!preserve_when_visible) return false;
  const platform::Hwnd hwnd = TRY(window_handle(app, panel_label));
  const bool visible = platform::is_window_visible(hwnd);
  const auto window = app.window(panel_label);
  if (!window) return core::fail(fmt::format("Window '{}' not found", panel_label));
  return visible && !window->minimized;
}

core::Result<OptionalLifecycleRecord> show_translation_panel_on_window_thread(
    shell::App& app, const TranslationPanelShowRequest& request) {
  if (!is_shortcut_activation_current(app, panel_label, request.expected_shortcut_diagnostic_id)) {
    return OptionalLifecycleRecord{};
  }
  if (!app.window(panel_label)) return core::fail(std::string("translation window not found"));
  const bool preserve =
      TRY(should_preserve_translation_position(app, request.preserve_position_when_visible));
  install_window_wndproc(app, panel_label, std::nullopt, std::nullopt);
  std::optional<LogicalPoint32> target;
  if (!preserve) {
    const Planned planned = TRY(plan_near_cursor(app, request));
    if (auto moved = app.set_window_position(panel_label, planned.physical); !moved) {
      return core::fail("set_position: " + moved.error());
    }
    target = planned.logical;
  }
  const WindowLifecycleRecord record =
      begin_window_show_lifecycle(app, panel_label, false, request.open_intent);
  awr::observe_window_visibility(app, panel_label, true);
  const platform::Hwnd hwnd = TRY(window_handle(app, panel_label));
  const Shown shown = TRY(show_panel(app, hwnd, request.requires_keyboard_focus));
  publish_window_lifecycle_record(app, record);
  log_shown(record, request, shown, hwnd, target);
  return OptionalLifecycleRecord{record};
}

core::Result<OptionalLifecycleRecord> show_translation_near_cursor(
    shell::App& app, const TranslationPanelShowRequest& request) {
  if (!is_shortcut_activation_current(app, panel_label, request.expected_shortcut_diagnostic_id)) {
    return OptionalLifecycleRecord{};
  }
  if (auto ensured = ensure_secondary_application_window_inner(app, awr::WindowKind::translation);
      !ensured) {
    return core::fail(std::move(ensured).error().message);
  }
  dl::MainThreadDispatchGuard observation = dl::begin_main_thread_dispatch_observation(
      "show_translation_near_cursor", request.expected_shortcut_diagnostic_id, true);
  using Answer = core::Result<OptionalLifecycleRecord>;
  auto [sender, receiver] = core::oneshot<Answer>();
  auto shared_sender = std::make_shared<core::OneshotSender<Answer>>(std::move(sender));
  auto observed = observation.observation();
  auto body = [&app, request, shared_sender, observed]() {
    observed->mark_callback_started();
    Answer answer = show_translation_panel_on_window_thread(app, request);
    observed->mark_callback_completed();
    (void)shared_sender->send(std::move(answer));
  };
  if (app.is_main_thread()) observed->mark_direct();
  auto posted = app.run_on_main_thread_checked(std::move(body));
  shared_sender.reset();
  observation.mark_dispatch_returned();
  if (!posted) return core::fail("dispatch translation reveal to window thread: " + posted.error());
  auto received = receiver.recv();
  if (!received) {
    return core::fail("receive translation reveal window-thread result: " +
                      std::string(core::channel_error_text(received.error())));
  }
  return std::move(*received);
}

core::Result<OptionalLifecycleRecord> show_task_window(shell::App& app,
                                                       const TaskWindowShowRequest& request) {
  if (!is_shortcut_activation_current(app, request.label,
                                      request.expected_shortcut_diagnostic_id)) {
    return OptionalLifecycleRecord{};
  }
  const bool any_trigger = request.fixed_trigger_x || request.fixed_trigger_y;
  if (any_trigger &&
      !(request.fixed_trigger_x && request.fixed_trigger_y && request.label == panel_label)) {
    return core::fail(
        std::string("translation fixed placement requires both trigger coordinates and the "
                    "translation window"));
  }
  if (any_trigger) {
    if (!app.window(panel_label))
      return core::fail(fmt::format("Window '{}' not found", panel_label));
    const bool preserve =
        TRY(should_preserve_translation_position(app, request.preserve_position_when_visible));
    if (!preserve) {
      TRY(owner_window_state::place_translation_panel_at_fixed_trigger(
          app, static_cast<double>(*request.fixed_trigger_x),
          static_cast<double>(*request.fixed_trigger_y)));
    }
  }
  WindowLifecycleRecord record =
      TRY(show_window_by_label(app, request.label, request.topmost, request.open_intent));
  if (request.requires_keyboard_focus) TRY(activate_window_foreground(app, request.label));
  return OptionalLifecycleRecord{std::move(record)};
}

}  // namespace velquist_lib::commands::window
