#include "src/selection_capture/selection_pipeline.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "src/core/ascii.h"
#include "src/diagnostic_logging/diagnostic_sequence.h"
#include "src/log_redaction/text_classes.h"
#include "src/platform/display.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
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

bool is_mouse_kind(const PipelineTrigger& trigger) {
  const auto index = trigger.kind.index();
  return index >= 2 && index <= 5;
}

bool trigger_enabled(const PipelineTrigger& trigger, const hooks::CapsuleHooksConfig& config) {
  switch (trigger.kind.index()) {
    case 0: {
      const auto action = std::get<KeyboardTriggerData>(trigger.kind).action;
      return std::ranges::find(config.trigger_actions, action) != config.trigger_actions.end();
    }
    case 1: return true;
    case 2: return config.mouse_double_click_enabled;
    case 3: return config.mouse_triple_click_enabled;
    case 4: return config.long_press_enabled;
    case 5: return config.drag_select_enabled;
    case 6:
      switch (std::get<SelectionSessionData>(trigger.kind).kind) {
        case SessionKind::double_click: return config.mouse_double_click_enabled;
        case SessionKind::drag_select: return config.drag_select_enabled;
        case SessionKind::shift_click_select: return config.shift_click_select_enabled;
      }
      return false;
    default: return config.text_selection_enabled;
  }
}

// Proof eligible, allow empty.
std::pair<bool, bool> evidence_rules(const PipelineTrigger& trigger) {
  switch (trigger.kind.index()) {
    case 5:
    case 7: return {true, false};
    case 6: {
      const auto& session = std::get<SelectionSessionData>(trigger.kind);
      switch (session.kind) {
        case SessionKind::shift_click_select: return {true, session.selection_proof};
        case SessionKind::drag_select: return {session.selection_proof, session.selection_proof};
        case SessionKind::double_click: return {session.selection_proof, !session.pending_proof};
      }
      return {false, false};
    }
    default: return {true, true};
  }
}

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
  const platform::Hmonitor monitor =
      platform::monitor_from_point(platform::Point{point.x, point.y}, platform::monitor_default::tonearest);
  if (!monitor) return std::nullopt;
  auto info = platform::get_monitor_info(monitor);
  if (!info) return std::nullopt;
  std::uint32_t dpi = platform::get_dpi_for_monitor(monitor).value_or(platform::default_dpi);
  if (dpi == 0) dpi = platform::default_dpi;
  return MonitorAtPoint{WorkArea{info->work.left, info->work.top, info->work.width(), info->work.height()},
                        static_cast<double>(dpi) / static_cast<double>(platform::default_dpi)};
}

std::string_view selection_proof_source(const PipelineTrigger& trigger, bool has_text,
                                        std::optional<std::string_view> cursor_evidence, bool uia_text_surface) {
  if (has_text) return "captured-text";
  if (cursor_evidence == "system-handle") return "system-text-cursor";
  if (cursor_evidence == "visual-equivalent") return "visual-equivalent-text-cursor";
  if (uia_text_surface) return "uia-text-surface";
  const auto index = trigger.kind.index();
  if (index >= 2 && index <= 4) return "legacy-pointer-trigger-intent";
  if (index <= 1) return "keyboard-trigger-intent";
  if (index == 6 && std::get<SelectionSessionData>(trigger.kind).selection_proof) return "selection-session-proof";
  return "none";
}

SelectionPipeline::SelectionPipeline(SelectionPipelineOptions options)
    : clock_(options.clock ? *options.clock : core::system_clock()),
      log_(options.log ? *options.log : semantic_selection_log()),
      options_(std::move(options)) {
  if (options_.cursor_shape == nullptr) {
    own_cursor_shape_ = std::make_unique<CursorShapeEvidence>(CursorShapeEvidenceOptions{&log_, {}, {}});
    options_.cursor_shape = own_cursor_shape_.get();
  }
}

SelectionPipeline::~SelectionPipeline() { stop(); }

