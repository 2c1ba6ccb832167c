#pragma once

#include "src/shell/command_rows.h"

// The renderer's requests to show a task window or the translation panel,
// and to bring a window to the foreground.
//
// show_task_window {"label", "topmost"?, "expectedShortcutDiagnosticId"?,
// "openIntent"?, "revealIntent"?, "requiresKeyboardFocus"?,
// "translationFixedTriggerX"?, "translationFixedTriggerY"?,
// "preservePositionWhenVisible"?}: the lifecycle snapshot, null when stale.
// Main thread.
// show_translation_near_cursor {"x", "y", "targetX"?, "targetY"?,
// "panelWidth"?, "panelHeight"?, "offsetX"?, "offsetY"?,
// "expectedShortcutDiagnosticId"?, "openIntent"?, "revealIntent"?,
// "requiresKeyboardFocus"?, "preservePositionWhenVisible"?}: the same answer.
// A runtime task.
// activate_window {"label", "capsuleFocusTransition"?}: null once activated.
// Main thread.
namespace velquist_lib::commands::window::task_window {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::task_window
