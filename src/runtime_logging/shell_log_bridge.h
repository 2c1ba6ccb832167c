#pragma once

// Routes the shell's log records (its own and the renderer's log command,
// whose targets begin with "webview") into the process-wide logger, so they
// pass the same filter, queue and file as every other record.
namespace velquist_lib::runtime_logging {

void install_shell_log_bridge();

}  // namespace velquist_lib::runtime_logging
