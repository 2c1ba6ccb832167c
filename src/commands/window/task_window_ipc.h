#pragma once

#include "src/shell/invoke.h"

// The renderer's requests to show a task window or the translation panel,
// and to bring a window to the foreground.
namespace velquist_lib::command_wrappers {

// {"label", "topmost"?, "expectedShortcutDiagnosticId"?, "openIntent"?, "revealIntent"?,
//  "requiresKeyboardFocus"?, "translationFixedTriggerX"?, "translationFixedTriggerY"?,
//  "preservePositionWhenVisible"?}: the lifecycle snapshot, null when stale. Main thread.
void show_task_window(shell::Invoke call);
// {"x", "y", "targetX"?, "targetY"?, "panelWidth"?, "panelHeight"?, "offsetX"?, "offsetY"?,
//  "expectedShortcutDiagnosticId"?, "openIntent"?, "revealIntent"?, "requiresKeyboardFocus"?,
//  "preservePositionWhenVisible"?}: the lifecycle snapshot, null when stale. Task pool.
void show_translation_near_cursor(shell::Invoke call);
// {"label", "capsuleFocusTransition"?}: null once activated. Main thread.
void activate_window(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
