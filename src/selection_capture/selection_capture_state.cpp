#include "src/selection_capture/selection_capture_state.h"

#include <string>
#include <utility>

#include "src/shell/log.h"

namespace velquist_lib::selection_capture {

SelectionCaptureState::SelectionCaptureState(
    hooks::InputHookRuntime& hooks, ForwardedCapsuleTriggerDelivery::Stage stage_capsule_trigger,
    std::uint32_t process_id, DirectClipboardRead read_clipboard_direct,
    hooks::SelectionEventEmit emit_event, std::function<bool()> translation_panel_visible)
    : hooks_(hooks),
      checkpoints_(hooks.continuity()),
      recent_context_(core::system_clock(), hooks.continuity()),
      probe_(FocusedUiaProbeOptions{}),
      point_probe_(PointUiaProbeOptions{}),
      capture_(probe_, &point_probe_, semantic_selection_log(), core::system_clock()),
      delivery_(std::move(stage_capsule_trigger)),
      pipeline_(SelectionPipelineOptions{
          .clock = &core::system_clock(),
          .log = &semantic_selection_log(),
          .continuity = &hooks.continuity(),
          .hooks_config = [&hooks] { return hooks.capsule_hooks_config(); },
          .capsule_window = [&hooks] { return hooks.capsule_window(); },
          .checkpoints = &checkpoints_,
          .recent_context = &recent_context_,
          .capture = &capture_,
          .delivery = &delivery_,
          .cursor_shape = nullptr,
          .read_clipboard_direct = std::move(read_clipboard_direct),
          .process_id = process_id,
          .instant_translation_config =
              [&hooks] { return hooks.selection_instant_translation_config(); },
          .translation_panel_visible = std::move(translation_panel_visible),
          .emit_event = std::move(emit_event)}),
      text_selection_(TextSelectionHandlerOptions{
          .clock = &core::system_clock(),
          .log = &semantic_selection_log(),
          .continuity = &hooks.continuity(),
          .sessions = &hooks.sessions(),
          .checkpoints = &checkpoints_,
          .automation = {},
          .cursor = {},
          .recent_input =
              [&hooks] {
                const auto state = hooks.mouse_hook().state();
                return RecentMouseInput{state.recent_gesture, state.pressed_at};
              },
          .hooks_config = [&hooks] { return hooks.capsule_hooks_config(); },
          .forward = [this](PipelineTrigger trigger) { pipeline_.send_uia(std::move(trigger)); }}) {
  hooks.continuity().add_participant(&checkpoints_);
  hooks.continuity().add_participant(&recent_context_);
  hooks.continuity().add_participant(&text_selection_);
  // Each trigger goes to the capture first and is then logged as the hooks
  // handed it over: the record's text is no step of the capsule's road.
  hooks.set_pointer_trigger_listener([this](hooks::PointerTrigger trigger) {
    if (auto converted = pipeline_trigger_from_pointer(trigger))
      pipeline_.send_mouse(std::move(*converted));
    shell::log(shell::LogLevel::info, "velquist_lib::hooks::selection_pipeline",
               "[selection-trigger] name=" + trigger.name +
                   " input_epoch=" + std::to_string(trigger.input_epoch) + " input_sequence=" +
                   std::to_string(trigger.input_sequence) + " data=" + trigger.data.dump());
  });
  hooks.set_keyboard_trigger_listener([this](hooks::KeyboardTriggerEnvelope envelope) {
    shell::log(shell::LogLevel::info, "velquist_lib::hooks::selection_pipeline",
               "[keyboard-trigger] " + hooks::to_json(envelope).dump());
    pipeline_.send_keyboard(pipeline_trigger_from_keyboard(envelope));
  });
  // The UI Automation listener's TextSelectionChanged events become session
  // text evidence or late checkpoints.
  hooks.set_uia_selection_handler(
      [this](std::shared_ptr<platform::UiaElement> sender, std::int32_t) {
        text_selection_.handle_uia_text_selection_changed(sender);
      });
  pipeline_.start();
}

void SelectionCaptureState::detach_from_hooks() {
  hooks_.set_pointer_trigger_listener({});
  hooks_.set_keyboard_trigger_listener({});
  hooks_.set_uia_selection_handler({});
  pipeline_.stop();
}

}  // namespace velquist_lib::selection_capture
