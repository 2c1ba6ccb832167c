#include "src/window_behaviour/show_main.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/platform/display.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::window {

namespace rl = runtime_logging;

namespace {

constexpr std::string_view main_label = "main";
constexpr std::string_view log_target = "velquist_lib";

void log(rl::SemanticLogKind kind, const std::string& text) {
  if (rl::semantic_kind_enabled(kind)) rl::log_semantic_event_for_target(kind, log_target, text);
}

std::string win32_text(const platform::Win32Error& error) {
  return platform::hresult_hex(platform::hresult_from_win32(error.code));
}

// The monitors' rectangles in physical pixels; none when they cannot be read.
std::optional<std::vector<platform::Rect>> monitor_rects() {
  auto monitors = platform::enum_display_monitors();
  if (!monitors) return std::nullopt;
  std::vector<platform::Rect> rects;
  for (const platform::Hmonitor monitor : *monitors) {
    auto info = platform::get_monitor_info(monitor);
    if (!info) return std::nullopt;
    rects.push_back(info->monitor);
  }
  return rects;
}

// The work area of the monitor nearest the window, the window centred in it.
core::Status center_main_window(shell::App& app, const platform::Rect& frame) {
  const platform::Hmonitor monitor =
      platform::monitor_from_rect(frame, platform::monitor_default::tonearest);
  auto info = platform::get_monitor_info(monitor);
  if (!info) return core::fail("no monitor: " + win32_text(info.error()));
  const platform::Rect& area = info->work;
  const shell::Position centred{area.left + (area.width() - frame.width()) / 2,
                                area.top + (area.height() - frame.height()) / 2};
  return app.set_window_position(main_label, centred);
}

// The taskbar button comes back: a tool window has none.
core::Status show_taskbar_button(platform::Hwnd hwnd) {
  auto ex_style = platform::get_window_long_ptr(hwnd, platform::gwl::exstyle);
  if (!ex_style) return core::fail(win32_text(ex_style.error()));
  const auto current = static_cast<std::uint32_t>(*ex_style);
  if ((current & platform::ws_ex::toolwindow) == 0) return {};
  const std::uint32_t next = current & ~platform::ws_ex::toolwindow;
  if (auto written = platform::set_window_long_ptr(hwnd, platform::gwl::exstyle,
                                                   static_cast<std::intptr_t>(next));
      !written) {
    return core::fail(win32_text(written.error()));
  }
  return {};
}

struct NativeActivation {
  bool visible = false;
  bool brought_to_top = false;
  bool foreground_requested = false;
  bool foreground_confirmed = false;
};

// Joins the foreground thread's input for the moment of the request, as the
// system lets a thread attached to the foreground one take it.
NativeActivation activate_natively(platform::Hwnd hwnd) {
  (void)platform::show_window(
      hwnd, platform::is_iconic(hwnd) ? platform::sw::restore : platform::sw::show);
  const platform::Hwnd foreground = platform::get_foreground_window();
  const platform::ThreadId foreground_thread =
      foreground == platform::null_hwnd
          ? 0
          : platform::get_window_thread_process_id(foreground, nullptr);
  const platform::ThreadId self = platform::get_current_thread_id();
  bool attached = false;
  if (foreground_thread != 0 && foreground_thread != self) {
    attached = platform::attach_thread_input(self, foreground_thread, true).has_value();
  }
  NativeActivation result;
  result.brought_to_top = platform::bring_window_to_top(hwnd).has_value();
  result.foreground_requested = platform::set_foreground_window(hwnd);
  if (attached) (void)platform::attach_thread_input(self, foreground_thread, false);
  result.visible = platform::is_window_visible(hwnd);
  result.foreground_confirmed = platform::get_foreground_window() == hwnd;
  return result;
}

}  // namespace

bool window_off_screen(const platform::Rect& window, std::span<const platform::Rect> monitors) {
  std::optional<platform::Rect> kept;
  for (const platform::Rect& monitor : monitors) {
    const platform::Rect part = platform::intersect_rects(monitor, window);
    if (part.empty()) continue;
    if (!kept) {
      kept = part;
      continue;
    }
    kept->left = std::min(kept->left, part.left);
    kept->top = std::min(kept->top, part.top);
    kept->right = std::max(kept->right, part.right);
    kept->bottom = std::max(kept->bottom, part.bottom);
  }
  return !kept || kept->width() < min_on_screen_extent_px ||
         kept->height() < min_on_screen_extent_px;
}

core::Result<bool> show_main(shell::App& app) {
  const std::optional<shell::WindowInfo> before = app.window(main_label);
  if (!before) return core::fail(std::string("main window not found"));
  install_window_wndproc(app, main_label, std::nullopt, std::nullopt);
  const bool was_visible = before->visible;
  const bool was_minimized = before->minimized;
  log(rl::SemanticLogKind::step,
      fmt::format("[show_main] entry visible={} minimized={}", was_visible, was_minimized));

  if (auto monitors = monitor_rects()) {
    const platform::Rect frame{before->position.x, before->position.y,
                               before->position.x + static_cast<std::int32_t>(before->size.width),
                               before->position.y + static_cast<std::int32_t>(before->size.height)};
    if (window_off_screen(frame, *monitors)) {
      log(rl::SemanticLogKind::degraded, "[show_main] off-screen position detected, recentering");
      if (auto centred = center_main_window(app, frame); !centred) {
        return core::fail("recenter main window: " + centred.error());
      }
    }
  }

  auto hwnd = window_handle(app, main_label);
  if (hwnd) {
    if (auto taskbar = show_taskbar_button(*hwnd); !taskbar) {
      return core::fail("restore main taskbar visibility: " + taskbar.error());
    }
  }
  if (auto shown = app.show_window(main_label); !shown) {
    log(rl::SemanticLogKind::terminal_failure, "[show_main] show() failed: " + shown.error());
    return core::fail("show main window: " + shown.error());
  }
  log(rl::SemanticLogKind::step, "[show_main] show() ok");
  if (auto restored = app.set_window_minimized(main_label, false); !restored) {
    log(rl::SemanticLogKind::degraded, "[show_main] unminimize() failed: " + restored.error());
    if (was_minimized) return core::fail("unminimize main window: " + restored.error());
  } else {
    log(rl::SemanticLogKind::step, "[show_main] unminimize() ok");
  }
  if (!hwnd) return core::fail("read main hwnd: " + hwnd.error());

  const NativeActivation native = activate_natively(*hwnd);
  log(rl::SemanticLogKind::step,
      fmt::format("[show_main] native visible={} brought_to_top={} foreground_requested={} "
                  "foreground_confirmed={}",
                  native.visible, native.brought_to_top, native.foreground_requested,
                  native.foreground_confirmed));
  if (!native.visible)
    return core::fail(std::string("main window remains hidden after native show"));
  if (!native.brought_to_top || !native.foreground_requested || !native.foreground_confirmed) {
    return core::fail(
        fmt::format("{} brought_to_top={} foreground_requested={} foreground_confirmed={}",
                    main_foreground_failed_prefix, native.brought_to_top,
                    native.foreground_requested, native.foreground_confirmed));
  }
  const std::optional<shell::WindowInfo> after = app.window(main_label);
  const bool visible_after = after && after->visible;
  log(rl::SemanticLogKind::step, fmt::format("[show_main] exit visible={}", visible_after));
  if (!visible_after) return core::fail(std::string("main window remains hidden after show"));
  if (auto* recovery = app.try_state<main_window_recovery::MainWindowRecoveryState>())
    recovery->mark_main_window_shown();
  return true;
}

}  // namespace velquist_lib::commands::window
