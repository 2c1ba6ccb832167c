#pragma once

#include "src/shell/invoke.h"

// The extension HTTP fallback over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

// On the task runtime; they answer from the HTTP transfer thread once the
// network has.
void extension_http_fallback_request(shell::Invoke call);
void extension_http_fallback_cancel_request(shell::Invoke call);
void extension_http_fallback_read_body(shell::Invoke call);
void extension_http_fallback_cancel_body(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
