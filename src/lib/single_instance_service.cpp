#include "src/lib/single_instance_service.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "src/app_lifecycle/app_lifecycle.h"
#include "src/application_window_runtime/application_window_runtime.h"
#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/client_kv_store/store_files.h"
#include "src/lib/recovery_startup_watch.h"
#include "src/lib/start_failure_message.h"
#include "src/platform/process_arguments.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/async_log_writer.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/shell/run_event.h"
#include "src/startup_visibility/startup_visibility_dispatch.h"
#include "src/startup_visibility/startup_visibility_state.h"
#include "src/window_behaviour/show_main.h"
#include "src/windows_run_mode/launch_classification.h"
#include "src/windows_run_mode/secondary_launch.h"
#include "src/windows_run_mode/single_instance_owner.h"

namespace velquist_lib {

namespace rl = runtime_logging;
namespace wrm = windows_run_mode;

namespace {

constexpr std::chrono::milliseconds forwarded_log_flush_budget_ms{500};

std::string current_directory_text() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

wrm::SecondaryLaunchServices launch_services(shell::App& app) {
  wrm::SecondaryLaunchServices services;
  services.app_identifier = app.info().identifier;
  services.reveal_for_secondary_launch = [&app]() -> core::Status {
    if (auto* visibility = app.try_state<startup_visibility::StartupVisibilityState>()) {
      visibility->secondary_launch_seen.store(true, std::memory_order_release);
    }
    auto shown = startup_visibility::dispatch_startup_visibility(app, commands::window::show_main);
    if (!shown) return core::fail(shown.error());
    return {};
  };
  // The renderer's route reveals the window for what it is given.
  services.route_owned_reveal = [&app] {
    startup_visibility::dispatch_startup_visibility_to_window_thread(app);
  };
  services.start_hidden_setting = [&app] {
    auto* stores = app.try_state<commands::client_kv_store::ClientKvStoreCommandContext>();
    if (stores == nullptr) return false;
    return startup_visibility::read_start_hidden_setting(client_kv_store::validate_store_file_name(
        stores->store.config_dir, client_kv_store::settings_store_file));
  };
  services.emit_to_main = [&app](std::string_view event,
                                 const core::Json& payload) -> core::Status {
    return app.emit_to("main", event, payload);
  };
  services.prepare_application_exit = [&app] {
    commands::app_lifecycle::prepare_application_exit(app);
  };
  services.main_awaiting_interactive = [&app]() -> std::optional<bool> {
    auto* runtime = app.try_state<application_window_runtime::ApplicationWindowRuntime>();
    if (runtime == nullptr) return std::nullopt;
    auto state = runtime->main_renderer_interaction_state("main");
    if (!state) return std::nullopt;
    auto snapshot = application_window_runtime::snapshot_bootstrap_interaction_state(*state);
    if (!snapshot) return std::nullopt;
    return snapshot->bootstrapping;
  };
  return services;
}

[[noreturn]] void end_forwarded_launch() {
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                  "[single-instance] event=launch-forwarded outcome=delivered");
  rl::flush_runtime_log(forwarded_log_flush_budget_ms);
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(0);
}

}  // namespace

core::Status reveal_main_window(shell::App& app) {
  if (auto shown = commands::window::show_main(app); !shown) return core::fail(shown.error());
  return {};
}

shell::Service single_instance_owner_service(SingleInstanceServiceOptions options) {
  shell::Service service("windows-single-instance-owner");
  // Every exit, whoever asked for it, ends the route before the teardown.
  service.on_run_event([](shell::App& app, shell::RunEvent& event) {
    if (event.kind != shell::RunEventKind::exit) return;
    if (auto* owner = app.try_state<wrm::SingleInstanceOwnerState>())
      owner->stop_routing_launches();
  });
  service.setup([options](shell::App& app) -> core::Status {
    if (app.try_state<wrm::SingleInstanceOwnerState>() != nullptr) return {};
    wrm::SingleInstanceInstallOptions install;
    install.app_identifier = app.info().identifier;
    install.transition_child = options.transition_child;
    install.supervisor_process_id = options.supervisor_process_id;
    install.args = platform::process_arguments();
    install.cwd = current_directory_text();
    install.queue = [&app](wrm::SecondaryLaunchJob job) -> core::Status {
      auto shared = std::make_shared<wrm::SecondaryLaunchJob>(std::move(job));
      return app.run_on_main_thread_checked([&app, shared] {
        wrm::handle_secondary_launch(std::move(*shared), launch_services(app));
      });
    };
    const auto fail_install = [&app](const std::string& error) -> core::Status {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure,
                      "[windows-run-mode] event=single-instance-install outcome=failed error={}",
                      error);
      // A person who opened the program again is told why nothing opened; a
      // folder that cannot be written gets the start's own box instead.
      if (!is_data_folder_build_error(error) &&
          wrm::is_plain_reopen(platform::process_arguments(), app.info().identifier)) {
        show_recovery_failed_message(error);
      }
      return core::fail(error);
    };
    auto installed = wrm::install_windows_single_instance_owner(std::move(install));
    if (!installed) return fail_install(installed.error());
    if (!*installed) end_forwarded_launch();
    auto& parts = **installed;
    // Refused, the new state closes its window and lets its mutex go.
    if (!app.try_manage<wrm::SingleInstanceOwnerState>(std::move(parts.owner),
                                                       std::move(parts.transport), parts.window)) {
      return fail_install("Windows single-instance owner is already installed");
    }
    return {};
  });
  return service;
}

}  // namespace velquist_lib
