#include "src/ocr_window/ocr_window_host_error.h"

#include <fmt/format.h>

#include "src/log_redaction/redaction.h"

namespace velquist_lib::ocr_window {

namespace {

// The first `limit` scalar values of UTF-8 text: a cut never splits one.
std::string first_scalars(std::string text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte & 0xC0) == 0x80) continue;
    if (count == limit) {
      text.resize(at);
      break;
    }
    ++count;
  }
  return text;
}

}  // namespace

void to_json(core::Json& json, const OcrWindowHostError& error) {
  json = core::Json::object();
  json["code"] = error.code;
  json["stage"] = error.stage;
  json["reason"] = error.reason;
  json["timedOut"] = error.timed_out;
  if (error.cause) json["cause"] = *error.cause;
}

OcrWindowHostError activity_unavailable_error() {
  return OcrWindowHostError{"ocr_window_activity_unavailable", "host_prepare",
                            "activity_unavailable", false, std::nullopt};
}

OcrWindowHostError host_exhausted_error(std::optional<std::string> cause, bool timed_out) {
  return OcrWindowHostError{"ocr_window_host_unavailable", "host_prepare", "host_exhausted",
                            timed_out, std::move(cause)};
}

OcrWindowHostError show_failed_error(std::string cause) {
  return OcrWindowHostError{"ocr_window_show_failed", "show", "show_failed", false,
                            std::move(cause)};
}

std::string build_ocr_failure_cause(std::string_view step, std::string_view error) {
  return first_scalars(log_redaction::redact_diagnostic_text(fmt::format("{}: {}", step, error)),
                       failure_cause_limit);
}

}  // namespace velquist_lib::ocr_window
