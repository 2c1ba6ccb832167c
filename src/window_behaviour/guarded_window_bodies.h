#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "src/core/result.h"
#include "src/window_behaviour/window_lifecycle.h"

namespace shell {
class App;
}  // namespace shell

// The guarded hides and shows of application windows: the bodies run on the
// main thread and keep the lifecycle map consistent with requests made
// meanwhile (a version moved on means the change is skipped or rolled back).
namespace velquist_lib::commands::window {

// Hides the window when its requested lifecycle still is (version, hidden):
// true when hidden, false when the lifecycle moved on. Any thread; the
// "hide guarded window" dispatch.
core::Result<bool> hide_guarded_window(shell::App& app, std::string label,
                                       std::uint64_t expected_version, bool expected_hidden);

// Activates the window when its requested lifecycle is (version, hidden)
// before and still after the activation: true then, false when stale (a stale
// request never looks the window up). Any thread; "mutate guarded window".
core::Result<bool> activate_guarded_window(shell::App& app, std::string label,
                                           std::uint64_t expected_version, bool expected_hidden);

// Hides the window whatever its lifecycle, advancing it; answers the record.
// Any thread; the "hide window" dispatch.
core::Result<WindowLifecycleRecord> hide_window_on_window_thread(shell::App& app,
                                                                 std::string label);

struct GuardedWindowOutcome {
  enum class Kind { applied, skipped, failed } kind = Kind::skipped;
  WindowLifecycleRecord record;  // applied
  std::string error;             // failed
};

// Main thread (inside "hide window for capture"): hides a visible window for
// a screen capture and answers the lifecycle it installed.
GuardedWindowOutcome run_capture_hide_on_main_thread(shell::App& app, std::string_view label);
// Main thread (inside "commit guarded window show"): shows it again only when
// nobody changed its lifecycle since the hide; rolls back a failed show.
GuardedWindowOutcome commit_capture_restore_show(shell::App& app, std::string_view label,
                                                 std::uint64_t expected_version,
                                                 bool expected_hidden);

bool is_window_lifecycle_current(shell::App& app, std::string_view label, std::uint64_t version,
                                 bool hiding);

// Shows without activation, puts the window on top of the others and, unless
// keep_topmost (or the exempt label was topmost), takes topmost away again.
core::Status show_window_checked(shell::App& app, std::string_view label, bool keep_topmost,
                                 std::string_view exempt_label);

struct GuardedShowRollback {
  WindowLifecycle restore;   // open grace, hiding and open intent to put back
  WindowLifecycle expected;  // the requested state that must still hold
};

void roll_back_guarded_show(shell::App& app, std::string_view label,
                            const GuardedShowRollback& rollback);
void bump_translation_blur_generation(shell::App& app);

}  // namespace velquist_lib::commands::window
