#include "src/selection_capture/uia_selection_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "src/core/utf.h"
#include "src/log_redaction/text_classes.h"
#include "src/selection_capture/selection_text.h"

namespace velquist_lib::selection_capture {

namespace {

namespace rl = velquist_lib::runtime_logging;
using rl::SemanticLogKind;

constexpr std::size_t runtime_id_shown = 12;

// Brackets one UI Automation call with its step lines when there is a
// diagnostic id.
class StepEvents {
 public:
  StepEvents(SelectionLog& log, const std::optional<std::string>& id, std::string_view model,
             std::string_view label)
      : log_(log), id_(id), model_(model), label_(label) {}

  template <class Call>
  auto run(std::string_view stage, Call&& call) {
    if (!id_) return call();
    log_line(log_, SemanticLogKind::step, clipboard_log_target, [&] {
      return fmt::format(
          "[selection-capture-uia] event=selection.capture.uia-call diagnosticId={} model={} "
          "label={} stage={} "
          "phase=start",
          *id_, model_, label_, stage);
    });
    const auto started = std::chrono::steady_clock::now();
    auto result = call();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    log_line(log_, SemanticLogKind::step, clipboard_log_target, [&] {
      return fmt::format(
          "[selection-capture-uia] event=selection.capture.uia-call diagnosticId={} model={} "
          "label={} stage={} "
          "phase=end durationMs={}",
          *id_, model_, label_, stage, ms);
    });
    return result;
  }

 private:
  SelectionLog& log_;
  const std::optional<std::string>& id_;
  std::string_view model_;
  std::string_view label_;
};

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string hresult_text(platform::HResult code) {
  return platform::hresult_hex(code);
}

}  // namespace

bool is_interactive_selection_control(std::int32_t control_type) {
  return std::ranges::find(interactive_selection_control_types, control_type) !=
         interactive_selection_control_types.end();
}

bool is_text_surface_control(std::int32_t control_type) {
  return std::ranges::find(text_surface_control_types, control_type) !=
         text_surface_control_types.end();
}

core::Json to_json(const UiaCapabilitySnapshot& s) {
  return core::Json{{"scope", s.scope},
                    {"apartment", s.apartment},
                    {"controlType", s.control_type},
                    {"className", s.class_name},
                    {"frameworkId", s.framework_id},
                    {"pid", s.pid},
                    {"hwnd", s.hwnd},
                    {"textPattern", s.text_pattern},
                    {"textPattern2", s.text_pattern2},
                    {"valuePattern", s.value_pattern},
                    {"selectionPattern", s.selection_pattern},
                    {"selectionItemPattern", s.selection_item_pattern},
                    {"legacyAccessiblePattern", s.legacy_accessible_pattern}};
}

std::string sanitize_snapshot_string(std::string_view input) {
  const std::string text = core::utf8_lossy(input);
  std::string out;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < text.size() && kept < snapshot_string_chars;) {
    const auto point = log_redaction::code_point_at(text, at);
    if (!is_control(point.value)) {
      out.append(text, at, point.length);
      ++kept;
    }
    at += point.length;
  }
  return out;
}

