#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
class App;
}  // namespace shell

// The diagnostic id of the newest admitted shortcut press. A show tied to an
// older press is stale: the user has pressed again since.
namespace velquist_lib::commands::window {

struct LatestShortcutActivation {
  std::mutex mutex;
  std::optional<std::string> id;  // guarded by mutex
};

// Any thread; does nothing when the state is not registered.
void record_shortcut_activation(shell::App& app, std::string diagnostic_id);

// True without an expected id or when it is the newest press; otherwise logs
// the skipped show of the label and answers false.
bool is_shortcut_activation_current(shell::App& app, std::string_view label,
                                    const std::optional<std::string>& expected_diagnostic_id);

}  // namespace velquist_lib::commands::window
