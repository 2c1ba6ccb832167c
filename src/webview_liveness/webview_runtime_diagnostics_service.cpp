#include "src/webview_liveness/webview_runtime_diagnostics_service.h"

#include "src/shell/app.h"
#include "src/webview_liveness/webview_process_failure_observer.h"

namespace velquist_lib::commands::webview_liveness {

shell::Service webview_runtime_diagnostics_service() {
  shell::Service service("webview-runtime-diagnostics");
  service.on_run_event([](shell::App& app, shell::RunEvent& event) {
    if (event.kind == shell::RunEventKind::webview_failed)
      on_webview_process_failed(app, event.failure);
    if (event.kind == shell::RunEventKind::webview_unwatched)
      on_webview_unwatched(
          app.webview_window(event.failure.webview_label).value_or(event.failure.webview_label),
          event.failure.detail);
  });
  return service;
}

}  // namespace velquist_lib::commands::webview_liveness
