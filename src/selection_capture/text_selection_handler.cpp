#include "src/selection_capture/text_selection_handler.h"

#include <fmt/format.h>

#include "src/core/utf.h"
#include "src/log_redaction/text_classes.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/selection_capture/focused_uia_probe.h"
#include "src/selection_capture/process_observation.h"
#include "src/selection_capture/selection_text.h"

namespace velquist_lib::selection_capture {

namespace {

using runtime_logging::SemanticLogKind;
constexpr std::string_view uia_target = "velquist_lib::hooks::uia";

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    at += log_redaction::code_point_at(text, at).length;
    ++count;
  }
  return count;
}

struct RootWindow {
  platform::Hwnd hwnd;
  platform::ProcessId pid = 0;
};

RootWindow root_of(platform::Hwnd hwnd) {
  platform::Hwnd root = platform::get_ancestor(hwnd, platform::ga::root);
  if (!root) root = hwnd;
  platform::ProcessId pid = 0;
  (void)platform::get_window_thread_process_id(root, &pid);
  return RootWindow{root, pid};
}

bool outside_proximity(const platform::Rect& rect, platform::Point cursor) {
  return cursor.x < rect.left - uia_sender_proximity_px || cursor.x > rect.right + uia_sender_proximity_px ||
         cursor.y < rect.top - uia_sender_proximity_px || cursor.y > rect.bottom + uia_sender_proximity_px;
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

}  // namespace

std::optional<hooks::WindowIdentity> resolve_uia_sender_window(platform::UiaElement& sender, platform::Point cursor) {
  platform::ProcessId element_pid = sender.current_process_id().value_or(0);
  const platform::Hwnd under = platform::window_from_point(cursor);
  auto native = sender.current_native_window_handle();
  if (native && *native) {
    if (!under) return std::nullopt;
    const RootWindow mine = root_of(*native);
    const RootWindow theirs = root_of(under);
    if (mine.hwnd != theirs.hwnd || mine.pid == 0 || theirs.pid == 0) return std::nullopt;
    return hooks::WindowIdentity{true, mine.hwnd, mine.pid};
  }
  if (!under) return std::nullopt;
  const RootWindow theirs = root_of(under);
  if (element_pid == 0 || element_pid != theirs.pid) return std::nullopt;
  return hooks::WindowIdentity{true, theirs.hwnd, element_pid};
}

void record_late_uia_checkpoint(SelectionCheckpointStore& checkpoints, const core::Clock& clock,
                                std::uint64_t input_epoch, std::string_view session_kind, platform::Point cursor,
                                const hooks::WindowIdentity& sender, std::string text, std::uint64_t session_id,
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

void TextSelectionHandler::handle_uia_text_selection_changed(const std::shared_ptr<platform::UiaElement>& sender) {
  if (!sender || options_.continuity == nullptr || options_.sessions == nullptr) return;
  const auto epoch = options_.continuity->stable_open_epoch();
  if (!epoch) return;
  platform::Point cursor{0, 0};
  if (auto at = options_.cursor()) cursor = *at;
  if (auto rect = sender->current_bounding_rectangle(); rect && outside_proximity(*rect, cursor)) return;

  auto walker = automation();
  if (auto match = find_interactive_selection_control(walker.get(), *sender)) {
    log_line(log_, SemanticLogKind::expected_skip, uia_target, [&] {
      return fmt::format(
          "[selection-uia] ignored-text-selection reason=interactive-control-context depth={} ct={} maxDepth={} "
          "cursor=({}, {})",
          match->depth, match->control_type, interactive_context_depth, cursor.x, cursor.y);
    });
    return;
  }
  std::optional<std::string> text = selected_text(*sender);
  if (!text) return;
  if (!options_.continuity->is_current(*epoch)) return;
  const auto identity = resolve_uia_sender_window(*sender, cursor);
  if (!identity) {
    log_line(log_, SemanticLogKind::step, uia_target, [&] {
      return fmt::format("[selection-uia] ignored-text-selection reason=unverified-sender-window cursor={},{}", cursor.x,
                         cursor.y);
    });
    return;
  }
  const std::size_t chars = scalar_count(*text);
  const auto outcome =
      options_.sessions->record_uia_text_evidence(*epoch, clock_.monotonic(), cursor, *identity, *text);
  using Kind = hooks::UiaTextEvidenceOutcome::Kind;
  if (outcome.kind == Kind::recorded) {
    log_line(log_, SemanticLogKind::hot_path, uia_target, [&] {
      return fmt::format("UIA: recorded text evidence for active session #{} ({} chars)", outcome.session_id, chars);
    });
    return;
  }
  if (outcome.kind == Kind::late) {
    if (options_.checkpoints != nullptr) {
      record_late_uia_checkpoint(*options_.checkpoints, clock_, *epoch,
                                 hooks::selection_session_kind_text(outcome.session_kind), cursor, *identity,
                                 std::move(*text), outcome.session_id, outcome.revision);
    }
    log_line(log_, SemanticLogKind::hot_path, uia_target, [&] {
      return fmt::format("UIA: recorded late text evidence after session #{} commit ({} chars)", outcome.session_id,
                         chars);
    });
  }
}

}  // namespace velquist_lib::selection_capture