void SelectionPipeline::start() {
  std::lock_guard lock(channels_mutex_);
  if (!listeners_.empty()) return;
  auto uia = core::channel<PipelineTrigger>();
  auto mouse = core::channel<PipelineTrigger>();
  auto keyboard = core::channel<PipelineTrigger>();
  uia_sender_ = std::move(uia.sender);
  mouse_sender_ = std::move(mouse.sender);
  keyboard_sender_ = std::move(keyboard.sender);
  listeners_.emplace_back([this, receiver = std::move(uia.receiver)]() mutable { run_uia_listener(std::move(receiver)); });
  listeners_.emplace_back(
      [this, receiver = std::move(mouse.receiver)]() mutable { run_mouse_listener(std::move(receiver)); });
  listeners_.emplace_back(
      [this, receiver = std::move(keyboard.receiver)]() mutable { run_keyboard_listener(std::move(receiver)); });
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
      return fmt::format("[thread-panic] {} panicked; panic hook should have written panic.log", label);
    });
  }
}

void SelectionPipeline::run_uia_listener(core::Receiver<PipelineTrigger> receiver) {
  log_line(log_, SemanticLogKind::step, pipeline_log_target, [] { return std::string("UIA listener started"); });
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
  log_line(log_, SemanticLogKind::lifecycle, pipeline_log_target, [] { return std::string("UIA listener stopped"); });
}

void SelectionPipeline::run_mouse_listener(core::Receiver<PipelineTrigger> receiver) {
  log_line(log_, SemanticLogKind::step, pipeline_log_target, [] { return std::string("mouse listener started"); });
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
  log_line(log_, SemanticLogKind::lifecycle, pipeline_log_target, [] { return std::string("mouse listener stopped"); });
}

