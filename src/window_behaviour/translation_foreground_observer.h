#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "src/platform/desktop_types.h"
#include "src/platform/input.h"
#include "src/window_behaviour/window_lifecycle.h"

namespace shell {
class App;
}  // namespace shell

// The shell's focus events miss another application taking the foreground,
// so a system-wide foreground WinEvent hook feeds every change into the
// translation panel's blur decision. The hook only counts the change, takes a
// blur generation and hands an evaluation to the main thread; an evaluation
// that cannot run gives its generation back, so a failure never cancels a
// blur-hide an earlier valid evaluation scheduled. While evaluations are out,
// blur-hide completions wait and the last evaluation releases them.
namespace velquist_lib::commands::window {

// Guards itself: the hook handle and the counter are atomics.
struct TranslationForegroundObserver {
  TranslationForegroundObserver() = default;
  ~TranslationForegroundObserver();
  TranslationForegroundObserver(const TranslationForegroundObserver&) = delete;
  TranslationForegroundObserver& operator=(const TranslationForegroundObserver&) = delete;

  std::atomic<std::uintptr_t> hook{0};
  std::atomic<std::uint64_t> foreground_changes{0};
};

// Idempotent. Runs on a thread that keeps pumping while the hook lives (the
// main thread): out-of-context callbacks arrive through its messages.
void register_translation_foreground_observer(shell::App& app);

// At exit: takes the hook and removes it.
void unregister_translation_foreground_observer(shell::App& app);

// The WinEvent callback's body, on the registering thread.
void on_translation_foreground_event(shell::App& app, std::uint32_t event, platform::Hwnd hwnd);

// Main thread: reads the panel and asks the blur decision.
void evaluate_translation_foreground(shell::App& app, std::uint64_t previous, std::uint64_t token,
                                     platform::Hwnd foreground);

// Ends one evaluation: without keep, its generation goes back when nothing
// newer is outstanding (a chain of failures unwinds in any order). Answers the
// held blur-hide completion when this was the last evaluation out.
std::optional<BlurHideRequest> finish_foreground_evaluation(TranslationBlurState& state,
                                                            std::uint64_t previous,
                                                            std::uint64_t token, bool keep);

// Read by the copy path's time-out observation.
std::uint64_t translation_foreground_change_count(shell::App& app);
bool translation_foreground_observer_registered(shell::App& app);

}  // namespace velquist_lib::commands::window
