#include "src/ocr_cursor/cursor_ocr_result.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "src/core/utf.h"
#include "src/log_redaction/redaction.h"
#include "src/ocr_cursor/cursor_ocr_job_log.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

namespace {

struct CodeRow {
  std::string_view code;
  std::string_view diagnostic;
  std::string_view log_name;
};

constexpr std::array<CodeRow, 8> code_rows{{
    {"adapter_unavailable", "cursor text adapter is unavailable", "AdapterUnavailable"},
    {"desktop_context_unavailable", "desktop context could not be observed for cursor text capture",
     "DesktopContextUnavailable"},
    {"invalid_evidence", "cursor text provider returned invalid evidence", "InvalidEvidence"},
    {"ocr_failed", "OCR provider failed without a specific cause", "OcrFailed"},
    {"ocr_timed_out", "OCR provider timed out", "OcrTimedOut"},
    {"stale_target", "cursor target changed before lookup completed", "StaleTarget"},
    {"structured_failed", "structured text provider failed without a specific cause",
     "StructuredFailed"},
    {"structured_timed_out", "structured text provider timed out", "StructuredTimedOut"},
}};

constexpr std::array<std::string_view, 3> source_names{"structured_accessibility", "native_ocr",
                                                       "extension_ocr"};
constexpr std::array<std::string_view, 2> recovery_names{"accessibility", "screen_recording"};
constexpr std::array<std::string_view, 3> boundary_names{"provider_range", "system_segmenter",
                                                         "unicode_segmenter"};
constexpr std::array<std::string_view, 5> geometry_names{
    "range_fragments", "range_envelope", "proportional_subrange", "shaped_subrange", "enclosing"};

template <class E, std::size_t N>
std::string name_of(const std::array<std::string_view, N>& names, E value) {
  return std::string(names[static_cast<std::size_t>(value)]);
}

bool blank(std::string_view text) {
  // Unicode white space as the failure message check sees it.
  static const std::u16string spaces =
      u"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
      u"\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000";
  const std::u16string units = core::utf8_to_utf16(text);
  return std::all_of(units.begin(), units.end(),
                     [](char16_t c) { return spaces.find(c) != std::u16string::npos; });
}

core::Json rect_json(const DesktopRect& rect) {
  return core::Json{{"displayId", rect.display_id},
                    {"globalLogical", ocr_geometry::to_json(rect.global_logical)}};
}

core::Json geometry_json(const CursorTextGeometry& g) {
  core::Json fragments = core::Json::array();
  for (const DesktopRect& f : g.fragments) fragments.push_back(rect_json(f));
  core::Json highlights = core::Json::array();
  for (const HighlightFragment& f : g.highlight_fragments) {
    core::Json h{{"displayId", f.display_id},
                 {"globalLogical", ocr_geometry::to_json(f.global_logical)}};
    if (f.padding_bounds) h["paddingBounds"] = ocr_geometry::to_json(*f.padding_bounds);
    highlights.push_back(std::move(h));
  }
  return core::Json{{"recognizedText", g.recognized_text},
                    {"queryText", g.query_text},
                    {"geometry",
                     {{"writingLayout", ocr_geometry::to_json(g.writing_layout)},
                      {"fragments", std::move(fragments)},
                      {"highlightFragments", std::move(highlights)}}},
                    {"fidelity",
                     {{"boundary", name_of(boundary_names, g.boundary)},
                      {"geometry", name_of(geometry_names, g.geometry)}}}};
}

core::Json result_json(const CursorOcrResult& result) {
  return std::visit(
      [](const auto& form) -> core::Json {
        using T = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<T, CursorOcrSuccess>) {
          core::Json selections = core::Json::object();
          if (form.hit.selections.word)
            selections["word"] = geometry_json(*form.hit.selections.word);
          if (form.hit.selections.sentence)
            selections["sentence"] = geometry_json(*form.hit.selections.sentence);
          return core::Json{{"status", "success"},
                            {"hit",
                             {{"source", name_of(source_names, form.hit.source)},
                              {"target", ocr_geometry::to_json(form.hit.target)},
                              {"anchor", ocr_geometry::to_json(form.hit.anchor)},
                              {"selections", std::move(selections)}}}};
        } else if constexpr (std::is_same_v<T, CursorOcrNoText>) {
          core::Json out{{"status", "no_text"}};
          if (form.effective_language) out["effectiveLanguage"] = *form.effective_language;
          return out;
        } else if constexpr (std::is_same_v<T, CursorOcrUnavailable>) {
          core::Json recoveries = core::Json::array();
          for (CursorOcrRecovery r : form.recoveries)
            recoveries.push_back(name_of(recovery_names, r));
          return core::Json{{"status", "unavailable"}, {"recoveries", std::move(recoveries)}};
        } else if constexpr (std::is_same_v<T, CursorOcrFailure>) {
          core::Json out{{"status", "failure"},
                         {"code", std::string(cursor_ocr_failure_code_text(form.code))},
                         {"diagnostic", form.diagnostic}};
          if (form.failure_stage) out["failureStage"] = *form.failure_stage;
          if (form.failure_code) out["failureCode"] = *form.failure_code;
          if (form.native_error_code) out["nativeErrorCode"] = *form.native_error_code;
          return out;
        } else {
          return core::Json{{"status", "busy"}};
        }
      },
      result);
}

