#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"

// How the OCR result window's preparation and show fail: the record the page
// reads ({code, stage, reason, timedOut, cause}) and the failure of one host
// step, whose cause names the step.
namespace velquist_lib::ocr_window {

inline constexpr std::string_view ocr_host_label = "ocr";
// Unicode scalar values, not bytes.
inline constexpr std::size_t failure_cause_limit = 1024;

struct OcrWindowHostError {
  std::string code;
  std::string stage;
  std::string reason;
  bool timed_out = false;
  std::optional<std::string> cause;  // left out of the JSON when absent

  bool operator==(const OcrWindowHostError&) const = default;
};

// Keys in the order code, stage, reason, timedOut, cause.
void to_json(core::Json& json, const OcrWindowHostError& error);

// "ocr_window_activity_unavailable": no activity lease could be taken.
OcrWindowHostError activity_unavailable_error();
// "ocr_window_host_unavailable" / "host_exhausted".
OcrWindowHostError host_exhausted_error(std::optional<std::string> cause, bool timed_out);
// "ocr_window_show_failed" / "show".
OcrWindowHostError show_failed_error(std::string cause);

// One failed host step: "{step}: {error}", redacted and cut.
struct HostStepFailure {
  std::string cause;
  bool timed_out = false;

  bool operator==(const HostStepFailure&) const = default;
};

// "{step}: {error}" with paths, URLs and secrets redacted, then its first
// 1024 characters.
std::string build_ocr_failure_cause(std::string_view step, std::string_view error);

}  // namespace velquist_lib::ocr_window
