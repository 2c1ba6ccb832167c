#include "src/commands/window/webview_queries_ipc.h"

#include "src/window_behaviour/webview_label_queries.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;

void list_application_webview_labels(shell::Invoke call) {
  auto labels = cw::list_application_webview_labels(*call.app);
  if (!labels) return call.responder.reject(labels.error());
  call.responder.resolve(core::Json(*labels));
}

void list_ready_runtime_projection_consumer_labels(shell::Invoke call) {
  auto generation = shell::decode_arg<std::uint64_t>(call, call.command, "navigationGeneration");
  if (!generation) return call.responder.reject(generation.error());
  auto labels = cw::list_ready_runtime_projection_consumer_labels(*call.app, call.webview_label, *generation);
  if (!labels) return call.responder.reject(labels.error());
  call.responder.resolve(core::Json(*labels));
}

}  // namespace velquist_lib::command_wrappers
