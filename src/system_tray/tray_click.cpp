#include "src/system_tray/tray_click.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "src/application_actions/application_action_delivery.h"
#include "src/application_actions/application_action_router.h"
#include "src/application_actions/application_actions.h"
#include "src/platform/display.h"
#include "src/platform/hresult_error_text.h"
#include "src/platform/toast_notifications.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/startup_diagnostics/lifecycle_span.h"

namespace velquist_lib::commands::system_tray {

namespace {

namespace aa = velquist_lib::application_actions;
namespace rl = velquist_lib::runtime_logging;
using rl::SemanticLogKind;

// A desktop notification is a toast under the program's application id; one
// the user switched off is not shown and is no failure.
core::Status show_desktop_notification(std::string_view app_id, const std::string& title,
                                       const std::string& body) {
  auto setting = platform::read_toast_setting(app_id);
  if (!setting) {
    const std::string step = setting.error().step == platform::ToastSettingStep::create_notifier
                                 ? "create toast notifier: "
                                 : "read toast notification setting: ";
    return core::fail("toast notifier unavailable: " + step +
                      platform::hresult_error_text(setting.error().code));
  }
  if (*setting != platform::ToastSetting::enabled) return {};
  if (auto shown = platform::show_toast(app_id, platform::ToastText{title, body}); !shown) {
    return core::fail("windows notification send failed: " +
                      platform::hresult_error_text(shown.error()));
  }
  return {};
}

// The runtime joins its tasks before the app goes and asks them to stop
// first, so the open holds no link to the app: a wait under the link would
// hold the program's end until the wait ran out.
void start_direct_open(shell::App& app) {
  app.runtime().spawn_blocking(
      [&app] { (void)open_main_window_from_tray(app, app.runtime().stop_token()); });
}

}  // namespace

std::int32_t tray_coordinate(double value) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  if (truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(truncated);
}

core::Result<TrayPopupGeometry> observe_popup_geometry(std::int32_t x, std::int32_t y) {
  const auto unavailable = [] {
    return core::fail(
        std::string("desktop context is unavailable: DesktopContextObservationFailed; "
                    "cause=monitor-info-unavailable"));
  };
  const platform::Hmonitor monitor =
      platform::monitor_from_point(platform::Point{x, y}, platform::monitor_default::tonearest);
  if (!monitor) return unavailable();
  auto info = platform::get_monitor_info(monitor);
  if (!info) return unavailable();
  const std::uint32_t dpi = platform::get_dpi_for_monitor(monitor).value_or(platform::default_dpi);
  TrayPopupGeometry geometry;
  geometry.x = x;
  geometry.y = y;
  geometry.monitor_x = info->work.left;
  geometry.monitor_y = info->work.top;
  geometry.monitor_width = info->work.right - info->work.left;
  geometry.monitor_height = info->work.bottom - info->work.top;
  geometry.dpi_scale = static_cast<double>(dpi) / platform::default_dpi;
  return geometry;
}

core::Status emit_tray_activation(shell::App& app, const TrayActivation& activation) {
  if (auto emitted = app.emit(tray_activated_event, tray_activated_payload(activation)); !emitted) {
    log_tray_line(SemanticLogKind::terminal_failure,
                  "[tray] emit tray-icon-activated failed: " + emitted.error());
    return core::fail(emitted.error());
  }
  log_tray_line(SemanticLogKind::step, "[tray] emitted tray-icon-activated");
  return {};
}

void handle_tray_click(shell::App& app, const notify_icon::NotifyIconEvent& event) {
  using notify_icon::NotifyIconButton;
  if (event.kind != notify_icon::NotifyIconEventKind::click) return;
  if (event.button == NotifyIconButton::middle) return;
  if (event.button_state != notify_icon::NotifyIconButtonState::up) return;
  TrayActivation activation;
  activation.intent = event.button == NotifyIconButton::left ? TrayActivationIntent::open_main
                                                             : TrayActivationIntent::open_popup;
  startup_diagnostics::StartupLifecycleSpan click_span("tray:click");
  log_tray_line(
      SemanticLogKind::lifecycle,
      fmt::format("[tray.native] event=click pid={} intent={}", platform::get_current_process_id(),
                  intent_log_text(activation.intent)));
  if (activation.intent == TrayActivationIntent::open_popup) {
    log_tray_line(SemanticLogKind::step,
                  fmt::format("[tray] right-click at ({}, {})", event.x, event.y));
    auto geometry = observe_popup_geometry(tray_coordinate(event.x), tray_coordinate(event.y));
    if (geometry) {
      activation.popup = *geometry;
    } else {
      log_tray_line(SemanticLogKind::terminal_failure,
                    "[tray] cursor observation failed: " + geometry.error());
    }
  }
  click_span.stage("geometry-observed");
  {
    startup_diagnostics::StartupLifecycleSpan dispatch_span("tray:dispatch");
    auto* delivery = app.try_state<TrayActivationDelivery>();
    auto outcome =
        delivery
            ? route_tray_activation(*delivery, activation)
            : core::Result<TrayDispatchOutcome>(core::fail(std::string(delivery_poisoned_text)));
    if (!outcome) {
      log_tray_line(SemanticLogKind::terminal_failure,
                    "[tray] activation routing failed: " + outcome.error());
    } else if (*outcome == TrayDispatchOutcome::emit) {
      dispatch_span.stage("emit-to-renderer");
      if (!emit_tray_activation(app, activation)) {
        if (auto recovered = forget_listener_after_failed_emit(*delivery, activation); !recovered) {
          log_tray_line(SemanticLogKind::terminal_failure,
                        "[tray] activation recovery failed: " + recovered.error());
        } else if (activation.intent == TrayActivationIntent::open_main) {
          start_direct_open(app);
        }
      }
    } else if (*outcome == TrayDispatchOutcome::queued) {
      dispatch_span.stage("queued-until-listener-ready");
      log_tray_line(SemanticLogKind::step,
                    "[tray] queued popup activation until capsule listener is ready");
    } else {
      dispatch_span.stage("open-main-without-renderer");
      start_direct_open(app);
    }
  }
  click_span.stage("dispatched");
}

core::Status open_main_window_from_tray(shell::App& app, std::stop_token stop) {
  startup_diagnostics::StartupLifecycleSpan span("tray:open-main");
  auto& router = app.state<aa::ApplicationActionRouter>();
  auto host = app.state<aa::ApplicationActionHostState>().host;
  core::Status opened =
      application_actions::open_main_at_destination(router, *host, aa::MainDestination::main, stop);
  // The program is ending: the open is abandoned, not failed, and tells nobody.
  if (!opened && stop.stop_requested()) return opened;
  span.stage(opened ? "completed" : "failed");
  if (opened) return opened;
  log_tray_line(SemanticLogKind::terminal_failure,
                "[tray] direct main-window open failed: " + opened.error());
  std::string body = opened.error();
  if (auto localized = router.read_direct_open_failure_notification_body(); !localized) {
    log_tray_line(SemanticLogKind::terminal_failure,
                  "[tray] failed to read localized direct-open notification: " + localized.error());
  } else if (*localized) {
    body = **localized;
  }
  if (auto shown = show_desktop_notification(app.info().identifier, "Velquist", body); !shown) {
    log_tray_line(SemanticLogKind::terminal_failure,
                  "[tray] main-window recovery notification failed: " + shown.error());
  }
  return opened;
}

}  // namespace velquist_lib::commands::system_tray
