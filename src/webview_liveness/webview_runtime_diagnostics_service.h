#pragma once

#include "src/shell/service.h"

// The "webview-runtime-diagnostics" service: every webview process failure
// the shell reports is classified and written as its "[webview-process]"
// line. It keeps no state of its own and has no renderer commands.
namespace velquist_lib::commands::webview_liveness {

shell::Service webview_runtime_diagnostics_service();

}  // namespace velquist_lib::commands::webview_liveness
