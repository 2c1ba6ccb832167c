#include "src/selection_capture/capsule_trigger_delivery.h"

#include <utility>

namespace velquist_lib::selection_capture {

namespace {

core::Json optional_cursor(const std::optional<SelectionCursor>& cursor) {
  return cursor ? to_json(*cursor) : core::Json(nullptr);
}

template <class T>
core::Json optional_value(const std::optional<T>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}

}  // namespace

core::Json to_json(const CapsuleTriggerPayload& p) {
  core::Json out = core::Json::object();
  out["input_epoch"] = p.input_epoch;
  if (p.input_sequence) out["input_sequence"] = *p.input_sequence;
  out["diagnostic_id"] = p.diagnostic_id;
  out["selection_proof_source"] = p.selection_proof_source;
  out["allow_empty"] = p.allow_empty;
  out["selection"] = to_json(p.selection);
  out["text"] = optional_value(p.text);
  out["cursor"] = to_json(p.cursor);
  out["anchor_cursor"] = optional_cursor(p.anchor_cursor);
  out["release_cursor"] = optional_cursor(p.release_cursor);
  out["uia_event_cursor"] = optional_cursor(p.uia_event_cursor);
  out["mouse_seq"] = optional_value(p.mouse_seq);
  out["monitor"] = core::Json{{"x", p.monitor.x},
                              {"y", p.monitor.y},
                              {"width", p.monitor.width},
                              {"height", p.monitor.height}};
  out["dpi_scale"] = p.dpi_scale;
  out["trigger"] = p.trigger;
  out["source_process"] = p.source_process;
  out["source_hwnd"] = optional_value(p.source_hwnd);
  out["source_pid"] = optional_value(p.source_pid);
  out["source_is_light_window"] = p.source_is_light_window;
  out["window_title"] = p.window_title;
  out["emitted_at_ms"] = p.emitted_at_ms;
  out["capture_path"] = p.capture_path;
  out["native_total_ms"] = p.native_total_ms;
  return core::json_sorted(std::move(out));
}

ForwardedCapsuleTriggerDelivery::ForwardedCapsuleTriggerDelivery(Stage stage)
    : stage_(std::move(stage)) {}

core::Status ForwardedCapsuleTriggerDelivery::stage_capsule_trigger_delivery(
    const CapsuleTriggerPayload& payload) {
  return stage_(to_json(payload));
}

}  // namespace velquist_lib::selection_capture
