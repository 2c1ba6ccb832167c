#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/platform/uia.h"

// Two small records the selection pipeline hands on: the request to
// translate a captured selection at once and what the focused accessible
// element offers (for the diagnostics). The reference that ties captured text
// back to its input is selection_capture's SelectionEvidenceRef.
namespace velquist_lib::hooks {

inline constexpr std::string_view selection_instant_translation_event =
    "selection-instant-translation";

enum class SelectionPresentation { mini, panel };
std::string_view selection_presentation_text(SelectionPresentation presentation);

struct SelectionInstantTranslationRequest {
  std::string diagnostic_id;
  std::uint64_t input_epoch = 0;
  std::uint64_t input_sequence = 0;
  SelectionPresentation presentation = SelectionPresentation::panel;
  bool compatibility_copy = false;
  std::string trigger;
  platform::Point cursor{};
  std::string source_process;
  std::optional<platform::Hwnd> source_hwnd;
  std::optional<platform::ProcessId> source_pid;
  // The pipeline's captured selection record; empty from its kind, as in shell::LogRecord.
  core::Json selection = core::Json(core::Json::value_t::object);
};
core::Json selection_instant_translation_payload(const SelectionInstantTranslationRequest& request);

// To every renderer window; fails with why it was not sent.
using SelectionEventEmit =
    std::function<core::Status(std::string_view event, const core::Json& payload)>;
// The error as text when the event could not be sent.
core::Result<void, std::string> emit_selection_instant_translation(
    const SelectionEventEmit& emit, const SelectionInstantTranslationRequest& request);

struct UiaElementCapabilitySnapshot {
  std::string scope = "focused";
  std::string apartment;  // "STA" or "MTA"
  std::optional<std::string> class_name;
  std::optional<std::string> framework_id;
  platform::Hwnd hwnd{};           // 0 when the read failed
  std::int32_t control_type = -1;  // -1 when the read failed
  platform::ProcessId pid = 0;     // 0 when the read failed
  bool text_pattern = false;
  bool text_pattern2 = false;
  bool value_pattern = false;
  bool selection_pattern = false;
  bool selection_item_pattern = false;
  bool legacy_accessible_pattern = false;
};
core::Json to_json(const UiaElementCapabilitySnapshot& snapshot);

// Each property on its own: one failed read leaves its field at the failure
// value and the others are still read.
UiaElementCapabilitySnapshot snapshot_focused_uia_element(std::string_view apartment,
                                                          platform::UiaElement& element);

}  // namespace velquist_lib::hooks
