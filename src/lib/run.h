#pragma once

#include "src/application_context/application_context.h"

namespace velquist_lib {

// Decides the process's role from its command line and, for a normal start,
// prepares storage and diagnostics, builds the application from the context
// and runs its event loop. Every path ends the process: a special mode's exit
// code (0, or 2 after its error line), 101 for a start that cannot go on, or
// the event loop's exit code. Main thread.
[[noreturn]] void run(application_context::ApplicationContext context);

}  // namespace velquist_lib