// The union box of a selection's fragments, NaN values skipped.
std::string geometry_pieces(std::string_view s,
                            const std::optional<CursorTextGeometry>& selection) {
  if (!selection) return fmt::format(" {}Geometry=none", s);
  double x = NAN, y = NAN, right = NAN, bottom = NAN;
  auto take_min = [](double& running, double v) {
    if (std::isnan(running))
      running = v;
    else if (!std::isnan(v))
      running = std::min(running, v);
  };
  auto take_max = [](double& running, double v) {
    if (std::isnan(running))
      running = v;
    else if (!std::isnan(v))
      running = std::max(running, v);
  };
  for (const DesktopRect& f : selection->fragments) {
    take_min(x, f.global_logical.x);
    take_min(y, f.global_logical.y);
    take_max(right, f.global_logical.x + f.global_logical.width);
    take_max(bottom, f.global_logical.y + f.global_logical.height);
  }
  const double width = right - x;
  const double height = bottom - y;
  const std::size_t count = selection->fragments.size();
  const bool valid = count > 0 && std::isfinite(x) && std::isfinite(y) && std::isfinite(width) &&
                     std::isfinite(height) && width > 0 && height > 0;
  if (!valid) return fmt::format(" {}Geometry=invalid {}FragmentCount={}", s, s, count);
  return fmt::format(
      " {0}GeometryFidelity={1} {0}FragmentCount={2} {0}GlobalLogicalX={3:.2f} "
      "{0}GlobalLogicalY={4:.2f} "
      "{0}GlobalLogicalWidth={5:.2f} {0}GlobalLogicalHeight={6:.2f}",
      s, name_of(geometry_names, selection->geometry), count, x, y, width, height);
}

std::string optional_size(const std::optional<std::size_t>& value) {
  return value ? std::to_string(*value) : std::string("none");
}

}  // namespace

std::string_view cursor_ocr_failure_code_text(CursorOcrFailureCode code) {
  return code_rows[static_cast<std::size_t>(code)].code;
}

std::string_view cursor_ocr_failure_default_diagnostic(CursorOcrFailureCode code) {
  return code_rows[static_cast<std::size_t>(code)].diagnostic;
}

std::string_view cursor_ocr_failure_log_name(CursorOcrFailureCode code) {
  return code_rows[static_cast<std::size_t>(code)].log_name;
}

std::string_view cursor_ocr_hit_source_text(CursorOcrHitSource source) {
  return source_names[static_cast<std::size_t>(source)];
}

