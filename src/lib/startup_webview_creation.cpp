#include "src/lib/startup_webview_creation.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "src/application_window_runtime/application_window_builder.h"
#include "src/application_window_runtime/startup_message_pump_waker.h"
#include "src/application_window_runtime/startup_webview_lines.h"
#include "src/application_window_runtime/startup_webview_slow_milestones.h"
#include "src/application_window_runtime/startup_webview_slow_probe.h"
#include "src/owner_window_state/owner_window_state.h"
#include "src/platform/display.h"
#include "src/platform/environment.h"
#include "src/platform/process_memory.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/startup_diagnostics/lifecycle_span.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/window_chrome.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib {

namespace awr = application_window_runtime;
namespace rl = runtime_logging;
namespace sv = startup_visibility;

namespace {

// A hidden start has no taskbar button either; revealing the window gives it back.
core::Status remove_from_taskbar(shell::App& app, std::string_view label) {
  auto hwnd = TRY(commands::window::window_handle(app, label));
  auto style = platform::get_window_long_ptr(hwnd, platform::gwl::exstyle);
  if (!style)
    return core::fail(platform::hresult_hex(platform::hresult_from_win32(style.error().code)));
  const auto next = (static_cast<std::uint32_t>(*style) | platform::ws_ex::toolwindow) &
                    ~platform::ws_ex::appwindow;
  if (next == static_cast<std::uint32_t>(*style)) return {};
  if (auto written = platform::set_window_long_ptr(hwnd, platform::gwl::exstyle,
                                                   static_cast<std::intptr_t>(next));
      !written) {
    return core::fail(platform::hresult_hex(platform::hresult_from_win32(written.error().code)));
  }
  return {};
}

// A first start (nothing remembered yet) opens in the middle of the primary
// monitor's work area, as a person expects a new program's window; its whole
// frame is centred, border and caption included.
core::Status centre_on_primary_monitor(shell::App& app, std::string_view label) {
  auto hwnd = TRY(commands::window::window_handle(app, label));
  auto frame = platform::get_window_rect(hwnd);
  auto monitor = platform::get_monitor_info(
      platform::monitor_from_point(platform::Point{0, 0}, platform::monitor_default::toprimary));
  if (!frame || !monitor) return {};
  const platform::Rect& work = monitor->work;
  return app.set_window_position(
      label,
      shell::Position{work.left + std::max(0, (work.right - work.left - frame->width()) / 2),
                      work.top + std::max(0, (work.bottom - work.top - frame->height()) / 2)});
}

core::Status build_main_window(shell::App& app, const sv::StartupVisibilityDecision& decision) {
  awr::ApplicationWindowSettings main;
  main.url = "/";
  main.title = "Vel Quist";
  main.inner_size = {1024, 800};
  main.min_inner_size = shell::Size{1024, 600};
  // The page draws its own title bar: a native caption would stand above it.
  // Its edges stay a sizing border, so a person resizes it by dragging them.
  main.decorations = false;
  main.resizable = true;
  if (auto built = awr::build_application_window(app, owner_window_state::main_window_label, main);
      !built) {
    return core::fail("create main window: " + built.error());
  }
  commands::window::install_window_wndproc(app, owner_window_state::main_window_label, std::nullopt,
                                           std::nullopt);
  // A window left where its runtime put it still works: only logged.
  if (auto centred = centre_on_primary_monitor(app, owner_window_state::main_window_label);
      !centred) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[setup] centre main window failed: {}",
                    centred.error());
  }
  if (!decision.visible) {
    if (auto hidden = app.hide_window(owner_window_state::main_window_label); !hidden) {
      return core::fail("hide main window during startup build: " + hidden.error());
    }
    if (auto removed = remove_from_taskbar(app, owner_window_state::main_window_label); !removed) {
      return core::fail("hide main window taskbar during startup build: " + removed.error());
    }
  }
  commands::window::apply_windows_compat_chrome(app, owner_window_state::main_window_label);
  if (!app.window(owner_window_state::main_window_label))
    return core::fail(std::string("WebView window 'main' was not created"));
  return {};
}

