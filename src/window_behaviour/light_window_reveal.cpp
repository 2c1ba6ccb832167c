#include "src/window_behaviour/light_window_reveal.h"

#include <fmt/format.h>

#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/platform/display.h"
#include "src/platform/webview.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/guarded_window_dispatch.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::window {

namespace awr = application_window_runtime;
namespace rl = runtime_logging;

namespace {

core::Result<double> scale_factor(platform::Hwnd hwnd) {
  const std::uint32_t dpi = platform::get_dpi_for_window(hwnd);
  if (dpi == 0)
    return core::fail(
        windows_error_text(platform::Win32Error{platform::error_code::invalid_window_handle}));
  return double(dpi) / double(platform::default_dpi);
}

struct PreparedFrame {
  platform::Hwnd hwnd;
  PhysicalRect outer;
};

core::Result<PreparedFrame> prepare_light_window_frame(shell::App& app, std::string_view label,
                                                       const LogicalFrame& frame) {
  const platform::Hwnd hwnd = TRY(window_handle(app, label));
  const double scale = TRY(scale_factor(hwnd));
  const PhysicalRect outer =
      TRY(client_rect_to_outer_rect(hwnd, physical_client_rect(frame, scale)));
  return PreparedFrame{hwnd, outer};
}

constexpr std::string_view reveal_log_target = "velquist_lib::commands::window";

// A page step the browser refused after the reveal went on without it.
platform::WebviewLateFailure log_late_page_step(std::string_view label, std::string_view step) {
  return [label = std::string(label), step = std::string(step)](const std::string& failure) {
    if (!rl::semantic_kind_enabled(rl::SemanticLogKind::degraded)) return;
    rl::log_semantic_event_for_target(
        rl::SemanticLogKind::degraded, reveal_log_target,
        fmt::format("[light-window] '{}': {} failed after the reveal: {}", label, step, failure));
  };
}

// The page fills the host's client area; a page whose own window sits inside
// the host has that window sized first. On the reveal road the browser is
// not waited for (a page port that waits on it would hold the show for a
// round trip); what it refuses later is logged.
core::Status sync_light_window_webview(shell::App& app, std::string_view label, platform::Hwnd hwnd,
                                       bool wait_for_browser = true) {
  auto client = platform::get_client_rect(hwnd);
  if (!client)
    return core::fail("measure light-window WebView target: " + windows_error_text(client.error()));
  auto page = app.webview_port(label);
  if (!page)
    return core::fail(std::string("access light-window WebView: ") + window_not_found(label));
  const platform::Hwnd parent{page->native_window()};
  if (!parent) {
    return core::fail(
        "read light-window WebView parent: " +
        windows_error_text(platform::Win32Error{platform::error_code::invalid_window_handle}));
  }
  if (parent != hwnd) {
    if (auto sized =
            platform::set_window_pos(parent, platform::Hwnd{}, 0, 0, client->right, client->bottom,
                                     platform::swp::nozorder | platform::swp::noactivate);
        !sized) {
      return core::fail("size light-window WebView parent: " + windows_error_text(sized.error()));
    }
  }
  const platform::WebviewBounds bounds{0, 0, client->right, client->bottom};
  auto sized = wait_for_browser ? page->set_bounds(bounds)
                                : page->set_bounds_without_waiting(
                                      bounds, log_late_page_step(label, "sizing its WebView"));
  if (!sized) return core::fail("size light-window WebView controller: " + sized.error());
  return {};
}

WindowLifecycle claim_of(std::uint64_t expected_version) {
  return WindowLifecycle{false, 0, next_lifecycle_version(expected_version), false, false};
}

}  // namespace

core::Status apply_light_window_frame(shell::App& app, std::string_view label,
                                      const LogicalFrame& frame) {
  const PreparedFrame prepared = TRY(prepare_light_window_frame(app, label, frame));
  const PhysicalRect& r = prepared.outer;
  if (auto moved =
          platform::set_window_pos(prepared.hwnd, platform::Hwnd{}, r.x, r.y, r.width, r.height,
                                   platform::swp::nozorder | platform::swp::noactivate);
      !moved) {
    return core::fail(windows_error_text(moved.error()));
  }
  return sync_light_window_webview(app, label, prepared.hwnd);
}