CursorOcrResult cursor_ocr_failure(CursorOcrFailureCode code,
                                   std::optional<NativeOcrJobFailure> detail) {
  CursorOcrFailure failure;
  failure.code = code;
  failure.diagnostic = std::string(cursor_ocr_failure_default_diagnostic(code));
  if (detail) {
    if (!blank(detail->message)) failure.diagnostic = std::move(detail->message);
    failure.failure_stage = std::move(detail->failure_stage);
    failure.failure_code = std::move(detail->failure_code);
    failure.native_error_code = std::move(detail->native_error_code);
  }
  return failure;
}

std::string serialize_cursor_ocr_result(const CursorOcrResult& result) {
  return core::write_json(result_json(result));
}

void log_cursor_ocr_completion(std::string_view diagnostic_id, const CursorOcrResult& result,
                               std::chrono::steady_clock::time_point started) {
  const auto now = std::chrono::steady_clock::now();
  const long long duration_ms =
      now < started ? 0
                    : std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  std::string cause;
  if (const auto* failure = std::get_if<CursorOcrFailure>(&result))
    cause = log_redaction::redact_diagnostic_text(failure->diagnostic);
  if (!runtime_logging::log_enabled(runtime_logging::LogLevel::debug, cursor_ocr_log_target))
    return;
  std::string message = std::visit(
      [&](const auto& form) -> std::string {
        using T = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<T, CursorOcrSuccess>) {
          const CursorOcrTextDiagnostics& d = form.hit.text_diagnostics;
          std::string text = fmt::format(
              "[ocr.cursor-native.completed] diagnosticId={} outcome=success source={} "
              "containerUtf16Length={} "
              "anchorUtf16={} localeSource={}",
              diagnostic_id, cursor_ocr_hit_source_text(form.hit.source), d.container_utf16_length,
              d.anchor_utf16, d.locale_source);
          text += d.locale ? fmt::format(" localeStatus=valid locale={}", *d.locale)
                           : fmt::format(" localeStatus={} locale=none", d.absent_locale_status);
          text += fmt::format(
              " wordBoundaryCount={} systemWordBoundary={} selectedWordUtf16Length={} "
              "sentenceBoundaryCount={} "
              "selectedSentenceUtf16Length={} boundarySource={}",
              d.word_boundary_count, d.system_word_boundary,
              optional_size(d.selected_word_utf16_length), d.sentence_boundary_count,
              optional_size(d.selected_sentence_utf16_length), d.boundary_source);
          text += geometry_pieces("word", form.hit.selections.word);
          text += geometry_pieces("sentence", form.hit.selections.sentence);
          text += fmt::format(" durationMs={}", duration_ms);
          return text;
        } else if constexpr (std::is_same_v<T, CursorOcrNoText>) {
          return fmt::format(
              "[ocr.cursor-native.completed] diagnosticId={} outcome=no_text durationMs={}",
              diagnostic_id, duration_ms);
        } else if constexpr (std::is_same_v<T, CursorOcrUnavailable>) {
          return fmt::format(
              "[ocr.cursor-native.completed] diagnosticId={} outcome=unavailable recoveryCount={} "
              "durationMs={}",
              diagnostic_id, form.recoveries.size(), duration_ms);
        } else if constexpr (std::is_same_v<T, CursorOcrFailure>) {
          return fmt::format(
              "[ocr.cursor-native.completed] diagnosticId={} outcome=failed code={} "
              "failureStage={} failureCode={} "
              "nativeErrorCode={} cause={} durationMs={}",
              diagnostic_id, cursor_ocr_failure_log_name(form.code),
              form.failure_stage.value_or("unknown"), form.failure_code.value_or("unknown"),
              form.native_error_code.value_or("none"), cause, duration_ms);
        } else {
          return fmt::format(
              "[ocr.cursor-native.completed] diagnosticId={} outcome=busy durationMs={}",
              diagnostic_id, duration_ms);
        }
      },
      result);
  runtime_logging::log_semantic_event(runtime_logging::SemanticLogKind::step, message);
}

}  // namespace velquist_lib::ocr_cursor
