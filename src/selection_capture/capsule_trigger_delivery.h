#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/selection_capture/selection_records.h"

// The end of an accepted trigger: one "capsule-trigger" payload for the
// capsule window. The staging itself (at once to a ready capsule, else one
// parked entry that a newer trigger supersedes) is the window layer's.
namespace velquist_lib::selection_capture {

inline constexpr std::string_view capsule_trigger_event = "capsule-trigger";

struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct CapsuleTriggerPayload {
  std::uint64_t input_epoch = 0;
  std::optional<std::uint64_t> input_sequence;
  std::string diagnostic_id;
  std::string selection_proof_source;
  bool allow_empty = false;
  std::optional<SelectionCheckpointSnapshot> selection;
  std::optional<std::string> text;
  SelectionCursor cursor;
  std::optional<SelectionCursor> anchor_cursor;
  std::optional<SelectionCursor> release_cursor;
  std::optional<SelectionCursor> uia_event_cursor;
  std::optional<std::uint64_t> mouse_seq;
  WorkArea monitor;
  double dpi_scale = 1.0;
  std::string trigger;
  std::string source_process;
  std::optional<std::int64_t> source_hwnd;
  std::optional<std::uint32_t> source_pid;
  bool source_is_light_window = false;
  std::string window_title;
  std::uint64_t emitted_at_ms = 0;
  std::string capture_path;
  std::uint64_t native_total_ms = 0;
};

// The event's JSON tree: keys sorted at every level.
core::Json to_json(const CapsuleTriggerPayload& payload);

// What the pipeline hands an accepted trigger to.
class CapsuleTriggerDelivery {
 public:
  virtual ~CapsuleTriggerDelivery() = default;
  virtual core::Status stage_capsule_trigger_delivery(const CapsuleTriggerPayload& payload) = 0;
};

// The program's delivery: the payload's JSON tree handed to the window
// layer's staging, which emits it at once to a ready capsule or parks it
// until the capsule renderer is ready.
class ForwardedCapsuleTriggerDelivery final : public CapsuleTriggerDelivery {
 public:
  using Stage = std::function<core::Status(core::Json payload)>;
  explicit ForwardedCapsuleTriggerDelivery(Stage stage);

  core::Status stage_capsule_trigger_delivery(const CapsuleTriggerPayload& payload) override;

 private:
  const Stage stage_;
};

}  // namespace velquist_lib::selection_capture