core::Status place_and_reveal_light_window(shell::App& app, std::string_view label,
                                           const LogicalFrame& frame) {
  const PreparedFrame prepared = TRY(prepare_light_window_frame(app, label, frame));
  const PhysicalRect& r = prepared.outer;
  if (auto moved = platform::set_window_pos(prepared.hwnd, platform::hwnd_topmost, r.x, r.y,
                                            r.width, r.height, platform::swp::noactivate);
      !moved) {
    return core::fail(windows_error_text(moved.error()));
  }
  TRY(sync_light_window_webview(app, label, prepared.hwnd, false));
  // A page made hidden draws nothing (and runs no frames) until told it shows.
  if (auto page = app.webview_port(label)) {
    if (auto shown = page->set_visible_without_waiting(
            true, log_late_page_step(label, "showing its WebView"));
        !shown)
      return core::fail("show light-window WebView: " + shown.error());
  }
  constexpr std::uint32_t reveal_flags = platform::swp::showwindow | platform::swp::noactivate |
                                         platform::swp::nomove | platform::swp::nosize;
  if (auto shown =
          platform::set_window_pos(prepared.hwnd, platform::hwnd_topmost, 0, 0, 0, 0, reveal_flags);
      !shown) {
    return core::fail("show sized light window: " + windows_error_text(shown.error()));
  }
  return {};
}

core::Result<std::optional<WindowLifecycleRecord>> reveal_light_window_if_current(
    shell::App& app, WindowLifecycleStateMap& lifecycles, const core::Clock& dispatch_clock,
    std::string label, LogicalFrame frame, ExpectedLifecycle expected) {
  using Answer = core::Result<std::optional<WindowLifecycleRecord>>;
  std::function<Answer(shell::App&)> body = [&lifecycles, label, frame,
                                             expected](shell::App& on) -> Answer {
    const WindowLifecycle claim = claim_of(expected.version);
    WindowLifecycle earlier;
    {
      auto entries = lifecycles.entries.lock();
      WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, label);
      if (entry.requested.lifecycle_version != expected.version ||
          entry.requested.hiding != expected.hiding) {
        return std::optional<WindowLifecycleRecord>{};
      }
      earlier = entry.requested;
      entry.requested = claim;
    }
    awr::observe_window_visibility(on, label, true);
    if (auto revealed = place_and_reveal_light_window(on, label, frame); !revealed) {
      {
        auto entries = lifecycles.entries.lock();
        WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, label);
        if (entry.requested == claim) {
          earlier.lifecycle_version = next_lifecycle_version(claim.lifecycle_version);
          entry.requested = earlier;
        }
      }
      // The runtime was told the window shows; tell it what the failure left.
      if (auto hwnd = window_handle(on, label); hwnd && !platform::is_window_visible(*hwnd)) {
        awr::observe_window_visibility(on, label, false);
      }
      return core::fail(revealed.error());
    }
    auto entries = lifecycles.entries.lock();
    WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, label);
    if (entry.requested != claim) return std::optional<WindowLifecycleRecord>{};
    entry.published = claim;
    return std::optional<WindowLifecycleRecord>{WindowLifecycleRecord{label, claim}};
  };
  return TRY(dispatch_guarded_window_operation<Answer>(
      app, GuardedOperation{"commit guarded window show", true}, std::move(body), dispatch_clock));
}

core::Result<bool> set_light_window_geometry_if_current(shell::App& app,
                                                        const core::Clock& dispatch_clock,
                                                        std::string label, LogicalFrame frame,
                                                        ExpectedLifecycle expected) {
  std::function<core::Result<bool>(shell::App&)> body =
      [label, frame, expected](shell::App& on) -> core::Result<bool> {
    if (!is_window_lifecycle_current(on, label, expected.version, expected.hiding)) return false;
    TRY(apply_light_window_frame(on, label, frame));
    return is_window_lifecycle_current(on, label, expected.version, expected.hiding);
  };
  return TRY(dispatch_guarded_window_operation<core::Result<bool>>(
      app, GuardedOperation{"mutate guarded window", false}, std::move(body), dispatch_clock));
}

}  // namespace velquist_lib::commands::window
