#pragma once

#include "src/startup_visibility/startup_visibility_commit.h"

namespace shell {
class App;
}  // namespace shell

// The program's start-up visibility commit services: the main window shown
// or hidden off the taskbar, the notice receipt in the local store, the toast.
namespace velquist_lib::commands::startup_visibility_commit {

CommitServices app_commit_services(shell::App& app);

}  // namespace velquist_lib::commands::startup_visibility_commit
