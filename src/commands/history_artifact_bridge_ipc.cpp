#include "src/commands/history_artifact_bridge_ipc.h"

#include <functional>
#include <string>
#include <utility>

#include "src/history_artifacts/history_artifact_bridge.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace ha = velquist_lib::commands::history_artifacts;
namespace mi = velquist_lib::commands::managed_image;

namespace {

using BridgeWork = std::function<core::Result<core::Json, mi::ManagedImageError>(const ha::HistoryArtifactContext&,
                                                                                 const mi::ManagedImageStore&)>;

// Runs the work on the blocking pool with both states; a missing state is
// answered as the command's own worker failure, as is a worker that throws.
void run_bridge(shell::Invoke& call, mi::ManagedImageErrorCode failure_code, mi::ManagedImageStage failure_stage,
                std::string_view failure_cause, BridgeWork work) {
  const auto failure = [=] { return mi::to_json(mi::new_managed_image_error(failure_code, failure_stage, failure_cause)); };
  const auto* context = call.app->try_state<ha::HistoryArtifactContext>();
  const auto* store = call.app->try_state<mi::ManagedImageStore>();
  if (context == nullptr || context->owner == nullptr || store == nullptr) return call.responder.reject(failure());
  call.app->runtime().spawn_blocking([context = *context, store, work = std::move(work), failure, responder = call.responder] {
    try {
      auto reply = work(context, *store);
      if (reply) responder.resolve(std::move(*reply));
      else responder.reject(mi::to_json(reply.error()));
    } catch (...) {
      responder.reject(failure());
      throw;
    }
  });
}

}  // namespace

void snapshot_managed_image_to_history(shell::Invoke call) {
  auto member = shell::decode_arg<core::Json>(call, call.command, "handle");
  if (!member) return call.responder.reject(std::move(member).error());
  auto handle = core::decode_json<mi::ManagedImageHandle>(*member);
  if (!handle) return call.responder.reject(shell::invalid_args(call.command, "handle", handle.error().text()));
  run_bridge(call, mi::ManagedImageErrorCode::history_snapshot_failed, mi::ManagedImageStage::history_snapshot,
             ha::snapshot_worker_failed_text,
             [handle = std::move(*handle)](const ha::HistoryArtifactContext& context, const mi::ManagedImageStore& store) {
               return ha::snapshot_managed_image_to_history_worker(context, store, handle);
             });
}

void import_history_artifact(shell::Invoke call) {
  auto locator = shell::decode_arg<std::string>(call, call.command, "managedPath");
  if (!locator) return call.responder.reject(std::move(locator).error());
  run_bridge(call, mi::ManagedImageErrorCode::asset_unavailable, mi::ManagedImageStage::register_image,
             ha::import_worker_failed_text,
             [locator = std::move(*locator)](const ha::HistoryArtifactContext& context,
                                             const mi::ManagedImageStore& store) -> core::Result<core::Json, mi::ManagedImageError> {
               return mi::to_json(TRY(ha::import_history_artifact_worker(context, store, locator)));
             });
}

}  // namespace velquist_lib::command_wrappers
