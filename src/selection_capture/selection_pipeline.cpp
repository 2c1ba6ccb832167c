#include "src/selection_capture/selection_pipeline.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "src/core/ascii.h"
#include "src/core/overloaded.h"
#include "src/diagnostic_logging/diagnostic_sequence.h"
#include "src/log_redaction/text_classes.h"
#include "src/platform/display.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/selection_capture/capture_transaction.h"
#include "src/selection_capture/process_observation.h"
#include "src/selection_capture/selection_proof_diagnostic.h"
#include "src/selection_capture/selection_text.h"

namespace velquist_lib::selection_capture {

namespace {

namespace rl = velquist_lib::runtime_logging;
using rl::SemanticLogKind;
constexpr std::int32_t vk_lbutton = 0x01;

platform::Hwnd root_of(platform::Hwnd hwnd) {
  const platform::Hwnd root = platform::get_ancestor(hwnd, platform::ga::root);
  return root ? root : hwnd;
}

std::uint64_t unix_time_ms(const core::Clock& clock) {
  const std::int64_t now = clock.unix_ms();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

std::uint64_t whole_ms(std::chrono::steady_clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::optional<std::uint64_t> mouse_seq_of(const PipelineTrigger& trigger) {
  return std::visit(
      [](const auto& data) -> std::optional<std::uint64_t> {
        if constexpr (requires { data.mouse_seq; }) return data.mouse_seq;
        return std::nullopt;
      },
      trigger.kind);
}

template <class... Kinds>
bool is_one_of(const PipelineTrigger& trigger) {
  return (std::holds_alternative<Kinds>(trigger.kind) || ...);
}

bool is_active_copy_path(SelectionCapturePath path) {
  return path == SelectionCapturePath::active_app_copy ||
         path == SelectionCapturePath::active_wm_copy ||
         path == SelectionCapturePath::active_ctrl_insert ||
         path == SelectionCapturePath::active_ctrl_c;
}

bool trigger_enabled(const PipelineTrigger& trigger, const hooks::CapsuleHooksConfig& config) {
  return std::visit(
      core::Overloaded{
          [&](const KeyboardTriggerData& keyboard) {
            return std::ranges::find(config.trigger_actions, keyboard.action) !=
                   config.trigger_actions.end();
          },
          [](const KeyboardSelectionData&) { return true; },
          [&](const MouseDoubleClickData&) { return config.mouse_double_click_enabled; },
          [&](const MouseTripleClickData&) { return config.mouse_triple_click_enabled; },
          [&](const MouseLongPressData&) { return config.long_press_enabled; },
          [&](const DragSelectData&) { return config.drag_select_enabled; },
          [&](const SelectionSessionData& session) {
            switch (session.kind) {
              case SessionKind::double_click:
                return config.mouse_double_click_enabled;
              case SessionKind::drag_select:
                return config.drag_select_enabled;
              case SessionKind::shift_click_select:
                return config.shift_click_select_enabled;
            }
            return false;
          },
          [&](const TextSelectionData&) { return config.text_selection_enabled; },
      },
      trigger.kind);
}

struct EvidenceRules {
  bool proof_eligible = true;
  bool allow_empty = true;
};

EvidenceRules evidence_rules(const PipelineTrigger& trigger) {
  return std::visit(
      core::Overloaded{
          [](const DragSelectData&) {
            return EvidenceRules{true, false};
          },
          [](const TextSelectionData&) {
            return EvidenceRules{true, false};
          },
          [](const SelectionSessionData& session) {
            switch (session.kind) {
              case SessionKind::shift_click_select:
                return EvidenceRules{true, session.selection_proof};
              case SessionKind::drag_select:
                return EvidenceRules{session.selection_proof, session.selection_proof};
              case SessionKind::double_click:
                return EvidenceRules{session.selection_proof, !session.pending_proof};
            }
            return EvidenceRules{false, false};
          },
          [](const auto&) { return EvidenceRules{}; },
      },
      trigger.kind);
}

// Terminal lines are written at the kind their outcome names.
SemanticLogKind kind_of_outcome(std::string_view outcome) {
  if (outcome == "skipped") return SemanticLogKind::expected_skip;
  if (outcome == "unavailable") return SemanticLogKind::unavailable;
  if (outcome == "rejected") return SemanticLogKind::safety_rejected;
  if (outcome == "forwarded") return SemanticLogKind::step;
  return SemanticLogKind::terminal_failure;
}

// Its ends write the instant-translation lines, which name no stage.
constexpr std::string_view instant_translation_stage = "instant-translation";

bool entry_matches(const hooks::ApplicationFilterEntry& entry, std::string_view executable_name) {
  if (entry.platform != hooks::ApplicationPlatform::win32) return false;
  // Pipeline identities carry only the executable name.
  return entry.kind == hooks::ApplicationFilterKind::executable_name &&
         core::equal_ignoring_ascii_case(entry.value, executable_name);
}

std::optional<std::string> read_window_title(platform::Hwnd hwnd) {
  if (!hwnd) return std::nullopt;
  auto title = platform::get_window_text(hwnd, window_title_units);
  if (!title || title->empty()) return std::nullopt;
  return *title;
}

}  // namespace

std::optional<MonitorAtPoint> monitor_scale_factor_at_point(SelectionCursor point) {
  const platform::Hmonitor monitor = platform::monitor_from_point(
      platform::Point{point.x, point.y}, platform::monitor_default::tonearest);
  if (!monitor) return std::nullopt;
  auto info = platform::get_monitor_info(monitor);
  if (!info) return std::nullopt;
  std::uint32_t dpi = platform::get_dpi_for_monitor(monitor).value_or(platform::default_dpi);
  if (dpi == 0) dpi = platform::default_dpi;
  return MonitorAtPoint{
      WorkArea{info->work.left, info->work.top, info->work.width(), info->work.height()},
      static_cast<double>(dpi) / static_cast<double>(platform::default_dpi)};
}

std::string_view selection_proof_source(const PipelineTrigger& trigger, bool has_text,
                                        std::optional<std::string_view> cursor_evidence,
                                        bool uia_text_surface) {
  if (has_text) return "captured-text";
  if (cursor_evidence == "system-handle") return "system-text-cursor";
  if (cursor_evidence == "visual-equivalent") return "visual-equivalent-text-cursor";
  if (uia_text_surface) return "uia-text-surface";
  if (is_one_of<MouseDoubleClickData, MouseTripleClickData, MouseLongPressData>(trigger)) {
    return "legacy-pointer-trigger-intent";
  }
  if (is_one_of<KeyboardTriggerData, KeyboardSelectionData>(trigger))
    return "keyboard-trigger-intent";
  const auto* session = std::get_if<SelectionSessionData>(&trigger.kind);
  if (session && session->selection_proof) return "selection-session-proof";
  return "none";
}

SelectionPipeline::SelectionPipeline(SelectionPipelineOptions options)
    : clock_(options.clock ? *options.clock : core::system_clock()),
      log_(options.log ? *options.log : semantic_selection_log()),
      options_(std::move(options)) {
  if (options_.cursor_shape == nullptr) {
    own_cursor_shape_ =
        std::make_unique<CursorShapeEvidence>(CursorShapeEvidenceOptions{&log_, {}, {}});
    options_.cursor_shape = own_cursor_shape_.get();
  }
}

SelectionPipeline::~SelectionPipeline() {
  stop();
}

void SelectionPipeline::start() {
  std::lock_guard lock(channels_mutex_);
  if (!listeners_.empty()) return;
  auto uia = core::channel<PipelineTrigger>();
  auto mouse = core::channel<PipelineTrigger>();
  auto keyboard = core::channel<PipelineTrigger>();
  uia_sender_ = std::move(uia.sender);
  mouse_sender_ = std::move(mouse.sender);
  keyboard_sender_ = std::move(keyboard.sender);
  listeners_.emplace_back([this, receiver = std::move(uia.receiver)]() mutable {
    run_uia_listener(std::move(receiver));
  });
  listeners_.emplace_back([this, receiver = std::move(mouse.receiver)]() mutable {
    run_mouse_listener(std::move(receiver));
  });
  listeners_.emplace_back([this, receiver = std::move(keyboard.receiver)]() mutable {
    run_keyboard_listener(std::move(receiver));
  });
}

void SelectionPipeline::stop() {
  std::vector<std::thread> listeners;
  {
    std::lock_guard lock(channels_mutex_);
    uia_sender_.reset();
    mouse_sender_.reset();
    keyboard_sender_.reset();
    listeners.swap(listeners_);
  }
  for (auto& listener : listeners) listener.join();
}

void SelectionPipeline::send_uia(PipelineTrigger trigger) {
  std::lock_guard lock(channels_mutex_);
  if (uia_sender_) (void)uia_sender_->send(std::move(trigger));
}
void SelectionPipeline::send_mouse(PipelineTrigger trigger) {
  std::lock_guard lock(channels_mutex_);
  if (mouse_sender_) (void)mouse_sender_->send(std::move(trigger));
}
void SelectionPipeline::send_keyboard(PipelineTrigger trigger) {
  std::lock_guard lock(channels_mutex_);
  if (keyboard_sender_) (void)keyboard_sender_->send(std::move(trigger));
}

void SelectionPipeline::suppress_capsule_triggers() {
  std::lock_guard lock(suppression_mutex_);
  suppressed_until_ = clock_.monotonic() + capsule_trigger_suppression;
}

void SelectionPipeline::clear_suppression() {
  std::lock_guard lock(suppression_mutex_);
  suppressed_until_.reset();
}

void SelectionPipeline::guarded_process(PipelineTrigger trigger, std::string_view label) {
  try {
    process_capsule_trigger(std::move(trigger));
  } catch (...) {
    log_line(log_, SemanticLogKind::terminal_failure, "velquist_lib::thread_guard", [&] {
      return fmt::format("[thread-panic] {} panicked; panic hook should have written panic.log",
                         label);
    });
  }
}

void SelectionPipeline::run_uia_listener(core::Receiver<PipelineTrigger> receiver) {
  log_line(log_, SemanticLogKind::step, pipeline_log_target,
           [] { return std::string("UIA listener started"); });
  for (;;) {
    auto first = receiver.recv();
    if (!first) break;
    PipelineTrigger pending = std::move(*first);
    bool disconnected = false;
    for (;;) {
      auto next = receiver.recv_for(uia_listener_quiet);
      if (next) {
        pending = std::move(*next);
        continue;
      }
      disconnected = next.error() == core::RecvTimeoutError::disconnected;
      break;
    }
    while (!disconnected && platform::get_async_key_state(vk_lbutton) < 0) {
      auto next = receiver.recv_for(uia_listener_button_poll);
      if (next) {
        pending = std::move(*next);
      } else if (next.error() == core::RecvTimeoutError::disconnected) {
        disconnected = true;
      }
    }
    guarded_process(std::move(pending), "pipeline.uia.process_event");
    if (disconnected) break;
  }
  log_line(log_, SemanticLogKind::lifecycle, pipeline_log_target,
           [] { return std::string("UIA listener stopped"); });
}

void SelectionPipeline::run_mouse_listener(core::Receiver<PipelineTrigger> receiver) {
  log_line(log_, SemanticLogKind::step, pipeline_log_target,
           [] { return std::string("mouse listener started"); });
  for (;;) {
    auto first = receiver.recv();
    if (!first) break;
    PipelineTrigger kept = std::move(*first);
    while (auto queued = receiver.try_recv()) {
      const auto kept_seq = mouse_seq_of(kept);
      const auto queued_seq = mouse_seq_of(*queued);
      if (kept_seq && queued_seq && *queued_seq < *kept_seq) continue;
      kept = std::move(*queued);
    }
    guarded_process(std::move(kept), "pipeline.mouse.process_event");
  }
  log_line(log_, SemanticLogKind::lifecycle, pipeline_log_target,
           [] { return std::string("mouse listener stopped"); });
}

void SelectionPipeline::run_keyboard_listener(core::Receiver<PipelineTrigger> receiver) {
  log_line(log_, SemanticLogKind::step, pipeline_log_target,
           [] { return std::string("keyboard listener started"); });
  auto last = clock_.monotonic() - keyboard_trigger_throttle;
  for (;;) {
    auto received = receiver.recv();
    if (!received) break;
    PipelineTrigger trigger = std::move(*received);
    if (!options_.continuity->is_current(trigger.input_epoch)) continue;
    if (!std::holds_alternative<KeyboardSelectionData>(trigger.kind)) {
      const auto now = clock_.monotonic();
      if (now - last < keyboard_trigger_throttle) continue;
      last = now;
    }
    guarded_process(std::move(trigger), "pipeline.keyboard.process_event");
  }
  log_line(log_, SemanticLogKind::lifecycle, pipeline_log_target,
           [] { return std::string("keyboard listener stopped"); });
}

bool SelectionPipeline::is_duplicate_selection(std::uint64_t epoch, const std::string& text,
                                               const SelectionEvidenceRef& ref) {
  std::lock_guard lock(dedup_mutex_);
  const auto now = clock_.monotonic();
  if (last_emitted_ && last_emitted_->input_epoch == epoch && last_emitted_->text == text &&
      last_emitted_->evidence == ref && now - last_emitted_->at < duplicate_selection_window) {
    return true;
  }
  last_emitted_ = LastEmitted{epoch, text, ref, now};
  return false;
}

// One trigger's way through the stages, and what each stage leaves for the
// ones after it.
struct SelectionPipeline::Transaction {
  SelectionPipeline& pipeline;
  PipelineTrigger trigger;
  const hooks::InputContinuity& continuity;
  const std::string id;
  const std::chrono::steady_clock::time_point pipeline_start = std::chrono::steady_clock::now();
  const std::string kind_name;
  const platform::Hwnd capsule;
  // The trigger the terminal lines name: its kind until the policy passes it,
  // then the gesture as the renderer knows it.
  std::string line_trigger;
  // The keyboard-drop reason written after the terminal line.
  std::string_view drop_after;

  SelectionCursor cursor;
  SelectionSessionData* session = nullptr;
  std::int64_t hwnd = 0;
  std::string process_name;
  std::optional<SelectionTarget> target;
  bool session_bound_evidence = false;
  std::optional<SelectionCheckpointSnapshot> projection;
  hooks::CapsuleHooksConfig config;
  hooks::SelectionInstantTranslationConfig instant_config;
  bool instant = false;
  std::string source_name;
  std::optional<MonitorAtPoint> monitor;
  std::optional<std::string_view> cursor_evidence;
  std::string capture_path_text;
  std::optional<SelectionCapturePath> capture_path_value;
  bool uia_text_surface = false;
  std::vector<UiaCapabilitySnapshot> capture_candidates;
  std::uint64_t capture_ms = 0;
  std::optional<std::string> text;
  bool allow_empty = false;
  std::string proof;
  std::uint64_t total_ms = 0;
  std::size_t text_length = 0;
  std::optional<std::string> title;
  CapsuleTriggerPayload payload;

  Transaction(SelectionPipeline& owner, PipelineTrigger received)
      : pipeline(owner),
        trigger(std::move(received)),
        continuity(*owner.options_.continuity),
        id(fmt::format("capsule-{}-{}", owner.options_.process_id,
                       diagnostic_logging::next_diagnostic_sequence())),
        kind_name(trigger_kind_name(trigger)),
        capsule(owner.options_.capsule_window ? owner.options_.capsule_window()
                                              : platform::null_hwnd),
        line_trigger(kind_name) {}

  const SelectionPipelineOptions& options() const { return pipeline.options_; }
  SelectionLog& log() const { return pipeline.log_; }

  template <class Format>
  void step(Format&& format) const {
    log_line(log(), SemanticLogKind::step, pipeline_log_target, std::forward<Format>(format));
  }
  void keyboard_drop(std::string_view reason) const {
    if (const auto* keyboard = std::get_if<KeyboardTriggerData>(&trigger.kind)) {
      step([&] {
        return fmt::format("keyboard trigger dropped action={} reason={} no-dismiss",
                           hooks::trigger_action_text(keyboard->action), reason);
      });
    }
  }
  bool is_capsule_window(std::optional<std::int64_t> window) const {
    return capsule && window &&
           root_of(platform::Hwnd{static_cast<std::uintptr_t>(*window)}) == root_of(capsule);
  }
  static StageEnd skipped(std::string_view reason) { return StageEnd{{}, "skipped", reason, {}}; }
  // Ends without a line.
  static StageEnd dropped() { return StageEnd{}; }

  void write_terminal(const StageEnd& end) const {
    const bool forwarded = end.outcome == "forwarded";
    log_line(log(), kind_of_outcome(end.outcome), pipeline_log_target, [&] {
      if (end.stage == instant_translation_stage) {
        return fmt::format(
            "[selection-instant-translation.{}] diagnosticId={} outcome={}{}{}",
            forwarded ? "forwarded" : "terminal", id, end.outcome,
            end.reason.empty() ? std::string() : fmt::format(" reason={}", end.reason), end.detail);
      }
      return fmt::format(
          "[capsule.trigger.{}] diagnosticId={} operation=capsule-trigger outcome={} stage={} "
          "reason={} trigger={}{}",
          forwarded ? "forwarded" : "terminal", id, end.outcome, end.stage, end.reason,
          line_trigger, end.detail);
    });
    if (!drop_after.empty()) keyboard_drop(drop_after);
  }

  StageVerdict input_continuity() const {
    if (!continuity.is_current(trigger.input_epoch)) return skipped("stale-input-epoch");
    return next_stage;
  }

  // The window and process of the trigger (the session's evidence
  // checkpoint needs them first); a pointer gesture's are under the cursor.
  StageVerdict source_target() {
    cursor = trigger_cursor(trigger);
    session = std::get_if<SelectionSessionData>(&trigger.kind);
    std::uint32_t pid = trigger_source_pid(trigger);
    hwnd = trigger_source_hwnd(trigger);
    if (is_one_of<MouseDoubleClickData, MouseTripleClickData, MouseLongPressData, DragSelectData>(
            trigger)) {
      const platform::Hwnd under = platform::window_from_point(platform::Point{cursor.x, cursor.y});
      hwnd = 0;
      pid = 0;
      if (under) {
        const platform::Hwnd root = root_of(under);
        hwnd = static_cast<std::int64_t>(root.value);
        platform::ProcessId owner = 0;
        (void)platform::get_window_thread_process_id(root, &owner);
        pid = owner;
      }
    }
    process_name = lowercase_process_name_of_pid(pid).value_or(std::string());
    if (hwnd != 0 || pid != 0) {
      SelectionTarget made;
      if (hwnd != 0) made.hwnd = hwnd;
      if (pid != 0) made.pid = pid;
      if (!process_name.empty()) made.process = process_name;
      made.cursor = cursor;
      target = std::move(made);
    }
    return next_stage;
  }

  StageVerdict session_checkpoint() {
    session_bound_evidence = session && session->session_id && session->uia_text &&
                             session->selection_proof && session->uia_event_cursor &&
                             session->evidence_revision != 0 && *session->session_id != 0 &&
                             session->source_hwnd != 0 && session->source_pid != 0;
    if (session_bound_evidence) {
      if (auto cleaned = sanitize_captured_text(session->uia_text);
          cleaned && !is_capsule_window(hwnd)) {
        SelectionCheckpointInput input;
        input.capture_path = fmt::format("session-uia(0ms,{}ch)", scalar_count(*cleaned));
        input.text = std::move(cleaned);
        input.trigger_source = std::string(session_kind_text(session->kind));
        input.target = target;
        input.session_id = session->session_id;
        input.evidence_revision = session->evidence_revision;
        input.source = SelectionCapturePath::selection_session_uia;
        input.authority = SelectionAuthority::selection_bound;
        input.captured_at = unix_time_ms(pipeline.clock_);
        projection = options().checkpoints->record_selection_checkpoint(trigger.input_epoch, true,
                                                                        std::move(input));
      }
    }
    log_line(log(), SemanticLogKind::hot_path, pipeline_log_target, [&] {
      return fmt::format("[hook-pipeline] diagnosticId={} event-received type={}", id, kind_name);
    });
    return next_stage;
  }

  StageVerdict policy() {
    if (auto stored = options().hooks_config ? options().hooks_config() : std::nullopt) {
      config = std::move(*stored);
    } else {
      config = hooks::CapsuleHooksConfig{};
      config.enabled = false;
      config.mouse_double_click_enabled = config.drag_select_enabled =
          config.mouse_triple_click_enabled = false;
      config.shift_click_select_enabled = config.long_press_enabled =
          config.text_selection_enabled = false;
    }
    // Instant translation takes the selection gestures when the settings say
    // so and its presentation can be seen.
    instant_config = options().instant_translation_config
                         ? options().instant_translation_config()
                         : hooks::SelectionInstantTranslationConfig{};
    const bool panel_visible =
        options().translation_panel_visible && options().translation_panel_visible();
    const bool instant_presentable =
        instant_config.enabled &&
        (instant_config.presentation == hooks::InstantTranslationPresentation::mini ||
         !instant_config.panel_visible_only || panel_visible);
    instant = instant_presentable &&
              is_one_of<KeyboardSelectionData, MouseDoubleClickData, MouseTripleClickData,
                        DragSelectData, SelectionSessionData>(trigger);
    if (!instant) {
      // Keyboard selections serve instant translation only.
      if (std::holds_alternative<KeyboardSelectionData>(trigger.kind)) return dropped();
      if (const auto* keyboard = std::get_if<KeyboardTriggerData>(&trigger.kind);
          keyboard && keyboard->action == hooks::TriggerAction::select_all && instant_presentable) {
        return dropped();
      }
    }
    if (!instant && !config.enabled) {
      drop_after = "capsule-disabled";
      return skipped("capsule-disabled");
    }
    {
      std::lock_guard lock(pipeline.suppression_mutex_);
      if (pipeline.suppressed_until_ && *pipeline.suppressed_until_ > pipeline.clock_.monotonic()) {
        return skipped("suppressed");
      }
    }
    if (!instant && !trigger_enabled(trigger, config)) {
      keyboard_drop("trigger-disabled");
      if (std::holds_alternative<TextSelectionData>(trigger.kind)) {
        step([] {
          return std::string("TextSelection blocked \u2014 text_selection_enabled=false");
        });
      }
      return skipped("trigger-disabled");
    }
    if (const auto* selected = std::get_if<TextSelectionData>(&trigger.kind)) {
      step([&] {
        return fmt::format("TextSelection allowed, text={} chars", scalar_count(selected->text));
      });
    }
    source_name = std::string(trigger_source_name(trigger));
    line_trigger = source_name;
    return next_stage;
  }

  StageVerdict application_filter() const {
    if (instant || process_name.empty()) return next_stage;
    bool whitelisted = false;
    bool whitelist_active = false;
    for (const auto& entry : config.app_filter.whitelist) {
      if (entry.platform != hooks::ApplicationPlatform::win32) continue;
      whitelist_active = true;
      whitelisted = whitelisted || entry_matches(entry, process_name);
    }
    if (whitelisted) return next_stage;
    std::optional<std::string_view> refusal;
    const bool blacklisted =
        std::ranges::any_of(config.app_filter.blacklist,
                            [&](const auto& entry) { return entry_matches(entry, process_name); });
    if (blacklisted) {
      refusal = "skip: source process is in blacklist";
    } else if (whitelist_active) {
      refusal = "skip: source process is not in whitelist (whitelist is active)";
    }
    if (!refusal) return next_stage;
    step([&] { return std::string(*refusal); });
    keyboard_drop("process-filtered");
    return skipped("process-filtered");
  }

  StageVerdict monitor_at_cursor() {
    monitor = monitor_scale_factor_at_point(cursor);
    if (monitor) return next_stage;
    drop_after = "monitor-info-unavailable";
    return StageEnd{{}, "unavailable", "monitor-info-unavailable", {}};
  }

  StageVerdict source_validation() const {
    if (target && is_capsule_window(target->hwnd)) return skipped("light-window-source");
    // The mouse hooks report a double-click as a selection session of that
    // kind; either leaves the note the active capture reads.
    if (std::holds_alternative<MouseDoubleClickData>(trigger.kind) ||
        (session != nullptr && session->kind == SessionKind::double_click)) {
      options().recent_context->record_recent_trigger_context(trigger.input_epoch, "double-click",
                                                              target, cursor);
    }
    return next_stage;
  }

  StageVerdict capture() {
    // The session's own sighting of the system I-beam proves a selection
    // gesture, not its text: the probe still runs. A cursor that only looks
    // like the I-beam proves it without the probe.
    cursor_evidence = options().cursor_shape->classify_cursor_shape(trigger, id);
    if (session && session->existing_proof) session->selection_proof = true;

    const auto capture_start = std::chrono::steady_clock::now();
    CaptureStage& stage = *options().capture;
    const auto focused = [&](const auto&) {
      return stage.prefetch_focused_selection(capture_path_text);
    };
    std::optional<std::string> captured = std::visit(
        core::Overloaded{
            [&](const KeyboardTriggerData& keyboard) -> std::optional<std::string> {
              if (keyboard.action == hooks::TriggerAction::select_all) {
                return stage.poll_focused_selection(capture_path_text);
              }
              if (options().read_clipboard_direct) {
                return options().read_clipboard_direct(
                    capture_path_text, keyboard.clipboard_sequence, keyboard.source_pid);
              }
              return std::nullopt;
            },
            [&](const KeyboardSelectionData& data) { return focused(data); },
            [&](const MouseDoubleClickData&) {
              return stage.prefetch_double_click_selection(capture_path_text);
            },
            [&](const MouseTripleClickData& data) { return focused(data); },
            [&](const MouseLongPressData& data) { return focused(data); },
            [&](const DragSelectData& data) { return focused(data); },
            [&](const SelectionSessionData&) {
              auto result = stage.capture_session_selection(trigger, capture_path_text);
              if (result.point_probe) {
                log_point_probe_terminal(log(), id, trigger.input_epoch, trigger.input_sequence,
                                         session, *result.point_probe);
              }
              capture_candidates = std::move(result.candidates);
              uia_text_surface = result.uia_text_surface;
              capture_path_value = result.capture_path;
              return std::move(result.text);
            },
            [&](const TextSelectionData& selected) -> std::optional<std::string> {
              const std::size_t n = scalar_count(selected.text);
              step([&] {
                return fmt::format("TextSelection \u2192 {} chars (0ms, already captured)", n);
              });
              capture_path_text = fmt::format("text-selection(0ms,{}ch)", n);
              return selected.text;
            },
        },
        trigger.kind);
    capture_ms = whole_ms(std::chrono::steady_clock::now() - capture_start);
    const bool had_text = captured && !captured->empty();
    text = sanitize_captured_text(captured);
    if (had_text && !text) step([] { return std::string("text empty after sanitization"); });
    return next_stage;
  }

  StageVerdict evidence_validation() {
    const auto [proof_eligible, table_allow_empty] = evidence_rules(trigger);
    allow_empty = instant || table_allow_empty;
    auto proof_diagnostic = [&](std::string_view decision, std::string_view reason, bool allow,
                                std::uint64_t length) {
      log_selection_proof_diagnostic(
          log(), id, trigger,
          SelectionProofInputs{capture_path_text, &capture_candidates, uia_text_surface,
                               cursor_evidence, decision, reason, allow, length});
    };
    if (text && !proof_eligible) {
      proof_diagnostic("rejected", "selection-proof-missing", false, scalar_count(*text));
      return StageEnd{
          {}, "rejected", "selection-proof-missing", fmt::format(" durationMs={}", capture_ms)};
    }
    if (!text && !allow_empty) {
      proof_diagnostic("skipped", "no-text-selection-proof", false, 0);
      drop_after = "empty-capture";
      return StageEnd{{},
                      "skipped",
                      "no-text-selection-proof",
                      fmt::format(" cursorEvidence={} uiaTextSurface={} durationMs={}",
                                  cursor_evidence.value_or("none"), uia_text_surface, capture_ms)};
    }
    proof = std::string(
        selection_proof_source(trigger, text.has_value(), cursor_evidence, uia_text_surface));
    proof_diagnostic("eligible", "evidence-accepted", allow_empty, text ? scalar_count(*text) : 0);
    return next_stage;
  }

  StageVerdict selection_projection() {
    if (projection) return next_stage;
    SelectionCheckpointInput input;
    input.text = text;
    input.trigger_source = source_name;
    input.target = target;
    input.captured_at = unix_time_ms(pipeline.clock_);
    SelectionCapturePath path = SelectionCapturePath::passive_focused_uia;
    bool keyboard_copy = false;
    if (const auto* keyboard = std::get_if<KeyboardTriggerData>(&trigger.kind)) {
      keyboard_copy = keyboard->action != hooks::TriggerAction::select_all;
      if (keyboard_copy) path = SelectionCapturePath::user_clipboard_shortcut;
    } else if (std::holds_alternative<TextSelectionData>(trigger.kind)) {
      path = SelectionCapturePath::uia_event;
    } else if (session) {
      path = capture_path_value.value_or(SelectionCapturePath::passive_focused_uia);
      input.evidence_revision = session->evidence_revision;
      // UI Automation may report a quick gesture's text only after its
      // release: that late text joins this checkpoint through the session
      // id, instead of replacing the checkpoint the capsule was shown for.
      input.session_id = session->session_id;
    }
    input.source = path;
    const bool bound =
        text && (is_active_copy_path(path) || keyboard_copy || session_bound_evidence);
    input.authority =
        bound ? SelectionAuthority::selection_bound : SelectionAuthority::target_bound;
    projection = options().checkpoints->record_selection_checkpoint(trigger.input_epoch, false,
                                                                    std::move(input));
    if (!projection) return StageEnd{{}, "rejected", "projection-rejected", {}};
    return next_stage;
  }

  StageVerdict dedup() {
    if (!text) {
      step([&] {
        return fmt::format("no text captured, emitting with None (total {}ms)", capture_ms);
      });
    } else if (pipeline.is_duplicate_selection(trigger.input_epoch, *text,
                                               projection->evidence_ref)) {
      return skipped("duplicate-selection");
    } else {
      step([&] { return fmt::format("captured text ({} chars)", text->size()); });
    }
    return next_stage;
  }

  StageVerdict context() {
    const platform::Hwnd foreground = platform::get_foreground_window();
    if (target && target->hwnd)
      title = read_window_title(platform::Hwnd{static_cast<std::uintptr_t>(*target->hwnd)});
    if (!title) title = read_window_title(foreground);
    total_ms = whole_ms(std::chrono::steady_clock::now() - pipeline_start);
    text_length = text ? scalar_count(*text) : 0;
    step([&] {
      return fmt::format("capsule-trigger trigger={} | capture={}ms | total={}ms", source_name,
                         capture_ms, total_ms);
    });
    step([&] {
      return fmt::format(
          "capsule-trigger-detail trigger={} textLen={} allowEmpty={} sourceTargetPresent={} "
          "foregroundObserved={} "
          "capture={}ms total={}ms",
          source_name, text_length, allow_empty, target.has_value(), static_cast<bool>(foreground),
          capture_ms, total_ms);
    });
    return next_stage;
  }

  StageVerdict instant_translation() const {
    if (!instant) return next_stage;
    hooks::SelectionInstantTranslationRequest request;
    request.diagnostic_id = id;
    request.input_epoch = trigger.input_epoch;
    request.input_sequence = trigger.input_sequence;
    request.presentation =
        instant_config.presentation == hooks::InstantTranslationPresentation::mini
            ? hooks::SelectionPresentation::mini
            : hooks::SelectionPresentation::panel;
    request.compatibility_copy = instant_config.compatibility_copy;
    request.trigger = source_name;
    request.cursor = platform::Point{cursor.x, cursor.y};
    request.source_process = process_name;
    if (target && target->hwnd)
      request.source_hwnd = platform::Hwnd{static_cast<std::uintptr_t>(*target->hwnd)};
    if (target && target->pid) request.source_pid = *target->pid;
    request.selection = to_json(*projection);
    // A stale epoch or no application drops the record without a line.
    if (!continuity.is_current(trigger.input_epoch) || !options().emit_event) return dropped();
    if (auto emitted = hooks::emit_selection_instant_translation(options().emit_event, request);
        !emitted) {
      return StageEnd{{}, "failed", "event-emit-failed", fmt::format(" error={}", emitted.error())};
    }
    return StageEnd{{}, "forwarded", {}, fmt::format(" textLength={}", text_length)};
  }

  StageVerdict emit_validation() {
    std::optional<SelectionCursor> anchor, release, uia_event;
    std::visit(core::Overloaded{
                   [&](const MouseDoubleClickData&) { anchor = release = cursor; },
                   [&](const MouseTripleClickData&) { anchor = release = cursor; },
                   [&](const MouseLongPressData&) { anchor = release = cursor; },
                   [&](const TextSelectionData&) { anchor = release = cursor; },
                   [&](const DragSelectData&) { release = cursor; },
                   [&](const SelectionSessionData& data) {
                     anchor = data.anchor;
                     release = data.release;
                     uia_event = data.uia_event_cursor;
                   },
                   [](const auto&) {},
               },
               trigger.kind);
    payload.input_epoch = trigger.input_epoch;
    payload.input_sequence = trigger.input_sequence;
    payload.diagnostic_id = id;
    payload.selection_proof_source = proof;
    payload.allow_empty = allow_empty;
    payload.selection = projection;
    payload.cursor = cursor;
    payload.anchor_cursor = anchor;
    payload.release_cursor = release;
    payload.uia_event_cursor = uia_event;
    payload.mouse_seq = mouse_seq_of(trigger);
    payload.monitor = monitor->work_area;
    payload.dpi_scale = monitor->scale_factor;
    payload.trigger = source_name;
    payload.source_process = process_name;
    if (target) {
      payload.source_hwnd = target->hwnd;
      payload.source_pid = target->pid;
    }
    payload.window_title = title.value_or(std::string());
    payload.emitted_at_ms = unix_time_ms(pipeline.clock_);
    payload.native_total_ms = total_ms;
    if (!continuity.is_current(trigger.input_epoch)) return skipped("stale-input-epoch");
    return next_stage;
  }

  StageVerdict emit() const {
    if (options().delivery == nullptr) return StageEnd{{}, "failed", "app-handle-unavailable", {}};
    if (auto staged = options().delivery->stage_capsule_trigger_delivery(payload); !staged) {
      return StageEnd{{}, "failed", "event-emit-failed", fmt::format(" error={}", staged.error())};
    }
    return StageEnd{{},
                    "forwarded",
                    "renderer-pending",
                    fmt::format(" textLength={} durationMs={}", text_length, total_ms)};
  }
};

void SelectionPipeline::process_capsule_trigger(PipelineTrigger trigger) {
  Transaction tx(*this, std::move(trigger));
  const auto stage = [&tx](std::string_view name, auto run) {
    return TransactionStage{name, [&tx, run] { return (tx.*run)(); }};
  };
  const TransactionStage stages[] = {
      stage("input-continuity", &Transaction::input_continuity),
      stage("source-target", &Transaction::source_target),
      stage("session-checkpoint", &Transaction::session_checkpoint),
      stage("policy", &Transaction::policy),
      stage("application-filter", &Transaction::application_filter),
      stage("monitor", &Transaction::monitor_at_cursor),
      stage("source-validation", &Transaction::source_validation),
      stage("capture", &Transaction::capture),
      stage("evidence-validation", &Transaction::evidence_validation),
      stage("input-continuity", &Transaction::input_continuity),
      stage("selection-projection", &Transaction::selection_projection),
      stage("dedup", &Transaction::dedup),
      stage("context", &Transaction::context),
      stage(instant_translation_stage, &Transaction::instant_translation),
      stage("emit-validation", &Transaction::emit_validation),
      stage("emit", &Transaction::emit),
  };
  run_capture_transaction(stages, [&tx](const StageEnd& end) { tx.write_terminal(end); });
}

}  // namespace velquist_lib::selection_capture
