#include "src/commands/single_instance_ipc.h"

#include <cstdint>
#include <string>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/windows_run_mode/single_instance_reveal.h"
#include "src/pending_launches/pending_launch_batches.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/windows_run_mode/single_instance_owner.h"

namespace velquist_lib::command_wrappers {

namespace wrm = windows_run_mode;
namespace sir = commands::single_instance_reveal;

void pending_single_instance_reveal_challenges(shell::Invoke call) {
  auto* owner = call.app->try_state<wrm::SingleInstanceOwnerState>();
  auto answer = sir::pending_reveal_challenges(call.webview_label, owner ? owner->transport().get() : nullptr);
  if (!answer) {
    call.responder.reject(answer.error());
    return;
  }
  call.responder.resolve(*answer);
}

void acknowledge_single_instance_reveal(shell::Invoke call) {
  constexpr std::string_view command = "acknowledge_single_instance_reveal";
  auto request_id = shell::decode_arg<std::string>(call, command, "requestId");
  if (!request_id) return call.responder.reject(std::move(request_id).error());
  auto generation = shell::decode_arg<std::uint64_t>(call, command, "navigationGeneration");
  if (!generation) return call.responder.reject(std::move(generation).error());
  auto* owner = call.app->try_state<wrm::SingleInstanceOwnerState>();
  std::shared_ptr<application_window_runtime::WindowBootstrapInteractionState> interaction;
  if (auto* runtime = call.app->try_state<application_window_runtime::ApplicationWindowRuntime>()) {
    interaction = runtime->main_renderer_interaction_state("main");
  }
  auto answer = sir::acknowledge_reveal(call.webview_label, owner ? owner->transport().get() : nullptr,
                                        interaction.get(), *request_id, *generation);
  if (!answer) return call.responder.reject(answer.error());
  call.responder.resolve(*answer);
}

void deep_link_take_pending_single_instance_urls(shell::Invoke call) {
  call.responder.resolve(core::Json(pending_launches::take_pending_single_instance_urls()));
}

}  // namespace velquist_lib::command_wrappers
