#include "src/lib/setup_application.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/application_window_runtime/application_window_builder.h"
#include "src/autostart/autostart_maintenance.h"
#include "src/platform/environment.h"
#include "src/commands/window/application_window_proc.h"
#include "src/commands/window/window_chrome.h"
#include "src/lib/startup_consent.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/startup_diagnostics/lifecycle_span.h"
#include "src/startup_diagnostics/startup_trace.h"

namespace velquist_lib {

namespace sd = startup_diagnostics;
namespace rl = runtime_logging;

namespace {

// [pending-neighbour: start-up webview creation] Until the setup sequence
// creates the start-up webviews with their watchdogs and visibility decision,
// the main window opens here, visible, with the least that lets it show.
core::Status open_main_window(shell::App& app) {
  application_window_runtime::ApplicationWindowSettings main;
  main.url = "/";
  main.title = "Vel Quist";
  main.inner_size = {1024, 800};
  main.min_inner_size = shell::Size{1024, 600};
  if (auto built = application_window_runtime::build_application_window(app, "main", main); !built) {
    return core::fail("create main window: " + built.error());
  }
  // Closing the main window hides it through the shell; the program lives on.
  commands::window::install_window_wndproc(app, "main", commands::window::WindowMinimumSize{1024, 600}, false);
  commands::window::apply_catalogue_window_look(app, "main");
  return {};
}

}  // namespace

// [pending-neighbour: setup sequence] Only the entry step, the installer
// exit request and the main window are here yet; the managed-image clean-up,
// run-mode bootstrap, consent, visibility, autostart, the start-up webview
// watchdogs and the later steps join with their subsystems.
core::Status setup_application(shell::App& app, SetupContext context) {
  (void)sd::record_startup_trace_phase(sd::StartupPhase::logger_ready);
  (void)sd::record_startup_trace_phase(sd::StartupPhase::setup_entered);
  sd::StartupLifecycleSpan span("setup:initialize");
  if (context.startup_trace_error) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[startup-diagnostics] initialization failed: {}",
                    *context.startup_trace_error);
  }

  const bool installer_exit =
      std::any_of(context.args.begin(), context.args.end(),
                  [](const std::string& arg) { return arg == installer_exit_switch; });
  if (installer_exit) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                    "[installer] exit request started without an existing app instance");
    app.exit(0);
    return {};
  }
  resolve_startup_consent_and_logs(app, context);
  if (context.production && !context.upgrade_acceptance_active) {
    if (auto program = platform::current_executable_path()) {
      autostart::run_autostart_maintenance(program->string());
    } else {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[autostart] startup command repair failed: resolve current executable path: {}",
                      program.error().text());
    }
  }
  if (auto opened = open_main_window(app); !opened) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure,
                    "[setup] create startup webview windows failed: {}", opened.error());
    return opened;
  }
  span.stage("setup-returning");
  return {};
}

}  // namespace velquist_lib
