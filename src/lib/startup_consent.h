#pragma once

#include <optional>
#include <string>

#include "src/client_kv_store/store_files.h"
#include "src/lib/setup_context.h"
#include "src/observability/observability_state.h"

namespace shell {
class App;
}  // namespace shell

// Before any window: the user's analytics consent, the observability client
// and the log level every later line runs at. Nothing here fails the start.
namespace velquist_lib {

// The stored "analytics.enabled" of settings.json: only a stored true
// (plain or enveloped) is consent. An absent value means none and nothing
// is written for it; a store that cannot be read or parsed withholds consent
// for this run. Failures are logged. Blocks on file I/O.
bool resolve_startup_consent(const client_kv_store::ConfigDirResolver& config_dir);

// The crash-report endpoint of local.json's "local.app.crashReportEndpoint"
// when it is a valid endpoint; none otherwise (an invalid one is logged).
std::optional<std::string> resolve_local_crash_report_endpoint(
    const client_kv_store::ConfigDirResolver& config_dir);

// Applies the consent (with local.json's crash-report endpoint, when it
// names one) to the process's NativeObservabilityState, sets the
// process-wide maximum log level from the runtime log snapshot and logs the
// "[logs] startup" line. Main thread, during the setup.
void resolve_startup_consent_and_logs(shell::App& app, const SetupContext& context);

}  // namespace velquist_lib
