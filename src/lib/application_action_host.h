#pragma once

#include "src/shell/builder.h"

namespace shell {
class App;
}  // namespace shell

// The program's side of an action delivery: the main window, its start-up
// reveal, the recovery restart. Registered with the router's states.
namespace velquist_lib {

// Before build: the router, which the setup sequence may already use.
void manage_application_action_router(shell::Builder& builder);
// After build: binds the router's emitter to the main renderer and registers
// the host.
void manage_application_action_host(shell::App& app);

}  // namespace velquist_lib
