#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"

// The records that describe a captured selection: its source window and
// process, the gesture and session it belongs to, how the text was read, and
// the snapshot that carries the text. Events write them in member order; the
// staged capsule payload is a sorted tree (json_sorted) with the same keys.
namespace velquist_lib::selection_capture {

struct SelectionCursor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const SelectionCursor&) const = default;
};

struct SelectionTargetIdentity {
  std::optional<std::int64_t> hwnd;  // omitted when absent
  std::uint32_t pid = 0;
  bool operator==(const SelectionTargetIdentity&) const = default;
};

struct SelectionTarget {
  std::optional<std::int64_t> hwnd;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> process;  // lower-case executable file name
  std::optional<SelectionCursor> cursor;
  bool operator==(const SelectionTarget&) const = default;
};

struct SelectionEvidenceRef {
  std::optional<SelectionTargetIdentity> target;
  std::uint64_t input_epoch = 0;
  std::uint64_t selection_generation = 0;
  std::optional<std::uint64_t> session_id;  // omitted when absent
  bool operator==(const SelectionEvidenceRef&) const = default;
};

struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// Ordinals are compared by the pipeline and the checkpoint store: fixed.
enum class SelectionCapturePath : std::uint8_t {
  passive_focused_uia = 0,
  selection_session_uia = 1,
  uia_event = 2,
  user_clipboard_shortcut = 3,
  active_focused_uia = 4,
  active_app_copy = 5,
  active_wm_copy = 6,
  active_ctrl_insert = 7,
  active_ctrl_c = 8,
  active_accessibility_observation = 9,
};
std::string_view selection_capture_path_text(SelectionCapturePath path);
std::optional<SelectionCapturePath> parse_selection_capture_path(std::string_view text);

enum class SelectionAuthority : std::uint8_t { unbound = 0, target_bound = 1, selection_bound = 2 };
std::string_view selection_authority_text(SelectionAuthority authority);

struct SelectionCheckpointSnapshot {
  std::optional<std::string> text;
  SelectionEvidenceRef evidence_ref;
  std::optional<SelectionCapturePath> source;
  std::optional<SelectionAuthority> authority;
  bool conflict = false;
  std::optional<SelectionTarget> target;
  std::optional<ScreenRect> bounds;  // key omitted when absent
  std::uint64_t captured_at = 0;
  std::string capture_path;
  bool operator==(const SelectionCheckpointSnapshot&) const = default;
};

// A path or authority name, or null when absent.
core::Json capture_path_name(std::optional<SelectionCapturePath> path);
core::Json selection_authority_name(std::optional<SelectionAuthority> authority);

core::Json to_json(const SelectionCursor& cursor);
core::Json to_json(const SelectionTargetIdentity& identity);
core::Json to_json(const SelectionTarget& target);
core::Json to_json(const std::optional<SelectionTarget>& target);  // null when absent
core::Json to_json(const SelectionEvidenceRef& ref);
// Non-finite members are written as null.
core::Json to_json(const ScreenRect& rect);
core::Json to_json(const SelectionCheckpointSnapshot& snapshot);
core::Json to_json(const std::optional<SelectionCheckpointSnapshot>& snapshot);  // null when absent

// Readers of the same keys (the selection-resolve request).
core::Result<SelectionCursor> selection_cursor_from_json(const core::Json& value);
core::Result<std::optional<SelectionTarget>> selection_target_from_json(const core::Json& value);
core::Result<SelectionEvidenceRef> selection_evidence_ref_from_json(const core::Json& value);

}  // namespace velquist_lib::selection_capture
