#include "src/shell/run_event.h"

#include <array>

namespace shell {

namespace {

struct KindText {
  RunEventKind kind;
  std::string_view text;
};

constexpr std::array kind_texts{
    KindText{RunEventKind::ready, "ready"},
    KindText{RunEventKind::exit_requested, "exit-requested"},
    KindText{RunEventKind::exit, "exit"},
    KindText{RunEventKind::webview_failed, "webview-failed"},
};

}  // namespace

std::string_view run_event_kind_text(RunEventKind kind) {
  for (const auto& entry : kind_texts) {
    if (entry.kind == kind) return entry.text;
  }
  return "unknown";
}

}  // namespace shell
