#pragma once

#include <functional>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/shell/invoke.h"

// Clipboard commands run their work as one blocking task each. A task that
// ends with a fault is answered "Task failed: " with the task's description;
// the fault still reaches the pool's panic boundary.
namespace velquist_lib::commands::clipboard {

void answer_with_clipboard_task(const shell::Invoke& call, std::function<core::Result<core::Json>()> body);

}  // namespace velquist_lib::commands::clipboard
