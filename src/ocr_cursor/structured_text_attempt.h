#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "src/ocr_cursor/cursor_ocr_result.h"
#include "src/owner_window_state/window_frame_placement.h"
#include "src/platform/uia.h"

// The word or sentence under the cursor read from the application itself
// through UI Automation: the text element under the cursor, the range at the
// point and its paragraph, the word (the provider's, or the segmenter's) or
// the sentence around the point, and where the application draws it. Runs
// only on the "cursor-text-uia" worker, under the requester's deadline.
namespace velquist_lib::ocr_cursor {

enum class StructuredAttemptStage : std::uint8_t {
  queued = 0,
  automation,
  point_element,
  text_pattern,
  range_from_point,
  object_range,
  container_text,
  anchor,
  locale,
  provider_word,
  selections,
  stale_check,
  complete,
};
std::string_view structured_attempt_stage_text(std::uint8_t stage);

enum class NotApplicableReason { no_text_range, non_text_object_range, selection_unavailable };

struct StructuredNotApplicable {
  NotApplicableReason reason = NotApplicableReason::no_text_range;
};
// The window under the cursor changed while the attempt ran.
struct StructuredStaleTarget {};

using StructuredOutcome =
    std::variant<CursorTextOutcome, StructuredNotApplicable, StructuredStaleTarget>;

struct StructuredAttemptInput {
  DesktopPoint anchor;
  owner_window_state::DesktopTopology topology;
  platform::Point cursor_physical;
  ocr_geometry::TextGranularity granularity = ocr_geometry::TextGranularity::word;
};

// One per worker thread: the automation object, made on its first attempt.
struct AutomationSlot {
  std::shared_ptr<platform::UiaAutomation> automation;
};

StructuredOutcome attempt_structured_text_at_cursor(const StructuredAttemptInput& input,
                                                    std::chrono::steady_clock::time_point deadline,
                                                    std::atomic<std::uint8_t>& stage,
                                                    AutomationSlot& slot);

}  // namespace velquist_lib::ocr_cursor
