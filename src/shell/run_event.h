#pragma once

#include <string_view>

#include "src/platform/webview.h"

namespace shell {

enum class RunEventKind {
  ready,              // the loop started
  exit_requested,     // exit or restart asked for; may be prevented
  exit,               // the loop ends after this
  webview_failed,     // a browser process or page ended (the port's failure)
  webview_unwatched,  // a page opened whose process failures go unreported
};

// "ready", "exit-requested", "exit", "webview-failed", "webview-unwatched".
std::string_view run_event_kind_text(RunEventKind kind);

// An application event, given to every service's hook and then to the run-event
// handler, on the main thread.
struct RunEvent {
  RunEventKind kind = RunEventKind::ready;
  int exit_code = 0;     // exit_requested, exit
  bool restart = false;  // exit_requested, exit: the exit is a restart
  // webview_failed; webview_unwatched: the page's label and, as the detail,
  // why its failures go unreported
  platform::WebviewFailure failure;

  // Keeps the application running; only exit_requested can be prevented.
  void prevent_exit() {
    if (kind == RunEventKind::exit_requested) prevented_ = true;
  }
  bool exit_prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

}  // namespace shell
