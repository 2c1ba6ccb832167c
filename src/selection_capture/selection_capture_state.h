#pragma once

#include <memory>

#include "src/core/clock.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/selection_capture/capsule_trigger_delivery.h"
#include "src/selection_capture/capture_stage.h"
#include "src/selection_capture/focused_uia_probe.h"
#include "src/selection_capture/point_uia_probe.h"
#include "src/selection_capture/recent_trigger_context.h"
#include "src/selection_capture/selection_checkpoint_store.h"
#include "src/selection_capture/selection_pipeline.h"
#include "src/selection_capture/text_selection_handler.h"

// The process's selection capture: the checkpoint store and recent context
// the active capture reads, the focused probe, and the pipeline the hooks
// feed. Lives until exit; its listeners end when it goes.
namespace velquist_lib::selection_capture {

class SelectionCaptureState {
 public:
  // `stage_capsule_trigger` takes an accepted trigger's payload to the
  // capsule. Joins the hooks' continuity, so it is made before the hooks start.
  // `emit_event` sends instant translations to every page (empty: none are
  // sent); `translation_panel_visible` answers whether the panel shows.
  SelectionCaptureState(hooks::InputHookRuntime& hooks,
                        ForwardedCapsuleTriggerDelivery::Stage stage_capsule_trigger,
                        std::uint32_t process_id, DirectClipboardRead read_clipboard_direct = {},
                        hooks::SelectionEventEmit emit_event = {},
                        std::function<bool()> translation_panel_visible = {});
  // Before the program's states go (in no fixed order): the hooks stop
  // handing triggers over and the listeners end.
  void detach_from_hooks();
  SelectionCaptureState(const SelectionCaptureState&) = delete;
  SelectionCaptureState& operator=(const SelectionCaptureState&) = delete;

  SelectionCheckpointStore& checkpoints() { return checkpoints_; }
  RecentTriggerContextSlot& recent_context() { return recent_context_; }
  FocusedUiaProbe& focused_probe() { return probe_; }
  SelectionPipeline& pipeline() { return pipeline_; }
  TextSelectionHandler& text_selection_handler() { return text_selection_; }

 private:
  hooks::InputHookRuntime& hooks_;
  SelectionCheckpointStore checkpoints_;
  RecentTriggerContextSlot recent_context_;
  FocusedUiaProbe probe_;
  PointUiaProbe point_probe_;
  CaptureStage capture_;
  ForwardedCapsuleTriggerDelivery delivery_;
  SelectionPipeline pipeline_;
  TextSelectionHandler text_selection_;
};

}  // namespace velquist_lib::selection_capture
