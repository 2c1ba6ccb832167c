#include "src/selection_capture/text_selection_handler.h"

#include <fmt/format.h>

#include "src/core/utf.h"
#include "src/log_redaction/text_classes.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/selection_capture/focused_uia_probe.h"
#include "src/selection_capture/process_observation.h"
#include "src/selection_capture/selection_text.h"
#include "src/selection_capture/uia_selection_reader.h"

namespace velquist_lib::selection_capture {

namespace {

using runtime_logging::SemanticLogKind;
constexpr std::string_view uia_target = "velquist_lib::hooks::uia";

struct RootWindow {
  platform::Hwnd hwnd;
  platform::ProcessId pid = 0;
};

RootWindow root_window_of(platform::Hwnd hwnd) {
  platform::Hwnd root = platform::get_ancestor(hwnd, platform::ga::root);
  if (!root) root = hwnd;
  platform::ProcessId pid = 0;
  (void)platform::get_window_thread_process_id(root, &pid);
  return RootWindow{root, pid};
}

bool outside_proximity(const platform::Rect& rect, platform::Point cursor) {
  return cursor.x < rect.left - uia_sender_proximity_px ||
         cursor.x > rect.right + uia_sender_proximity_px ||
         cursor.y < rect.top - uia_sender_proximity_px ||
         cursor.y > rect.bottom + uia_sender_proximity_px;
}

// The first selected range's text, trimmed; nothing on any failure.
std::optional<std::string> selected_text(platform::UiaElement& sender) {
  auto pattern = sender.text_pattern();
  if (!pattern || !*pattern) return std::nullopt;
  auto ranges = (*pattern)->get_selection();
  if (!ranges || ranges->empty() || !ranges->front()) return std::nullopt;
  auto text = ranges->front()->get_text(-1);
  if (!text) return std::nullopt;
  std::string trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Milliseconds since `then`; an instant in the future counts as 0.
std::int64_t age_ms(hooks::MonotonicInstant then, hooks::MonotonicInstant now) {
  if (then > now) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
}

bool is_recent(hooks::MonotonicInstant then, hooks::MonotonicInstant now) {
  return age_ms(then, now) < recent_mouse_input_window.count();
}

}  // namespace

std::optional<std::string_view> recent_selection_intent(const RecentMouseInput& input,
                                                        hooks::MonotonicInstant now) {
  if (!input.selection_intent || !is_recent(input.selection_intent->first, now))
    return std::nullopt;
  return hooks::mouse_gesture_kind_text(input.selection_intent->second);
}

bool has_recent_enabled_selection_trigger(const RecentMouseInput& input,
                                          hooks::MonotonicInstant now,
                                          const std::optional<hooks::CapsuleHooksConfig>& config) {
  if (!input.selection_intent || !is_recent(input.selection_intent->first, now)) return false;
  if (!config || !config->enabled || !config->text_selection_enabled) return false;
  switch (input.selection_intent->second) {
    case hooks::MouseGestureKind::double_click:
      return config->mouse_double_click_enabled;
    case hooks::MouseGestureKind::drag_select:
      return config->drag_select_enabled;
    case hooks::MouseGestureKind::triple_click:
      return config->mouse_triple_click_enabled;
    case hooks::MouseGestureKind::shift_click_select:
      return config->shift_click_select_enabled;
    case hooks::MouseGestureKind::long_press:
      return config->long_press_enabled;
  }
  return false;
}

bool had_recent_left_click(const RecentMouseInput& input, hooks::MonotonicInstant now) {
  return input.left_click && is_recent(*input.left_click, now);
}

bool is_duplicate_uia_text_selection(const LastUiaTextSelection& last, std::uint64_t input_epoch,
                                     const hooks::WindowIdentity& sender, std::string_view text,
                                     hooks::MonotonicInstant now) {
  return last.input_epoch == input_epoch && last.sender.same_window(sender) && last.text == text &&
         now >= last.at && now - last.at < duplicate_uia_selection_window;
}

std::optional<hooks::WindowIdentity> resolve_uia_sender_window(platform::UiaElement& sender,
                                                               platform::Point cursor) {
  platform::ProcessId element_pid = sender.current_process_id().value_or(0);
  const platform::Hwnd under = platform::window_from_point(cursor);
  auto native = sender.current_native_window_handle();
  if (native && *native) {
    if (!under) return std::nullopt;
    const RootWindow mine = root_window_of(*native);
    const RootWindow theirs = root_window_of(under);
    if (mine.hwnd != theirs.hwnd || mine.pid == 0 || theirs.pid == 0) return std::nullopt;
    return hooks::WindowIdentity{true, mine.hwnd, mine.pid};
  }
  if (!under) return std::nullopt;
  const RootWindow theirs = root_window_of(under);
  if (element_pid == 0 || element_pid != theirs.pid) return std::nullopt;
  return hooks::WindowIdentity{true, theirs.hwnd, element_pid};
}

void record_late_uia_checkpoint(SelectionCheckpointStore& checkpoints, const core::Clock& clock,
                                std::uint64_t input_epoch, std::string_view session_kind,
                                platform::Point cursor, const hooks::WindowIdentity& sender,
                                std::string text, std::uint64_t session_id,
                                std::uint64_t evidence_revision) {
  SelectionCheckpointInput input;
  input.session_id = session_id;
  input.evidence_revision = evidence_revision;
  if (sender.hwnd || sender.process_id != 0) {
    SelectionTarget target;
    target.hwnd = static_cast<std::int64_t>(sender.hwnd.value);
    if (sender.process_id != 0) {
      target.pid = sender.process_id;
      target.process = lowercase_process_name_of_pid(sender.process_id);
    }
    target.cursor = SelectionCursor{cursor.x, cursor.y};
    input.target = std::move(target);
  }
  input.capture_path = fmt::format("uia-event-sender(0ms,{}ch)", scalar_count(text));
  input.text = std::move(text);
  input.trigger_source = std::string(session_kind);
  const std::int64_t now_ms = clock.unix_ms();
  input.captured_at = now_ms > 0 ? static_cast<std::uint64_t>(now_ms) : 0;
  input.authority = SelectionAuthority::selection_bound;
  input.source = SelectionCapturePath::selection_session_uia;
  (void)checkpoints.record_selection_checkpoint(input_epoch, true, std::move(input));
}

TextSelectionHandler::TextSelectionHandler(TextSelectionHandlerOptions options)
    : clock_(options.clock ? *options.clock : core::system_clock()),
      log_(options.log ? *options.log : semantic_selection_log()),
      options_(std::move(options)) {
  if (!options_.cursor) options_.cursor = [] { return platform::get_cursor_pos(); };
}

std::shared_ptr<platform::UiaAutomation> TextSelectionHandler::automation() {
  std::lock_guard lock(automation_mutex_);
  if (!automation_tried_) {
    automation_tried_ = true;
    if (options_.automation) {
      automation_ = options_.automation();
    } else if (auto made = platform::create_uia_automation()) {
      automation_ = *made;
    }
  }
  return automation_;
}

void TextSelectionHandler::handle_uia_text_selection_changed(
    const std::shared_ptr<platform::UiaElement>& sender) {
  if (!sender || options_.continuity == nullptr || options_.sessions == nullptr) return;
  const auto epoch = options_.continuity->stable_open_epoch();
  if (!epoch) return;
  const std::uint64_t sequence = options_.continuity->next_input_sequence();
  platform::Point cursor{0, 0};
  if (auto at = options_.cursor()) cursor = *at;
  if (auto rect = sender->current_bounding_rectangle(); rect && outside_proximity(*rect, cursor))
    return;

  auto walker = automation();
  if (auto match = find_interactive_selection_control(walker.get(), *sender)) {
    log_line(log_, SemanticLogKind::expected_skip, uia_target, [&] {
      return fmt::format(
          "[selection-uia] ignored-text-selection reason=interactive-control-context depth={} "
          "ct={} maxDepth={} "
          "cursor=({}, {})",
          match->depth, match->control_type, interactive_context_depth, cursor.x, cursor.y);
    });
    return;
  }
  std::optional<std::string> text = selected_text(*sender);
  log_sender_diagnostic(*sender, cursor, text ? scalar_count(*text) : 0);
  if (!text) return;
  if (!options_.continuity->is_current(*epoch)) return;
  const auto identity = resolve_uia_sender_window(*sender, cursor);
  if (!identity) {
    log_line(log_, SemanticLogKind::step, uia_target, [&] {
      return fmt::format(
          "[selection-uia] ignored-text-selection reason=unverified-sender-window cursor={},{}",
          cursor.x, cursor.y);
    });
    return;
  }
  const std::size_t chars = scalar_count(*text);
  const auto outcome = options_.sessions->record_uia_text_evidence(*epoch, clock_.monotonic(),
                                                                   cursor, *identity, *text);
  using Kind = hooks::UiaTextEvidenceOutcome::Kind;
  if (outcome.kind == Kind::recorded) {
    log_line(log_, SemanticLogKind::hot_path, uia_target, [&] {
      return fmt::format("UIA: recorded text evidence for active session #{} ({} chars)",
                         outcome.session_id, chars);
    });
    return;
  }
  if (outcome.kind == Kind::late) {
    if (options_.checkpoints != nullptr) {
      record_late_uia_checkpoint(*options_.checkpoints, clock_, *epoch,
                                 hooks::selection_session_kind_text(outcome.session_kind), cursor,
                                 *identity, std::move(*text), outcome.session_id, outcome.revision);
    }
    log_line(log_, SemanticLogKind::hot_path, uia_target, [&] {
      return fmt::format("UIA: recorded late text evidence after session #{} commit ({} chars)",
                         outcome.session_id, chars);
    });
    return;
  }

  // No session: forwarded only when the user just made an enabled selection gesture.
  const RecentMouseInput recent =
      options_.recent_input ? options_.recent_input() : RecentMouseInput{};
  const auto now = clock_.monotonic();
  const auto intent = recent_selection_intent(recent, now);
  const auto config = options_.hooks_config ? options_.hooks_config() : std::nullopt;
  if (has_recent_enabled_selection_trigger(recent, now, config)) {
    forward_text_selection(*epoch, sequence, cursor, *identity, std::move(*text));
    return;
  }
  if (had_recent_left_click(recent, now)) {
    log_line(log_, SemanticLogKind::expected_skip, uia_target, [&] {
      return fmt::format(
          "[selection-uia] ignored-text-selection reason=no-recent-text-selection-trigger "
          "hadRecentClick=true "
          "recentSelectionIntent={} textLen={} sourceHwnd={} sourcePid={} cursor={},{}",
          intent ? fmt::format("Some(\"{}\")", *intent) : std::string("None"), chars,
          static_cast<std::int64_t>(identity->hwnd.value), identity->process_id, cursor.x,
          cursor.y);
    });
  }
}

void TextSelectionHandler::forward_text_selection(std::uint64_t epoch, std::uint64_t sequence,
                                                  platform::Point cursor,
                                                  const hooks::WindowIdentity& sender,
                                                  std::string text) {
  const auto now = clock_.monotonic();
  {
    std::lock_guard lock(last_mutex_);
    if (last_text_selection_ &&
        is_duplicate_uia_text_selection(*last_text_selection_, epoch, sender, text, now)) {
      return;
    }
    last_text_selection_ = LastUiaTextSelection{sender, text, now, epoch};
  }
  TextSelectionData data;
  data.text = std::move(text);
  data.cursor = SelectionCursor{cursor.x, cursor.y};
  data.source_hwnd = sender.present ? static_cast<std::int64_t>(sender.hwnd.value) : 0;
  data.source_pid = sender.process_id;
  if (!options_.forward || !options_.continuity->is_current(epoch)) return;
  options_.forward(PipelineTrigger{std::move(data), epoch, sequence});
}

void TextSelectionHandler::clear_last_text_selection() {
  std::lock_guard lock(last_mutex_);
  last_text_selection_.reset();
}

void TextSelectionHandler::log_sender_diagnostic(platform::UiaElement& sender,
                                                 platform::Point cursor, std::size_t chars) {
  const std::int64_t now_signed = clock_.unix_ms();
  const std::uint64_t now = now_signed < 0 ? 0 : static_cast<std::uint64_t>(now_signed);
  std::uint64_t last = diagnostic_last_ms_.load();
  const auto spacing = static_cast<std::uint64_t>(sender_diagnostic_spacing.count());
  if (last != 0 && (now > last ? now - last : 0) < spacing) {
    diagnostic_suppressed_.fetch_add(1);
    return;
  }
  if (!diagnostic_last_ms_.compare_exchange_strong(last, now)) {
    diagnostic_suppressed_.fetch_add(1);
    return;
  }
  const std::uint32_t suppressed = diagnostic_suppressed_.exchange(0);
  log_line(log_, SemanticLogKind::hot_path, uia_target, [&] {
    return fmt::format(
        "[selection-uia-diagnostic] event-sender cursor=({}, {}) textLen={} suppressed={} {}",
        cursor.x, cursor.y, chars, suppressed, describe_uia_element(sender));
  });
}

}  // namespace velquist_lib::selection_capture
