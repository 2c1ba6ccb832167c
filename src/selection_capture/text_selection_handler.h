#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/core/clock.h"
#include "src/hooks/input_continuity.h"
#include "src/hooks/selection_session.h"
#include "src/platform/uia.h"
#include "src/selection_capture/selection_checkpoint_store.h"
#include "src/selection_capture/selection_log.h"

// What UI Automation's TextSelectionChanged events tell the selection
// capture: the text a user selects under the cursor becomes the evidence of
// the mouse's selection session, or, when it arrives just after the session
// was committed, a checkpoint of that session the capture reads later.
// Events from elsewhere on the screen, from menus, lists, tabs and trees, and
// from senders not tied to the window under the cursor are dropped.
namespace velquist_lib::selection_capture {

inline constexpr std::int32_t uia_sender_proximity_px = 100;
inline constexpr int interactive_context_depth = 2;

// The sender's top-level window under the cursor, with its process; nothing
// when the sender cannot be tied to the window under the cursor.
std::optional<hooks::WindowIdentity> resolve_uia_sender_window(platform::UiaElement& sender, platform::Point cursor);

// Attaches late UI Automation text to the committed session as a
// selection-bound checkpoint.
void record_late_uia_checkpoint(SelectionCheckpointStore& checkpoints, const core::Clock& clock,
                                std::uint64_t input_epoch, std::string_view session_kind, platform::Point cursor,
                                const hooks::WindowIdentity& sender, std::string text, std::uint64_t session_id,
                                std::uint64_t evidence_revision);

struct TextSelectionHandlerOptions {
  const core::Clock* clock = nullptr;  // the system clock when null
  SelectionLog* log = nullptr;         // the semantic logger when null
  const hooks::InputContinuity* continuity = nullptr;
  hooks::SelectionSessionManager* sessions = nullptr;
  SelectionCheckpointStore* checkpoints = nullptr;
  // The automation whose raw view gives the sender's parents; made once on
  // first use when null (events are many; one object serves them all).
  std::function<std::shared_ptr<platform::UiaAutomation>()> automation;
  std::function<platform::Win32Result<platform::Point>()> cursor;  // GetCursorPos when null
};

class TextSelectionHandler {
 public:
  explicit TextSelectionHandler(TextSelectionHandlerOptions options);

  // One TextSelectionChanged event, on any of the automation's threads.
  void handle_uia_text_selection_changed(const std::shared_ptr<platform::UiaElement>& sender);

 private:
  std::shared_ptr<platform::UiaAutomation> automation();

  const core::Clock& clock_;
  SelectionLog& log_;
  TextSelectionHandlerOptions options_;
  // Guards automation_.
  std::mutex automation_mutex_;
  std::shared_ptr<platform::UiaAutomation> automation_;
  bool automation_tried_ = false;
};

}  // namespace velquist_lib::selection_capture
