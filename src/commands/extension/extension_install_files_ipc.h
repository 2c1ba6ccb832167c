#pragma once

#include "src/shell/command_rows.h"
#include "src/shell/window_event.h"

namespace shell {
class App;
}  // namespace shell

// The extension files a launch asked to install, handed to the renderer once
// (extension_take_pending_install_files); main thread.
namespace velquist_lib::commands::extension::extension_install_files {

shell::CommandFamily command_family();

// Package files dropped on the main window go to its page as
// "extension:dropped-install-files" {files}; other drops are not its own.
// Main thread.
void handle_package_drop_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace velquist_lib::commands::extension::extension_install_files
