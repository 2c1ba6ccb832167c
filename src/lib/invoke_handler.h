#pragma once

#include "src/shell/builder.h"
#include "src/shell/invoke.h"

namespace velquist_lib {

// The shell's handler for application commands. True when the name is one of
// the program's commands: the command then owns the call and answers it,
// whatever happens inside. False leaves the call untouched, and the shell
// answers "Command {} not found". Checks no label, capability or argument.
// Main thread.
bool invoke_handler(shell::Invoke& call);

// Installs invoke_handler as the application's command handler.
void install_invoke_handler(shell::Builder& builder);

}  // namespace velquist_lib
