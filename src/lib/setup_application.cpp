#include "src/lib/setup_application.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/runtime_logging/semantic_log.h"
#include "src/startup_diagnostics/lifecycle_span.h"
#include "src/startup_diagnostics/startup_trace.h"

namespace velquist_lib {

namespace sd = startup_diagnostics;
namespace rl = runtime_logging;

// [pending-neighbour: setup sequence] Only the entry step and the installer
// exit request are here yet; the managed-image clean-up, run-mode bootstrap,
// consent, visibility, autostart, start-up webviews and the later steps join
// with their subsystems.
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
  span.stage("setup-returning");
  return {};
}

}  // namespace velquist_lib
