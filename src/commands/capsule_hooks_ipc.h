#pragma once

#include "src/shell/invoke.h"

// The hook control commands over IPC. None takes arguments or checks the
// caller; each answers null unless it says otherwise.
namespace velquist_lib::command_wrappers {

void start_capsule_hooks(shell::Invoke call);
void stop_capsule_hooks(shell::Invoke call);
// Null: this platform keeps no failure record.
void get_capsule_hooks_failure(shell::Invoke call);
void pause_gesture_matching(shell::Invoke call);
void resume_gesture_matching(shell::Invoke call);
// The recording token, an unsigned integer.
void begin_shortcut_recording(shell::Invoke call);
void end_shortcut_recording(shell::Invoke call);
// The epoch, or null while input continuity is closed.
void current_input_epoch(shell::Invoke call);
// {config}: the capsule settings; a config that does not decode is the argument error.
void set_capsule_hooks_config(shell::Invoke call);
// {config}: instant translation; refused with the selection-capture
// capability error while the selection hooks do not all run.
void set_selection_instant_translation_config(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
