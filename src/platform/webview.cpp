#include "src/platform/webview.h"

#include <array>

namespace platform {

namespace {

struct FailureKindText {
  WebviewFailureKind kind;
  std::string_view text;
};

constexpr std::array failure_kind_texts{
    FailureKindText{WebviewFailureKind::browser_process_exited, "browser-process-exited"},
    FailureKindText{WebviewFailureKind::browser_process_crashed, "browser-process-crashed"},
    FailureKindText{WebviewFailureKind::page_crashed, "page-crashed"},
};

}  // namespace

std::string_view webview_failure_kind_text(WebviewFailureKind kind) {
  for (const auto& entry : failure_kind_texts) {
    if (entry.kind == kind) return entry.text;
  }
  return "unknown";
}

}  // namespace platform
