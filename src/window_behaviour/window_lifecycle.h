#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/poison_mutex.h"
#include "src/shell/builder.h"

namespace shell {
class App;
}  // namespace shell

// The lifecycle the window operations decide for each window label (the
// requested state) and the last one published for it, and the small
// process-wide states of the window commands.
namespace velquist_lib::commands::window {

struct WindowLifecycle {
  bool open_grace_armed = false;
  std::uint64_t open_grace_until_ms = 0;  // meaningful only when armed
  std::uint64_t lifecycle_version = 0;
  bool hiding = true;
  bool open_intent = false;

  bool operator==(const WindowLifecycle&) const = default;
};

// What travels between the lifecycle steps and back to a requester.
struct WindowLifecycleRecord {
  std::string label;
  WindowLifecycle lifecycle;
};

// The payload of "translation:show" / "translation:hidden":
// {"label", "version", "intent":"hide"|"show", ["openIntent":"explicitOpen"], ["settlingUntilMs"]}.
void to_json(core::Json& json, const WindowLifecycleRecord& record);

struct WindowLifecycleEntry {
  WindowLifecycle requested;
  WindowLifecycle published;
};

// One lock over every label's entry; its users go on even after a holder failed.
struct WindowLifecycleStateMap {
  core::PoisonMutex<std::map<std::string, WindowLifecycleEntry, std::less<>>> entries;
};

// The entry of the label, created with the defaults when missing.
WindowLifecycleEntry& window_lifecycle_entry(
    std::map<std::string, WindowLifecycleEntry, std::less<>>& entries, std::string_view label);

// The label's published lifecycle (defaults without an entry).
WindowLifecycle read_window_lifecycle_state(shell::App& app, std::string_view label);

// version + 1, stopping at the largest value.
std::uint64_t next_lifecycle_version(std::uint64_t version);

struct BlurHideRequest {
  std::uint64_t blur_generation = 0;
  std::uint64_t delay_ms = 0;
  std::uint64_t lifecycle_version = 0;
  std::uint8_t source = 11;  // TranslationBlurSource; 11: none
};

struct TranslationBlurState {
  std::atomic<std::uint64_t> blur_generation{0};
  // Foreground evaluations started and not yet finished.
  std::atomic<std::uint64_t> foreground_observations_pending{0};
  std::atomic<std::uint64_t> focused_version{0};
  std::mutex rollback_mutex;
  // Guarded by rollback_mutex: token -> the generation before it, for each
  // evaluation that gave its generation back while a newer one was out.
  std::map<std::uint64_t, std::uint64_t> rollback;
  std::mutex deferred_mutex;
  // Guarded by deferred_mutex.
  std::optional<BlurHideRequest> deferred;
};

struct OcrBlurVersion {
  std::atomic<std::uint64_t> value{0};
};

// The translation panel's pin and manage mode: process-wide flags the window
// operations read.
struct TranslationPinned {
  std::atomic<bool> value{false};
};
struct TranslationManageModeActive {
  std::atomic<bool> value{false};
};

// Records a transition of the label in its requested lifecycle: the version
// rises by one, an explicit open of the translation panel arms a 1000 ms
// settling grace, and the blur counters of "translation" and "ocr" move so
// that a blur decision taken before is stale. Answers what was recorded.
inline constexpr std::uint64_t translation_open_grace_ms = 1000;
WindowLifecycleRecord begin_window_show_lifecycle(shell::App& app, std::string_view label,
                                                  bool hiding, std::uint8_t open_intent);

// Registers the states above (once, before any window command).
void manage_window_command_states(shell::Builder& builder);
// Only the window procedure, drag and capsule activation states; the program
// registers the others one by one in its own order.
void manage_window_support_states(shell::Builder& builder);

// Adds one to the blur generation and answers the new value (the largest
// value stays the largest).
std::uint64_t raise_translation_blur_generation(TranslationBlurState& state);

// Copies the record into the published state when the requested state still
// has its version and hiding; for "translation" emits "translation:hidden"
// or "translation:show" and, after a published show, runs the blur decision.
void publish_window_lifecycle_record(shell::App& app, const WindowLifecycleRecord& record);

}  // namespace velquist_lib::commands::window
