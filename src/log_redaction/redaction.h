#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velquist_lib::log_redaction {

constexpr std::size_t redacted_text_max_bytes = 16384;
constexpr std::string_view truncated_marker = "<truncated>";

// A text of at most 16384 bytes: longer texts are cut at byte 16373, backed
// up to a character boundary, and end with "<truncated>".
std::string truncate_log_message(std::string text);

// The form of any diagnostic text that may go to a log file or a diagnostic
// reply: at most 16384 bytes, on one line (controls become spaces), URLs
// without credentials, query and fragment, file paths "<path>", internal
// document paths "<internal-doc>", sensitive values "<redacted>". Any thread,
// no shared state.
std::string redact_diagnostic_text(std::string_view text);

// Whether VELQUIST_SENSITIVE_DEBUG is set: callers may then put selected text
// into their log messages (the file output still redacts the text keys).
bool sensitive_debug_enabled();

}  // namespace velquist_lib::log_redaction
