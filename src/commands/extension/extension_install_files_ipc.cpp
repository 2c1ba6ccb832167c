#include "src/commands/extension/extension_install_files_ipc.h"

#include "src/core/json.h"
#include "src/pending_launches/extension_package_paths.h"
#include "src/pending_launches/pending_launch_batches.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::extension::extension_install_files {

void handle_package_drop_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.window_label != "main" || event.kind != shell::WindowEventKind::drag_drop) return;
  core::Json files = core::Json::array();
  for (const auto& path : event.paths) {
    const std::string text = path.string();
    if (pending_launches::is_extension_package_path(text)) files.push_back(text);
  }
  if (files.empty()) return;
  core::Json payload = core::Json::object();
  payload["files"] = std::move(files);
  if (auto emitted = app.emit_to("main", "extension:dropped-install-files", payload); !emitted) {
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::degraded, "velquist_lib",
        "[extensions] dropped package files not delivered: " + emitted.error());
  }
}

shell::CommandFamily command_family() {
  return shell::Family<shell::NoContext>("extension_install_files")
      .row<shell::NoArgs>(
          "extension_take_pending_install_files", shell::RunsOn::arrival,
          [](shell::NoContext&, shell::NoArgs) -> core::Result<core::Json> {
            core::Json batches = core::Json::array();
            for (const auto& batch : pending_launches::take_pending_opened_files()) {
              batches.push_back(pending_launches::to_json(batch));
            }
            return batches;
          })
      .done();
}

}  // namespace velquist_lib::commands::extension::extension_install_files
