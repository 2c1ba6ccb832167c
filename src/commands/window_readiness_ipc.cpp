#include <cstdint>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"
#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_readiness.h"
#include "src/commands/window_readiness_ipc.h"

namespace velquist_lib::command_wrappers {

namespace readiness = velquist_lib::commands::window_readiness;
using application_window_runtime::ApplicationWindowRuntime;

namespace {

template <class Body>
void with_generation(shell::Invoke& call, Body body) {
  auto generation = shell::decode_arg<std::uint64_t>(call, call.command, "navigationGeneration");
  if (!generation) {
    call.responder.reject(std::move(generation).error());
    return;
  }
  body(*generation);
}

}  // namespace

void report_window_interactive_ready(shell::Invoke call) {
  with_generation(call, [&](std::uint64_t generation) {
    call.responder.respond(readiness::report_window_interactive_ready(
        call.app->state<ApplicationWindowRuntime>(), call.webview_label, generation));
  });
}

void report_runtime_projection_receiver_ready(shell::Invoke call) {
  with_generation(call, [&](std::uint64_t generation) {
    call.responder.respond(readiness::report_runtime_projection_receiver_ready(
        call.app->state<ApplicationWindowRuntime>(), call.webview_label, generation));
  });
}

void secondary_window_interactive_ready(shell::Invoke call) {
  with_generation(call, [&](std::uint64_t generation) {
    shell::answer(call, readiness::secondary_window_interactive_ready(*call.app, call.webview_label, generation));
  });
}

}  // namespace velquist_lib::command_wrappers
