#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/platform/uia.h"
#include "src/selection_capture/selection_log.h"

// Reading the selected text of one UI Automation element, and telling
// whether the element is a text surface at all. Runs on the caller's thread,
// which has initialised COM in the apartment it names; nothing here bounds
// the time a provider takes.
namespace velquist_lib::selection_capture {

inline constexpr std::array<std::int32_t, 9> interactive_selection_control_types{
    50003, 50007, 50008, 50009, 50011, 50018, 50019, 50023, 50024};
inline constexpr std::array<std::int32_t, 3> text_surface_control_types{50004, 50020, 50030};
inline constexpr std::size_t max_read_candidates = 8;
inline constexpr std::size_t snapshot_string_chars = 128;

bool is_interactive_selection_control(std::int32_t control_type);
bool is_text_surface_control(std::int32_t control_type);

struct UiaCapabilitySnapshot {
  std::string scope;
  std::string apartment;
  std::int32_t control_type = -1;
  std::string class_name;
  std::string framework_id;
  std::int32_t pid = 0;
  std::int64_t hwnd = 0;
  bool text_pattern = false;
  bool text_pattern2 = false;
  bool value_pattern = false;
  bool selection_pattern = false;
  bool selection_item_pattern = false;
  bool legacy_accessible_pattern = false;
  bool operator==(const UiaCapabilitySnapshot&) const = default;
};
core::Json to_json(const UiaCapabilitySnapshot& snapshot);

struct UiaSelectionReadResult {
  std::vector<UiaCapabilitySnapshot> candidates;  // at most 8
  std::optional<std::string> text;                // trimmed, never empty
  bool text_surface = false;
  // A hit for both probes: text, or at least a text surface.
  bool usable() const { return text.has_value() || text_surface; }
};

// `model` is "STA" or "MTA"; `label` names the element ("focused",
// "point-0", ...); a diagnostic id brackets every call with step lines.
UiaSelectionReadResult read_uia_selection_text(platform::UiaElement& element,
                                               std::string_view model, std::string_view label,
                                               bool skip_interactive,
                                               const std::optional<std::string>& diagnostic_id,
                                               SelectionLog& log);

UiaCapabilitySnapshot snapshot_uia_capabilities(std::string_view label, std::string_view model,
                                                platform::UiaElement& element);
UiaSelectionReadResult merge_uia_capability_snapshots(UiaSelectionReadResult result,
                                                      std::vector<UiaCapabilitySnapshot> snapshots);
bool contains_uia_capability_snapshot(const UiaCapabilitySnapshot& snapshot,
                                      const std::vector<UiaCapabilitySnapshot>& list);
// The runtime id as the element description writes it: "[1,2,...]" (at most
// 12 values), or "null", "bound-err", "len=N,elemSize=S", "access-err" or
// "data-null" where reading the array stopped.
std::string runtime_id_text(const platform::UiaRuntimeId& id);
// "ct=… name=\"…\" class=\"…\" pid=… hwnd=… runtimeId=[…] patterns=text:…,text2:…,value:…"
std::string describe_uia_element(platform::UiaElement& element);
// Control characters removed, then the first 128 characters.
std::string sanitize_snapshot_string(std::string_view text);
// Double quotes, backslash escapes for quotes, backslashes and controls.
std::string quoted_escaped(std::string_view text);

}  // namespace velquist_lib::selection_capture
