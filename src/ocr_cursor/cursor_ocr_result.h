#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/ocr_geometry/cursor_region_records.h"

// The reply of the cursor OCR commands and the outcome every cursor text
// provider reports: the word and sentence under the cursor with their
// on-screen geometry, no text, unavailable, a failure, or busy.
namespace velquist_lib::ocr_cursor {

using ocr_geometry::DesktopPoint;
using ocr_geometry::LogicalRect;
using ocr_geometry::WritingLayout;

enum class CursorOcrHitSource { structured_accessibility, native_ocr, extension_ocr };
enum class CursorOcrRecovery { accessibility, screen_recording };
enum class BoundaryFidelity { provider_range, system_segmenter, unicode_segmenter };
enum class GeometryFidelity {
  range_fragments,
  range_envelope,
  proportional_subrange,
  shaped_subrange,
  enclosing
};

enum class CursorOcrFailureCode {
  adapter_unavailable,
  desktop_context_unavailable,
  invalid_evidence,
  ocr_failed,
  ocr_timed_out,
  stale_target,
  structured_failed,
  structured_timed_out,
};

std::string_view cursor_ocr_failure_code_text(CursorOcrFailureCode code);
std::string_view cursor_ocr_failure_default_diagnostic(CursorOcrFailureCode code);
std::string_view cursor_ocr_failure_log_name(CursorOcrFailureCode code);
std::string_view cursor_ocr_hit_source_text(CursorOcrHitSource source);

struct DesktopRect {
  std::string display_id;
  LogicalRect global_logical;
};

struct HighlightFragment {
  std::string display_id;
  LogicalRect global_logical;
  std::optional<LogicalRect> padding_bounds;
};

struct CursorTextGeometry {
  std::string recognized_text;
  std::string query_text;
  WritingLayout writing_layout = WritingLayout::horizontal;
  std::vector<DesktopRect> fragments;
  std::vector<HighlightFragment> highlight_fragments;
  BoundaryFidelity boundary = BoundaryFidelity::unicode_segmenter;
  GeometryFidelity geometry = GeometryFidelity::range_envelope;
};

// What the hit test learnt, for the completion log only.
struct CursorOcrTextDiagnostics {
  std::optional<std::size_t> selected_word_utf16_length;
  std::optional<std::size_t> selected_sentence_utf16_length;
  std::optional<std::string> locale;  // a valid BCP-47 tag
  // Why there is no tag: "missing", "mixed", "unsupported" or "invalid".
  std::string_view absent_locale_status = "missing";
  std::string_view locale_source = "ocr_recognition";
  std::size_t container_utf16_length = 0;
  std::size_t anchor_utf16 = 0;
  std::size_t word_boundary_count = 0;
  std::size_t sentence_boundary_count = 0;
  std::string_view boundary_source = "unicode_segmenter";
  std::string_view system_word_boundary = "unicode_neutral";
};

struct CursorOcrSelections {
  std::optional<CursorTextGeometry> word;
  std::optional<CursorTextGeometry> sentence;
};

struct CursorOcrHit {
  CursorOcrHitSource source = CursorOcrHitSource::native_ocr;
  ocr_geometry::CursorTextTargetIdentity target;
  DesktopPoint anchor;
  CursorOcrSelections selections;
  CursorOcrTextDiagnostics text_diagnostics;
};

struct NativeOcrJobFailure {
  std::string message;
  std::optional<std::string> failure_stage;
  std::optional<std::string> failure_code;
  std::optional<std::string> native_error_code;
};

struct CursorOcrSuccess {
  CursorOcrHit hit;
};
struct CursorOcrNoText {
  std::optional<std::string> effective_language;
};
struct CursorOcrUnavailable {
  std::vector<CursorOcrRecovery> recoveries;
};
struct CursorOcrFailure {
  CursorOcrFailureCode code = CursorOcrFailureCode::ocr_failed;
  std::string diagnostic;
  std::optional<std::string> failure_stage;
  std::optional<std::string> failure_code;
  std::optional<std::string> native_error_code;
};
struct CursorOcrBusy {};

using CursorOcrResult = std::variant<CursorOcrSuccess, CursorOcrNoText, CursorOcrUnavailable,
                                     CursorOcrFailure, CursorOcrBusy>;

// What a provider reports back.
struct OutcomeHit {
  CursorOcrHit hit;
};
struct OutcomeNoText {
  std::optional<std::string> effective_language;
};
struct OutcomeAdapterUnavailable {};
struct OutcomeUnavailable {
  std::vector<CursorOcrRecovery> recoveries;
};
struct OutcomeFailed {
  CursorOcrFailureCode code = CursorOcrFailureCode::ocr_failed;
  std::optional<NativeOcrJobFailure> detail;
};

using CursorTextOutcome = std::variant<OutcomeHit, OutcomeNoText, OutcomeAdapterUnavailable,
                                       OutcomeUnavailable, OutcomeFailed>;

// The failure form: the detail's message unless it is blank, else the code's
// default text; the detail's three optional texts as they are.
CursorOcrResult cursor_ocr_failure(CursorOcrFailureCode code,
                                   std::optional<NativeOcrJobFailure> detail);

// Compact JSON, `status` first; non-finite floats as null.
std::string serialize_cursor_ocr_result(const CursorOcrResult& result);

// One "[ocr.cursor-native.completed]" record at debug for the request.
void log_cursor_ocr_completion(std::string_view diagnostic_id, const CursorOcrResult& result,
                               std::chrono::steady_clock::time_point started);

}  // namespace velquist_lib::ocr_cursor
