#pragma once

#include "src/shell/invoke.h"

// The tray's command wrappers for the command table.
namespace velquist_lib::command_wrappers {

void tray_activation_listener_ready(shell::Invoke call);
void tray_activation_listener_not_ready(shell::Invoke call);
void open_main_from_tray_icon(shell::Invoke call);
void notify_tray_popup_open_failure(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
