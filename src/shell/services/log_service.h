#pragma once

#include "src/shell/log.h"
#include "src/shell/service.h"

namespace shell::services {

// "log": the page's log command {level, message, location?, file?, line?,
// keyValues?}. level is 1 (trace) to 5 (error) or the level's text. Records
// go to sink, or to the process's log sink (shell::log) when it is empty; the
// service installs no logger of its own.
Service log_service(LogSink sink = {});

}  // namespace shell::services