void SelectionPipeline::run_keyboard_listener(core::Receiver<PipelineTrigger> receiver) {
  log_line(log_, SemanticLogKind::step, pipeline_log_target, [] { return std::string("keyboard listener started"); });
  auto last = clock_.monotonic() - keyboard_trigger_throttle;
  for (;;) {
    auto received = receiver.recv();
    if (!received) break;
    PipelineTrigger trigger = std::move(*received);
    if (!options_.continuity->is_current(trigger.input_epoch)) continue;
    if (trigger.kind.index() != 1) {
      const auto now = clock_.monotonic();
      if (now - last < keyboard_trigger_throttle) continue;
      last = now;
    }
    guarded_process(std::move(trigger), "pipeline.keyboard.process_event");
  }
  log_line(log_, SemanticLogKind::lifecycle, pipeline_log_target, [] { return std::string("keyboard listener stopped"); });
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

void SelectionPipeline::process_capsule_trigger(PipelineTrigger trigger) {
  const auto& continuity = *options_.continuity;
  const std::string id =
      fmt::format("capsule-{}-{}", options_.process_id, diagnostic_logging::next_diagnostic_sequence());
  const auto pipeline_start = std::chrono::steady_clock::now();
  const std::string kind_name(trigger_kind_name(trigger));
  auto terminal = [&](SemanticLogKind kind, std::string text) {
    log_line(log_, kind, pipeline_log_target, [&] { return std::move(text); });
  };
  auto step = [&](auto&& format) { log_line(log_, SemanticLogKind::step, pipeline_log_target, format); };
  auto skipped = [&](std::string_view stage, std::string_view reason, std::string_view trigger_name) {
    terminal(SemanticLogKind::expected_skip,
             fmt::format("[capsule.trigger.terminal] diagnosticId={} operation=capsule-trigger outcome=skipped "
                         "stage={} reason={} trigger={}",
                         id, stage, reason, trigger_name));
  };
  auto keyboard_drop = [&](std::string_view reason) {
    if (const auto* keyboard = std::get_if<KeyboardTriggerData>(&trigger.kind)) {
      step([&] {
        return fmt::format("keyboard trigger dropped action={} reason={} no-dismiss",
                           hooks::trigger_action_text(keyboard->action), reason);
      });
    }
  };
  const platform::Hwnd capsule = options_.capsule_window ? options_.capsule_window() : platform::null_hwnd;
  auto is_capsule_window = [&](std::optional<std::int64_t> hwnd) {
    return capsule && hwnd && root_of(platform::Hwnd{static_cast<std::uintptr_t>(*hwnd)}) == root_of(capsule);
  };

  // Input continuity.
  if (!continuity.is_current(trigger.input_epoch)) {
    skipped("input-continuity", "stale-input-epoch", kind_name);
    return;
  }
  const SelectionCursor cursor = trigger_cursor(trigger);
  auto* session = std::get_if<SelectionSessionData>(&trigger.kind);

  // Source process and target (the session's evidence checkpoint needs them first).
  std::uint32_t pid = trigger_source_pid(trigger);
  std::int64_t hwnd = trigger_source_hwnd(trigger);
  if (is_mouse_kind(trigger)) {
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
  const std::string process_name = lowercase_process_name_of_pid(pid).value_or(std::string());
  std::optional<SelectionTarget> target;
  if (hwnd != 0 || pid != 0) {
    SelectionTarget made;
    if (hwnd != 0) made.hwnd = hwnd;
    if (pid != 0) made.pid = pid;
    if (!process_name.empty()) made.process = process_name;
    made.cursor = cursor;
    target = std::move(made);
  }

  // Session evidence checkpoint.
  std::optional<SelectionCheckpointSnapshot> projection;
  const bool session_bound_evidence = session && session->session_id && session->uia_text &&
                                      session->selection_proof && session->uia_event_cursor &&
                                      session->evidence_revision != 0 && *session->session_id != 0 &&
                                      session->source_hwnd != 0 && session->source_pid != 0;
  if (session_bound_evidence) {
    if (auto cleaned = sanitize_captured_text(session->uia_text); cleaned && !is_capsule_window(hwnd)) {
      SelectionCheckpointInput input;
      input.capture_path = fmt::format("session-uia(0ms,{}ch)", scalar_count(*cleaned));
      input.text = std::move(cleaned);
      input.trigger_source = std::string(session_kind_text(session->kind));
      input.target = target;
      input.session_id = session->session_id;
      input.evidence_revision = session->evidence_revision;
      input.source = SelectionCapturePath::selection_session_uia;
      input.authority = SelectionAuthority::selection_bound;
      input.captured_at = unix_time_ms(clock_);
      projection = options_.checkpoints->record_selection_checkpoint(trigger.input_epoch, true, std::move(input));
    }
  }

  log_line(log_, SemanticLogKind::hot_path, pipeline_log_target,
           [&] { return fmt::format("[hook-pipeline] diagnosticId={} event-received type={}", id, kind_name); });

  // Policy.
  hooks::CapsuleHooksConfig config;
  if (auto stored = options_.hooks_config ? options_.hooks_config() : std::nullopt) {
    config = std::move(*stored);
  } else {
    config = hooks::CapsuleHooksConfig{};
    config.enabled = false;
    config.mouse_double_click_enabled = config.drag_select_enabled = config.mouse_triple_click_enabled = false;
    config.shift_click_select_enabled = config.long_press_enabled = config.text_selection_enabled = false;
  }
  // Instant translation takes the selection gestures when the settings say
  // so and its presentation can be seen.
  const hooks::SelectionInstantTranslationConfig instant_config =
      options_.instant_translation_config ? options_.instant_translation_config()
                                          : hooks::SelectionInstantTranslationConfig{};
  const bool panel_visible = options_.translation_panel_visible && options_.translation_panel_visible();
  const bool instant_presentable =
      instant_config.enabled && (instant_config.presentation == hooks::InstantTranslationPresentation::mini ||
                                 !instant_config.panel_visible_only || panel_visible);
  const std::size_t kind_index = trigger.kind.index();
  const bool instant = instant_presentable && (kind_index == 1 || kind_index == 2 || kind_index == 3 ||
                                               kind_index == 5 || kind_index == 6);
  if (!instant) {
    // Keyboard selections serve instant translation only.
    if (kind_index == 1) return;
    if (const auto* keyboard = std::get_if<KeyboardTriggerData>(&trigger.kind);
        keyboard && keyboard->action == hooks::TriggerAction::select_all && instant_presentable) {
      return;
    }
  }
  if (!instant && !config.enabled) {
    skipped("policy", "capsule-disabled", kind_name);
    keyboard_drop("capsule-disabled");
    return;
  }
  {
    std::lock_guard lock(suppression_mutex_);
    if (suppressed_until_ && *suppressed_until_ > clock_.monotonic()) {
      skipped("policy", "suppressed", kind_name);
      return;
    }
  }
  if (!instant && !trigger_enabled(trigger, config)) {
    keyboard_drop("trigger-disabled");
    if (trigger.kind.index() == 7) step([] { return std::string("TextSelection blocked \u2014 text_selection_enabled=false"); });
    skipped("policy", "trigger-disabled", kind_name);
    return;
  }
  if (const auto* selected = std::get_if<TextSelectionData>(&trigger.kind)) {
    step([&] { return fmt::format("TextSelection allowed, text={} chars", scalar_count(selected->text)); });
  }
  const std::string source_name(trigger_source_name(trigger));

  // Application filter.
  if (!instant && !process_name.empty()) {
    bool whitelisted = false;
    bool whitelist_active = false;
    for (const auto& entry : config.app_filter.whitelist) {
      if (entry.platform != hooks::ApplicationPlatform::win32) continue;
      whitelist_active = true;
      whitelisted = whitelisted || entry_matches(entry, process_name);
    }
    std::optional<std::string_view> refusal;
    if (!whitelisted) {
      const bool blacklisted = std::ranges::any_of(config.app_filter.blacklist,
                                                   [&](const auto& entry) { return entry_matches(entry, process_name); });
      if (blacklisted) {
        refusal = "skip: source process is in blacklist";
      } else if (whitelist_active) {
        refusal = "skip: source process is not in whitelist (whitelist is active)";
      }
    }
    if (refusal) {
      step([&] { return std::string(*refusal); });
      keyboard_drop("process-filtered");
      skipped("application-filter", "process-filtered", source_name);
      return;
    }
  }

  // Monitor.
  const auto monitor = monitor_scale_factor_at_point(cursor);
  if (!monitor) {
    terminal(SemanticLogKind::unavailable,
             fmt::format("[capsule.trigger.terminal] diagnosticId={} operation=capsule-trigger outcome=unavailable "
                         "stage=monitor reason=monitor-info-unavailable trigger={}",
                         id, source_name));
    keyboard_drop("monitor-info-unavailable");
    return;
  }

  // Source validation.
  if (target && is_capsule_window(target->hwnd)) {
    skipped("source-validation", "light-window-source", source_name);
    return;
  }
  if (trigger.kind.index() == 2) {
    options_.recent_context->record_recent_trigger_context(trigger.input_epoch, source_name, target, cursor);
  }

  // Cursor evidence. The session's own sighting of the system I-beam proves
  // a selection gesture, not its text: the probe still runs. A cursor that
  // only looks like the I-beam proves it without the probe.
  const std::optional<std::string_view> cursor_evidence = options_.cursor_shape->classify_cursor_shape(trigger, id);
  if (session && session->existing_proof) session->selection_proof = true;

  // Capture.
  const auto capture_start = std::chrono::steady_clock::now();
  std::string capture_path_text;
  std::optional<std::string> captured;
  std::optional<SelectionCapturePath> capture_path_value;
  bool uia_text_surface = false;
  std::vector<UiaCapabilitySnapshot> capture_candidates;
  CaptureStage& capture = *options_.capture;
  switch (trigger.kind.index()) {
    case 0: {
      const auto& keyboard = std::get<KeyboardTriggerData>(trigger.kind);
      if (keyboard.action == hooks::TriggerAction::select_all) {
        captured = capture.poll_focused_selection(capture_path_text);
      } else if (options_.read_clipboard_direct) {
        captured = options_.read_clipboard_direct(capture_path_text, keyboard.clipboard_sequence, keyboard.source_pid);
      }
      break;
    }
    case 1:
    case 3:
    case 4:
    case 5: captured = capture.prefetch_focused_selection(capture_path_text); break;
    case 2: captured = capture.prefetch_double_click_selection(capture_path_text); break;
    case 6: {
      auto result = capture.capture_session_selection(trigger, capture_path_text);
      if (result.point_probe) {
        log_point_probe_terminal(log_, id, trigger.input_epoch, trigger.input_sequence, session, *result.point_probe);
      }
      captured = std::move(result.text);
      capture_candidates = std::move(result.candidates);
      uia_text_surface = result.uia_text_surface;
      capture_path_value = result.capture_path;
      break;
    }
    default: {
      const auto& selected = std::get<TextSelectionData>(trigger.kind);
      const std::size_t n = scalar_count(selected.text);
      step([&] { return fmt::format("TextSelection \u2192 {} chars (0ms, already captured)", n); });
      capture_path_text = fmt::format("text-selection(0ms,{}ch)", n);
      captured = selected.text;
    }
  }
  const std::uint64_t capture_ms = whole_ms(std::chrono::steady_clock::now() - capture_start);
  const bool had_text = captured && !captured->empty();
  std::optional<std::string> text = sanitize_captured_text(captured);
  if (had_text && !text) step([] { return std::string("text empty after sanitization"); });

  // Evidence validation.
  const auto [proof_eligible, table_allow_empty] = evidence_rules(trigger);
  const bool allow_empty = instant || table_allow_empty;
  auto proof_diagnostic = [&](std::string_view decision, std::string_view reason, bool allow, std::uint64_t length) {
    log_selection_proof_diagnostic(log_, id, trigger,
                                   SelectionProofInputs{capture_path_text, &capture_candidates, uia_text_surface,
                                                        cursor_evidence, decision, reason, allow, length});
  };
  if (text && !proof_eligible) {
    proof_diagnostic("rejected", "selection-proof-missing", false, scalar_count(*text));
    terminal(SemanticLogKind::safety_rejected,
             fmt::format("[capsule.trigger.terminal] diagnosticId={} operation=capsule-trigger outcome=rejected "
                         "stage=evidence-validation reason=selection-proof-missing trigger={} durationMs={}",
                         id, source_name, capture_ms));
    return;
  }
  if (!text && !allow_empty) {
    proof_diagnostic("skipped", "no-text-selection-proof", false, 0);
    terminal(SemanticLogKind::expected_skip,
             fmt::format("[capsule.trigger.terminal] diagnosticId={} operation=capsule-trigger outcome=skipped "
                         "stage=evidence-validation reason=no-text-selection-proof trigger={} cursorEvidence={} "
                         "uiaTextSurface={} durationMs={}",
                         id, source_name, cursor_evidence.value_or("none"), uia_text_surface, capture_ms));
    keyboard_drop("empty-capture");
    return;
  }
  const std::string proof(selection_proof_source(trigger, text.has_value(), cursor_evidence, uia_text_surface));
  proof_diagnostic("eligible", "evidence-accepted", allow_empty, text ? scalar_count(*text) : 0);

  // Cursors of the payload.
  std::optional<SelectionCursor> anchor, release, uia_event;
  switch (trigger.kind.index()) {
    case 2:
    case 3:
    case 4:
    case 7: anchor = release = cursor; break;
    case 5: release = cursor; break;
    case 6:
      anchor = session->anchor;
      release = session->release;
      uia_event = session->uia_event_cursor;
      break;
    default: break;
  }

  if (!continuity.is_current(trigger.input_epoch)) {
    skipped("input-continuity", "stale-input-epoch", source_name);
    return;
  }

  // Selection projection.
  if (!projection) {
    SelectionCheckpointInput input;
    input.text = text;
    input.trigger_source = source_name;
    input.target = target;
    input.captured_at = unix_time_ms(clock_);
    SelectionCapturePath path = SelectionCapturePath::passive_focused_uia;
    bool keyboard_copy = false;
    if (const auto* keyboard = std::get_if<KeyboardTriggerData>(&trigger.kind)) {
      keyboard_copy = keyboard->action != hooks::TriggerAction::select_all;
      if (keyboard_copy) path = SelectionCapturePath::user_clipboard_shortcut;
    } else if (trigger.kind.index() == 7) {
      path = SelectionCapturePath::uia_event;
    } else if (session) {
      path = capture_path_value.value_or(SelectionCapturePath::passive_focused_uia);
      input.evidence_revision = session->evidence_revision;
      if (path == SelectionCapturePath::selection_session_uia) input.session_id = session->session_id;
    }
    input.source = path;
    const auto ordinal = static_cast<int>(path);
    const bool bound = text && ((ordinal >= 5 && ordinal <= 8) || keyboard_copy || session_bound_evidence);
    input.authority = bound ? SelectionAuthority::selection_bound : SelectionAuthority::target_bound;
    projection = options_.checkpoints->record_selection_checkpoint(trigger.input_epoch, false, std::move(input));
    if (!projection) {
      terminal(SemanticLogKind::safety_rejected,
               fmt::format("[capsule.trigger.terminal] diagnosticId={} operation=capsule-trigger outcome=rejected "
                           "stage=selection-projection reason=projection-rejected trigger={}",
                           id, source_name));
      return;
    }
  }

  // Deduplication.
  if (!text) {
    step([&] { return fmt::format("no text captured, emitting with None (total {}ms)", capture_ms); });
  } else if (is_duplicate_selection(trigger.input_epoch, *text, projection->evidence_ref)) {
    skipped("dedup", "duplicate-selection", source_name);
    return;
  } else {
    step([&] { return fmt::format("captured text ({} chars)", text->size()); });
  }

  // Context and emit.
  const platform::Hwnd foreground = platform::get_foreground_window();
  std::optional<std::string> title;
  if (target && target->hwnd) title = read_window_title(platform::Hwnd{static_cast<std::uintptr_t>(*target->hwnd)});
  if (!title) title = read_window_title(foreground);
  const std::uint64_t total_ms = whole_ms(std::chrono::steady_clock::now() - pipeline_start);
  const std::size_t text_length = text ? scalar_count(*text) : 0;
  step([&] {
    return fmt::format("capsule-trigger trigger={} | capture={}ms | total={}ms", source_name, capture_ms, total_ms);
  });
  step([&] {
    return fmt::format(
        "capsule-trigger-detail trigger={} textLen={} allowEmpty={} sourceTargetPresent={} foregroundObserved={} "
        "capture={}ms total={}ms",
        source_name, text_length, allow_empty, target.has_value(), static_cast<bool>(foreground), capture_ms, total_ms);
  });
  if (instant) {
    hooks::SelectionInstantTranslationRequest request;
    request.diagnostic_id = id;
    request.input_epoch = trigger.input_epoch;
    request.input_sequence = trigger.input_sequence;
    request.presentation = instant_config.presentation == hooks::InstantTranslationPresentation::mini
                               ? hooks::SelectionPresentation::mini
                               : hooks::SelectionPresentation::panel;
    request.compatibility_copy = instant_config.compatibility_copy;
    request.trigger = source_name;
    request.cursor = platform::Point{cursor.x, cursor.y};
    request.source_process = process_name;
    if (target && target->hwnd) request.source_hwnd = platform::Hwnd{static_cast<std::uintptr_t>(*target->hwnd)};
    if (target && target->pid) request.source_pid = *target->pid;
    request.selection = to_json(*projection);
    // A stale epoch or no application drops the record without a line.
    if (!continuity.is_current(trigger.input_epoch) || !options_.emit_event) return;
    if (auto emitted = hooks::emit_selection_instant_translation(options_.emit_event, request); !emitted) {
      terminal(SemanticLogKind::terminal_failure,
               fmt::format("[selection-instant-translation.terminal] diagnosticId={} outcome=failed "
                           "reason=event-emit-failed error={}",
                           id, emitted.error()));
      return;
    }
    step([&] {
      return fmt::format("[selection-instant-translation.forwarded] diagnosticId={} outcome=forwarded textLength={}",
                         id, text_length);
    });
    return;
  }
  CapsuleTriggerPayload payload;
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
  payload.emitted_at_ms = unix_time_ms(clock_);
  payload.native_total_ms = total_ms;

  if (!continuity.is_current(trigger.input_epoch)) {
    skipped("emit-validation", "stale-input-epoch", source_name);
    return;
  }
  if (options_.delivery == nullptr) {
    terminal(SemanticLogKind::terminal_failure,
             fmt::format("[capsule.trigger.terminal] diagnosticId={} operation=capsule-trigger outcome=failed "
                         "stage=emit reason=app-handle-unavailable trigger={}",
                         id, source_name));
    return;
  }
  if (auto staged = options_.delivery->stage_capsule_trigger_delivery(payload); !staged) {
    terminal(SemanticLogKind::terminal_failure,
             fmt::format("[capsule.trigger.terminal] diagnosticId={} operation=capsule-trigger outcome=failed "
                         "stage=emit reason=event-emit-failed trigger={} error={}",
                         id, source_name, staged.error()));
    return;
  }
  step([&] {
    return fmt::format(
        "[capsule.trigger.forwarded] diagnosticId={} operation=capsule-trigger outcome=forwarded stage=emit "
        "reason=renderer-pending trigger={} textLength={} durationMs={}",
        id, source_name, text_length, total_ms);
  });
}

}  // namespace velquist_lib::selection_capture
