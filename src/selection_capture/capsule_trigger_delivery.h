#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/selection_capture/selection_log.h"
#include "src/selection_capture/selection_records.h"

// The end of an accepted trigger: one "capsule-trigger" payload for the
// capsule window, emitted at once when the capsule is ready, else parked in a
// one-entry slot (a newer trigger supersedes an older one) until the capsule
// renderer reports that it is ready.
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

struct StagedCapsuleTriggerDeliveryOptions {
  // The capsule window exists and its renderer said it is ready.
  std::function<bool()> capsule_ready;
  // Emits the event to the pages; an error text on failure.
  std::function<core::Status(std::string_view event, const core::Json& payload)> emit;
  // Creates or reuses the capsule window (asynchronously); the window calls
  // capsule_renderer_ready when its page is interactive. Empty: no capsule
  // preparation is available, and a trigger goes to the pages at once.
  std::function<void(std::uint64_t staged_sequence)> prepare_capsule;
  SelectionLog* log = nullptr;
};

class StagedCapsuleTriggerDelivery final : public CapsuleTriggerDelivery {
 public:
  explicit StagedCapsuleTriggerDelivery(StagedCapsuleTriggerDeliveryOptions options);

  core::Status stage_capsule_trigger_delivery(const CapsuleTriggerPayload& payload) override;
  // The capsule renderer is interactive: the newest parked payload goes out, once.
  core::Status capsule_renderer_ready();
  bool has_pending() const;

 private:
  struct Pending {
    core::Json payload;
    std::uint64_t staged_sequence = 0;
  };
  StagedCapsuleTriggerDeliveryOptions options_;
  SelectionLog& log_;
  // Taken before state_mutex_; held across the direct emit.
  std::mutex delivery_gate_;
  // Guards pending_ and staged_sequence_.
  mutable std::mutex state_mutex_;
  std::optional<Pending> pending_;
  std::uint64_t staged_sequence_ = 0;
};

}  // namespace velquist_lib::selection_capture
