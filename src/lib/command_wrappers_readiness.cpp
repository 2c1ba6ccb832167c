#include <cstdint>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/application_window_runtime/application_window_runtime.h"
#include "src/commands/app_lifecycle.h"
#include "src/commands/window_readiness.h"
#include "src/lib/command_wrappers.h"
#include "src/lib/upgrade_acceptance.h"

namespace velquist_lib::command_wrappers {

namespace readiness = velquist_lib::commands::window_readiness;
namespace lifecycle = velquist_lib::commands::app_lifecycle;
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

template <class Reply>
void answer(const shell::Invoke& call, Reply reply) {
  if (!reply) {
    call.responder.reject(core::Json(std::move(reply).error()));
    return;
  }
  call.responder.resolve(std::move(*reply));
}

}  // namespace

void report_window_interactive_ready(shell::Invoke call) {
  with_generation(call, [&](std::uint64_t generation) {
    answer(call, readiness::report_window_interactive_ready(
                     call.app->state<ApplicationWindowRuntime>(), call.webview_label, generation));
  });
}

void report_runtime_projection_receiver_ready(shell::Invoke call) {
  with_generation(call, [&](std::uint64_t generation) {
    answer(call, readiness::report_runtime_projection_receiver_ready(
                     call.app->state<ApplicationWindowRuntime>(), call.webview_label, generation));
  });
}

void secondary_window_interactive_ready(shell::Invoke call) {
  with_generation(call, [&](std::uint64_t generation) {
    answer(call, readiness::secondary_window_interactive_ready(call.webview_label, generation));
  });
}

void storage_ready(shell::Invoke call) {
  answer(call, lifecycle::storage_ready(call.webview_label, process_upgrade_acceptance_session().get()));
}

void upgrade_acceptance_active(shell::Invoke call) {
  answer(call, lifecycle::upgrade_acceptance_active(call.webview_label,
                                                    process_upgrade_acceptance_session().get()));
}

void main_window_ready(shell::Invoke call) {
  auto title = shell::decode_arg<std::string>(call, "main_window_ready", "notificationTitle");
  if (!title) {
    call.responder.reject(std::move(title).error());
    return;
  }
  auto body = shell::decode_arg<std::string>(call, "main_window_ready", "notificationBody");
  if (!body) {
    call.responder.reject(std::move(body).error());
    return;
  }
  answer(call, lifecycle::main_window_ready(*call.app, call.webview_label, *title, *body));
}

}  // namespace velquist_lib::command_wrappers
