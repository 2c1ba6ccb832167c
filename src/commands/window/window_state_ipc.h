#pragma once

#include "src/shell/invoke.h"

// The flags that steer the translation panel (pinned, manage mode), a
// window's topmost state and the main window's reveal, over IPC.
namespace velquist_lib::command_wrappers {

void get_translation_pinned(shell::Invoke call);
// Stores the flag, re-evaluates a pending blur-hide and persists
// "translationPinned" in settings.json (a failed write is logged only).
void set_translation_pinned(shell::Invoke call);
void set_translation_manage_mode_active(shell::Invoke call);
// "Window '{label}' not found"; the handle's text.
void set_window_topmost(shell::Invoke call);
// Reveals the main window (intent: a reveal intent name, in_app_action when
// absent) and answers its lifecycle record.
void show_main_window(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