std::string quoted_escaped(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

UiaSelectionReadResult read_uia_selection_text(platform::UiaElement& element,
                                               std::string_view model, std::string_view label,
                                               bool skip_interactive,
                                               const std::optional<std::string>& diagnostic_id,
                                               SelectionLog& log) {
  StepEvents steps(log, diagnostic_id, model, label);
  auto trace = [&](auto&& format) {
    log_line(log, SemanticLogKind::hot_path, clipboard_log_target, format);
  };

  const auto control =
      steps.run("current-control-type", [&] { return element.current_control_type(); });
  const std::int32_t ct = control ? *control : -1;
  if (skip_interactive && is_interactive_selection_control(ct)) {
    trace([&] {
      return fmt::format(
          "UIA-focused-selection [{}/{}]: skipped interactive selection control ct={}", model,
          label, ct);
    });
    return {};
  }
  const auto name_read = steps.run("current-name", [&] { return element.current_name(); });
  const std::string name = name_read ? *name_read : std::string();

  const auto value = steps.run("get-value-pattern", [&] { return element.value_pattern_value(); });
  if (value && value->has_value()) {
    // The value is read for the diagnostic line only: its length, never its text.
    const std::size_t length = steps.run("current-value", [&] { return (*value)->size(); });
    trace([&] {
      return fmt::format("UIA-focused-selection [{}/{}]: ValuePattern OK ({} chars)", model, label,
                         length);
    });
  }

  std::shared_ptr<platform::UiaTextPattern> pattern;
  if (auto first = steps.run("get-text-pattern", [&] { return element.text_pattern(); });
      first && *first) {
    pattern = *first;
  } else if (auto second = steps.run("get-text-pattern-2", [&] { return element.text_pattern2(); });
             second && *second) {
    pattern = *second;
    trace([&] {
      return fmt::format("UIA-focused-selection [{}/{}]: TextPattern2 OK ct={}", model, label, ct);
    });
  } else if (is_text_surface_control(ct)) {
    trace([&] {
      return fmt::format(
          "UIA-focused-selection [{}/{}]: no TextPattern/TextPattern2 but text surface ct={}",
          model, label, ct);
    });
    return UiaSelectionReadResult{{}, std::nullopt, true};
  } else {
    trace([&] {
      return fmt::format("UIA-focused-selection [{}/{}]: no TextPattern/TextPattern2 ct={}", model,
                         label, ct);
    });
    return {};
  }
  trace([&] {
    return fmt::format("UIA-focused-selection [{}/{}]: TextPattern OK ct={} name={}", model, label,
                       ct, quoted_escaped(name));
  });

  const UiaSelectionReadResult surface{{}, std::nullopt, true};
  const auto ranges = steps.run("get-selection", [&] { return pattern->get_selection(); });
  if (!ranges) {
    trace([&] {
      return fmt::format("UIA-focused-selection [{}/{}]: GetSelection failed: {}", model, label,
                         hresult_text(ranges.error()));
    });
    return surface;
  }
  const std::size_t count = steps.run("selection-range-count", [&] { return ranges->size(); });
  trace([&] {
    return fmt::format("UIA-focused-selection [{}/{}]: GetSelection returned {} ranges", model,
                       label, count);
  });
  if (count == 0) return surface;
  const auto range = steps.run("get-selection-range", [&] { return (*ranges)[0]; });
  if (!range) return surface;
  const auto raw = steps.run("get-selection-text", [&] { return range->get_text(-1); });
  const std::string text = raw ? trim_unicode_whitespace(*raw) : std::string();
  if (text.empty()) {
    trace([&] {
      return fmt::format("UIA-focused-selection [{}/{}]: range text was empty", model, label);
    });
    return surface;
  }
  trace([&] {
    return fmt::format("UIA-focused-selection [{}/{}]: \u2192 {} chars", model, label, text.size());
  });
  return UiaSelectionReadResult{{}, text, true};
}

UiaCapabilitySnapshot snapshot_uia_capabilities(std::string_view label, std::string_view model,
                                                platform::UiaElement& element) {
  UiaCapabilitySnapshot s;
  s.scope = std::string(label);
  s.apartment = std::string(model);
  s.control_type = element.current_control_type().value_or(-1);
  s.class_name = sanitize_snapshot_string(element.current_class_name().value_or(std::string()));
  s.framework_id = sanitize_snapshot_string(element.current_framework_id().value_or(std::string()));
  s.pid = static_cast<std::int32_t>(element.current_process_id().value_or(0));
  s.hwnd = static_cast<std::int64_t>(
      element.current_native_window_handle().value_or(platform::null_hwnd).value);
  auto present = [](const auto& read) { return read.has_value() && static_cast<bool>(*read); };
  s.text_pattern = present(element.text_pattern());
  s.text_pattern2 = present(element.text_pattern2());
  const auto value = element.value_pattern_value();
  s.value_pattern = value.has_value() && value->has_value();
  const auto selection = element.selection_pattern_selection();
  s.selection_pattern = selection.has_value() && selection->has_value();
  // The port offers no SelectionItem pattern of its own; an element that is
  // part of a selection container answers through its container.
  s.selection_item_pattern = false;
  const auto legacy = element.legacy_accessible();
  s.legacy_accessible_pattern = legacy.has_value() && legacy->has_value();
  return s;
}

bool contains_uia_capability_snapshot(const UiaCapabilitySnapshot& snapshot,
                                      const std::vector<UiaCapabilitySnapshot>& list) {
  return std::ranges::find(list, snapshot) != list.end();
}

UiaSelectionReadResult merge_uia_capability_snapshots(
    UiaSelectionReadResult result, std::vector<UiaCapabilitySnapshot> snapshots) {
  for (auto& snapshot : snapshots) {
    if (result.candidates.size() >= max_read_candidates) break;
    if (contains_uia_capability_snapshot(snapshot, result.candidates)) continue;
    result.candidates.push_back(std::move(snapshot));
  }
  return result;
}

std::string runtime_id_text(const platform::UiaRuntimeId& id) {
  using Read = platform::UiaRuntimeIdRead;
  switch (id.read) {
    case Read::null_array:
      return "null";
    case Read::bound_unreadable:
      return "bound-err";
    case Read::wrong_element_size:
      return fmt::format("len={},elemSize={}", id.length, id.element_size);
    case Read::data_inaccessible:
      return "access-err";
    case Read::data_null:
      return "data-null";
    case Read::values:
      break;
  }
  std::string text = "[";
  for (std::size_t i = 0; i < std::min(id.values.size(), runtime_id_shown); ++i) {
    if (i > 0) text += ",";
    text += std::to_string(id.values[i]);
  }
  if (id.values.size() > runtime_id_shown) text += ",...";
  return text + "]";
}

std::string describe_uia_element(platform::UiaElement& element) {
  const std::int32_t ct = element.current_control_type().value_or(-1);
  const std::string name = element.current_name().value_or(std::string());
  const std::string cls = element.current_class_name().value_or(std::string());
  const auto pid = element.current_process_id().value_or(0);
  const auto hwnd = static_cast<std::int64_t>(
      element.current_native_window_handle().value_or(platform::null_hwnd).value);
  const auto ids = element.get_runtime_id();
  const std::string rid = ids ? runtime_id_text(*ids) : std::string("err");
  auto present = [](const auto& read) { return read.has_value() && static_cast<bool>(*read); };
  const bool text = present(element.text_pattern());
  const bool text2 = present(element.text_pattern2());
  const auto value = element.value_pattern_value();
  return fmt::format(
      "ct={} name={} class={} pid={} hwnd={} runtimeId={} patterns=text:{},text2:{},value:{}", ct,
      quoted_escaped(name), quoted_escaped(cls), pid, hwnd, rid, text, text2,
      value.has_value() && value->has_value());
}

}  // namespace velquist_lib::selection_capture
