#pragma once

#include <cstdint>
#include <optional>

#include "src/hooks/input_hook_runtime.h"

// The hook control commands: start and stop the hooks, pause gesture
// matching, bracket a shortcut recording and read the input epoch. Each is
// one call into the hook runtime or one atomic step on a value it holds.
namespace velquist_lib::commands::capsule_hooks {

void start_capsule_hooks(hooks::InputHookRuntime& runtime);
void stop_capsule_hooks(hooks::InputHookRuntime& runtime);
void pause_gesture_matching(hooks::InputHookRuntime& runtime);
void resume_gesture_matching(hooks::InputHookRuntime& runtime);
// The token is the next input sequence number; it replaces an active one.
std::uint64_t begin_shortcut_recording(hooks::InputHookRuntime& runtime);
void end_shortcut_recording(hooks::InputHookRuntime& runtime);
// None while continuity is closed or changed during the read.
std::optional<std::uint64_t> current_input_epoch(hooks::InputHookRuntime& runtime);

// Logs the config when step lines are on, then stores it; its trigger
// actions become the keyboard hook's shortcut table.
void set_capsule_hooks_config(hooks::InputHookRuntime& runtime, hooks::CapsuleHooksConfig config);

// Stores the config. Instant translation asked for while the keyboard hook,
// the mouse hook and the accessibility selection listener do not all run is
// refused: the config is stored again disabled and false is returned.
bool set_selection_instant_translation_config(hooks::InputHookRuntime& runtime,
                                              hooks::SelectionInstantTranslationConfig config);
// {"capability":"selection_capture","code":"capability_unavailable","reason":"platform_adapter_unavailable"}
core::Json selection_capture_unavailable_error();

}  // namespace velquist_lib::commands::capsule_hooks
