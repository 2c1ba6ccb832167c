#pragma once

#include "src/core/result.h"
#include "src/lib/setup_context.h"

namespace shell {
class App;
}  // namespace shell

namespace velquist_lib {

inline constexpr std::string_view installer_exit_switch = "--velquist-installer-exit";

// The setup sequence: called once by the shell on the main thread while the
// application is built. An error fails the build.
core::Status setup_application(shell::App& app, SetupContext context);

// Step 5's hand-over: a restart intent (its visibility present) that named a
// destination puts that destination's action in flight in the router,
// which hands it to the main renderer once it is ready. Fails with the
// router's text.
core::Status deliver_restart_intent_destination(shell::App& app, const SetupContext& context);

}  // namespace velquist_lib