core::Result<WebviewProcessScan> scan_browser_processes(shell::App&) {
  return commands::webview_liveness::scan_webview2_processes();
}

void log_creation_failure(shell::App& app, const StartupWebviewCreationPorts& ports,
                          const std::string& error) {
  const std::uint32_t pid = platform::current_process_id();
  if (auto scan = ports.scan_webview_processes(app)) {
    rl::log_semantic_event_for_target(
        rl::SemanticLogKind::terminal_failure, awr::webview_runtime_log_target,
        fmt::format("[webview-lifecycle] event=startup_webview_failure state=captured appPid={} "
                    "appStartedAtSecs={} "
                    "processCount={} truncated={} processes={}",
                    pid, scan->app_started_at_secs, scan->processes.size(), scan->truncated,
                    commands::webview_liveness::serialize_webview_process_snapshot(scan->processes)
                        .value_or("[]")));
  } else {
    rl::log_semantic_event_for_target(
        rl::SemanticLogKind::terminal_failure, awr::webview_runtime_log_target,
        fmt::format("[webview-lifecycle] event=startup_webview_failure state=snapshot_failed "
                    "appPid={} error={}",
                    pid, scan.error()));
  }
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure,
                  "[setup] create startup webview windows failed: {}", error);
}

}  // namespace

StartupWebviewCreationPorts program_startup_webview_ports() {
  return StartupWebviewCreationPorts{.build_main = build_main_window,
                                     .scan_webview_processes = scan_browser_processes};
}

core::Status create_startup_webviews(shell::App& app, const sv::StartupVisibilityDecision& decision,
                                     const StartupWebviewCreationPorts& ports) {
  const std::string operation(startup_webview_operation);
  const std::uint32_t pid = platform::current_process_id();
  startup_diagnostics::StartupLifecycleSpan span(operation);

  const auto started = std::chrono::steady_clock::now();
  auto probe = awr::StartupWebviewSlowProbe::start(
      operation, [operation, started](awr::StartupWebviewSlowProbeShared& shared) {
        awr::run_startup_webview_slow_probe(operation, started, awr::shared_signal_waits(shared));
      });
  if (!probe) {
    awr::log_startup_webview_line(
        rl::SemanticLogKind::degraded,
        fmt::format("[webview-lifecycle] event=startup_webview_slow_probe state=spawn_failed "
                    "operation={} appPid={} error={}",
                    operation, pid, probe.error()));
  }

  const platform::ThreadId main_thread = platform::get_current_thread_id();
  auto waker = awr::StartupMessagePumpWaker::start(operation, main_thread);
  if (waker) {
    awr::log_startup_webview_line(
        rl::SemanticLogKind::lifecycle,
        fmt::format("[webview-lifecycle] event=startup_webview_message_pump_waker state=started "
                    "operation={} "
                    "appPid={} threadId={} intervalMs={}",
                    operation, pid, main_thread, awr::message_pump_waker_interval.count()));
  } else {
    awr::log_startup_webview_line(
        rl::SemanticLogKind::degraded,
        fmt::format("[webview-lifecycle] event=startup_webview_message_pump_waker "
                    "state=spawn_failed operation={} "
                    "appPid={} threadId={} error={}",
                    operation, pid, main_thread, waker.error()));
  }

  const core::Status created = ports.build_main(app, decision);

  if (waker) (void)(*waker)->stop();
  const auto completed = std::chrono::steady_clock::now();
  if (probe) (*probe)->stop(completed);
  if (auto terminal = awr::startup_webview_slow_terminal_line(
          operation, pid, created.has_value(),
          std::chrono::duration_cast<std::chrono::milliseconds>(completed - started))) {
    awr::log_startup_webview_line(rl::SemanticLogKind::lifecycle, *terminal);
  }

  if (created) {
    span.stage("created");
    return {};
  }
  log_creation_failure(app, ports, created.error());
  return created;
}

}  // namespace velquist_lib
