#include "src/shell/run_event.h"

#include <array>

namespace shell {

namespace {

struct RunKindText {
  RunEventKind kind;
  std::string_view text;
};

constexpr std::array run_kind_texts{
    RunKindText{RunEventKind::ready, "ready"},
    RunKindText{RunEventKind::exit_requested, "exit-requested"},
    RunKindText{RunEventKind::exit, "exit"},
    RunKindText{RunEventKind::webview_failed, "webview-failed"},
    RunKindText{RunEventKind::webview_unwatched, "webview-unwatched"},
};

}  // namespace

std::string_view run_event_kind_text(RunEventKind kind) {
  for (const auto& entry : run_kind_texts) {
    if (entry.kind == kind) return entry.text;
  }
  return "unknown";
}

}  // namespace shell
