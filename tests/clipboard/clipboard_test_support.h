#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "src/clipboard/clipboard_operation.h"
#include "src/core/clock.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/foreign_apps.h"

namespace velquist_lib::commands::clipboard::testing {

// The clipboard task of a program other than Vel Quist.
inline constexpr platform::standin::ClipboardTask other_application = 0xC0FFEE;

// A text as the clipboard holds it: UTF-16LE with its terminating zero.
inline std::vector<std::uint8_t> utf16(std::u16string_view text) {
  return platform::standin::unicode_text_bytes(text);
}

// Keeps every clipboard line; `on` switches the debug level.
class RecordingClipboardLog final : public ClipboardLog {
 public:
  bool on = true;
  bool enabled() const override { return on; }
  void write(std::string_view message) override {
    std::lock_guard guard(lock_);
    lines_.emplace_back(message);
  }
  std::vector<std::string> lines() const {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

// The stage names of the lines in order ("started", ..., "terminal").
inline std::vector<std::string> stages_of(const std::vector<std::string>& lines) {
  std::vector<std::string> stages;
  for (const std::string& line : lines) {
    const auto at = line.find(" stage=");
    if (at == std::string::npos) continue;
    const auto from = at + 7;
    stages.push_back(line.substr(from, line.find(' ', from) - from));
  }
  return stages;
}

// The terminal line's outcome, or "" when there is none.
inline std::string outcome_of(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const auto at = line.find(" outcome=");
    if (line.find(" stage=terminal ") == std::string::npos || at == std::string::npos) continue;
    const auto from = at + 9;
    return line.substr(from, line.find(' ', from) - from);
  }
  return "";
}

// A recording log and a manual clock, handed to operations as their trace.
struct RecordedTrace {
  RecordingClipboardLog log;
  core::ManualClock clock;
  ClipboardTrace trace() { return ClipboardTrace{&log, &clock}; }
};

}  // namespace velquist_lib::commands::clipboard::testing
