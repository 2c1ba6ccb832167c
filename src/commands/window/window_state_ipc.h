#pragma once

#include "src/shell/command_rows.h"

// The flags that steer the translation panel (pinned, manage mode), a
// window's topmost state and the main window's reveal, over IPC; main
// thread.
//
// set_translation_pinned stores the flag, re-evaluates a pending blur-hide
// and persists "translationPinned" in settings.json (a failed write is
// logged only). set_window_topmost: "Window '{label}' not found"; the
// handle's text. show_main_window reveals the main window (intent: a reveal
// intent name, in_app_action when absent) and answers its lifecycle record.
namespace velquist_lib::commands::window::window_state {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::window_state
