#pragma once

#include "src/shell/app.h"
#include "src/core/result.h"
#include "src/lib/setup_context.h"

namespace velquist_lib {

inline constexpr std::string_view installer_exit_switch = "--velquist-installer-exit";

// The setup sequence: called once by the shell on the main thread while the
// application is built. An error fails the build.
core::Status setup_application(shell::App& app, SetupContext context);

}  // namespace velquist_lib
