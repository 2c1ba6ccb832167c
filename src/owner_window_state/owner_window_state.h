#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/owner_window_state/window_frame_placement.h"
#include "src/owner_window_state/window_state_file.h"
#include "src/shell/window_event.h"

namespace shell {
class App;
}  // namespace shell

// When the main window's and the translation panel's frames reach the
// window-state file, and the main window's return at start-up.
namespace velquist_lib::owner_window_state {

inline constexpr std::chrono::milliseconds window_state_save_debounce{250};
inline constexpr double main_window_minimum_width = 1024;
inline constexpr double main_window_minimum_height = 600;
inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view translation_window_label = "translation";

// Thread-safe: the slot has its own lock, the counters are atomic and the
// store serialises its saves.
struct OwnerWindowState {
  explicit OwnerWindowState(ConfigDirResolver config_dir,
                            std::function<std::optional<DesktopTopology>()> displays = nullptr);

  WindowStateStore store;
  // The displays, read afresh on every use (the monitor port unless a test set another).
  std::function<std::optional<DesktopTopology>()> displays;
  // The main window's frame the last time it was seen normal.
  core::PoisonMutex<std::optional<PersistedNormalWindowFrame>> last_normal_window_frame;
  // Raised by every move, resize or scale change; a debounced save runs only
  // when no newer event came.
  std::atomic<std::uint64_t> main_save_generation{0};
  std::atomic<std::uint64_t> translation_save_generation{0};
};

// Asks the shell for the window's frame and captures it.
core::Result<PersistedNormalWindowFrame> capture_shell_window_frame(shell::App& app,
                                                                    std::string_view label);

core::Status store_last_normal_window_frame(OwnerWindowState& state,
                                            PersistedNormalWindowFrame frame);
core::Status refresh_last_normal_window_frame(shell::App& app);

// Minimized: nothing written. Maximized: the last normal frame, maximized true.
core::Status save_main_window_state(shell::App& app);
core::Status save_translation_window_state(shell::App& app);
// Both windows; failures joined as "main: {error}; translation: {error}".
core::Status save_owner_window_states(shell::App& app);
// A close request of the main window or the panel saves it at once; a
// failure is logged, and the close goes on. Other labels are left alone.
void save_owner_window_on_close(shell::App& app, std::string_view label);

// Moves and resizes of either window start a save 250 ms after the last of
// a burst, on the window runtime's timers. Main thread.
void handle_owner_window_event(shell::App& app, const shell::WindowEvent& event);

// Puts the main window back where the file remembers it (at least
// 1024 x 600), or onto the display holding the desktop origin when its own
// display is gone. Logs its problems; never fails. Main thread.
void restore_main_window_state(shell::App& app);

}  // namespace velquist_lib::owner_window_state
