#pragma once

#include "src/shell/invoke.h"

// The mouse shortcut and capture commands over IPC.
namespace velquist_lib::command_wrappers {

// The input sequence value before this call raised it.
void start_mouse_capture(shell::Invoke call);
void stop_mouse_capture(shell::Invoke call);
void start_mouse_shortcut_listener(shell::Invoke call);
void stop_mouse_shortcut_listener(shell::Invoke call);
// {shortcuts}: only from the main window.
void set_mouse_shortcuts(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
