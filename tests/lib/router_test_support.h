#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/app_lifecycle/app_lifecycle.h"
#include "src/application_queries/application_queries.h"
#include "src/application_window_runtime/application_window_runtime.h"
#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/client_kv_store/store_files.h"
#include "src/client_sqlite/client_sqlite_state.h"
#include "src/clipboard/clipboard_monitor.h"
#include "src/command_bus/command_bus.h"
#include "src/commands/window/light_window_growth_ipc.h"
#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/history_artifacts/history_artifact_store.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/lib/application_action_host.h"
#include "src/lib/invoke_handler.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/managed_image/managed_image_store.h"
#include "src/ocr_cursor/screenshot_capture_mask.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/plugins/local_command_server/local_command_catalog.h"
#include "src/shell/builder.h"
#include "src/shell/services/global_shortcut_service.h"
#include "src/system_tray/tray_activation.h"
#include "src/window_behaviour/light_window_animation.h"
#include "src/window_behaviour/light_window_growth.h"
#include "src/window_behaviour/ocr_highlight_session.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "tests/shell/harness.h"

namespace velquist_lib::testing {

// A folder of its own under the system's temporary folder, removed with
// everything in it.
class RouterTempFolder {
 public:
  RouterTempFolder()
      : root_(std::filesystem::temp_directory_path() /
              ("velquist-router-" + core::Uuid::random_v4().simple_text())) {
    std::filesystem::create_directories(root_);
  }
  ~RouterTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  RouterTempFolder(const RouterTempFolder&) = delete;
  RouterTempFolder& operator=(const RouterTempFolder&) = delete;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The program's state objects that the router's commands look up, on a
// clock the test moves, and the router installed as the command handler.
// `timers`: the window runtime's timers; none gives the app's task runtime.
inline shell::Builder router_builder(
    const core::Clock& clock, const std::filesystem::path& config_dir,
    std::shared_ptr<application_window_runtime::DelayedTaskRunner> timers = nullptr) {
  shell::Builder builder;
  builder.admission(shell::test::admit_all_except());
  builder.manage<commands::command_bus::CommandBusAuthState>(clock);
  builder.manage<plugins::local_command_server::LocalCommandCatalogState>(clock);
  commands::client_kv_store::ClientKvStoreCommandContext kv_context;
  kv_context.store.config_dir = client_kv_store::fixed_config_dir(config_dir);
  kv_context.clock = &clock;
  builder.manage<commands::client_kv_store::ClientKvStoreCommandContext>(std::move(kv_context));
  const std::filesystem::path root = config_dir.parent_path();
  builder.manage<client_sqlite::ClientSqliteState>(
      client_sqlite::fixed_client_sqlite_paths(root / "data", root / "cache", root / "plugins"),
      clock);
  hooks::InputHookRuntimeOptions hook_options;
  hook_options.clock = &clock;
  hook_options.emitter_threads = false;
  builder.manage<hooks::InputHookRuntime>(std::move(hook_options));
  builder.manage<commands::application_queries::WindowsSelectionRecoveryState>();
  builder.manage<commands::clipboard::ClipboardMonitor>();
  builder.manage<commands::history_artifacts::HistoryArtifactContext>(
      commands::history_artifacts::HistoryArtifactContext{
          [history = root / "data" / "ocr-history"]() -> core::Result<std::filesystem::path> {
            return history;
          },
          std::make_shared<commands::history_artifacts::HistoryArtifactOwner>()});
  builder.manage<commands::managed_image::ManagedImageStore>(root / "managed-images");
  builder.service(shell::services::global_shortcut_service());
  // The window states the program registers, so window commands answer
  // instead of finding no state.
  builder.manage<application_window_runtime::ApplicationWindowRuntime>(std::string_view{}, clock,
                                                                       std::move(timers));
  commands::window::manage_window_command_states(builder);
  builder.manage<commands::window::NativeWindowHandles>();
  builder.manage<ocr_cursor::ScreenshotCaptureMaskState>();
  builder.manage<commands::window::LightWindowPositionAnimation>();
  builder.manage<commands::window::LightWindowGrowthState>();
  builder.manage<commands::window::light_window_growth::LightWindowGrowthPacing>();
  builder.manage<commands::window::OcrHighlightSessionState>();
  builder.manage<main_window_recovery::MainWindowRecoveryState>();
  builder.manage<commands::app_lifecycle::MainPanelReadiness>();
  builder.manage<commands::system_tray::TrayActivationDelivery>();
  manage_application_action_router(builder);
  install_invoke_handler(builder);
  return builder;
}

// An app on the fake webview with the router and its states.
struct RouterHarness {
  explicit RouterHarness(
      std::vector<shell::test::Harness::Surface> surfaces = {{"main", "main"}},
      std::shared_ptr<application_window_runtime::DelayedTaskRunner> timers = nullptr)
      : shell(router_builder(clock, folder.root() / "config", std::move(timers)),
              std::move(surfaces)) {
    manage_application_action_host(*shell.app);
  }

  commands::command_bus::CommandBusAuthState& bus() {
    return shell.app->state<commands::command_bus::CommandBusAuthState>();
  }
  plugins::local_command_server::LocalCommandCatalogState& catalog() {
    return shell.app->state<plugins::local_command_server::LocalCommandCatalogState>();
  }

  std::uint64_t listen(std::string_view label, std::string_view event) {
    auto answer = shell.call("plugin:event|listen", {{"event", event}}, label);
    EXPECT_TRUE(answer["ok"]) << answer;
    return answer["value"].get<std::uint64_t>();
  }

  core::ManualClock clock{1'700'000'000'000};
  RouterTempFolder folder;
  shell::test::Harness shell;
};

// What one answered call saw: its answer and the thread that gave it.
class AnswerProbe {
 public:
  shell::Responder responder(std::string command) {
    return shell::Responder(std::move(command), [this](shell::Answer answer) {
      std::lock_guard lock(mutex_);
      answer_ = std::move(answer);
      thread_ = std::this_thread::get_id();
      changed_.notify_all();
    });
  }
  bool answered() const {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
  }
  // Waits for the answer from another thread; nullopt after the limit.
  std::optional<shell::Answer> wait(std::chrono::milliseconds limit = shell::test::wait_limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return answer_.has_value(); });
    return answer_;
  }
  std::thread::id thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<shell::Answer> answer_;
  std::thread::id thread_;
};

// A call as the shell hands it to the router, from the application origin.
inline shell::Invoke make_call(shell::App* app, std::string command, shell::InvokeBody payload,
                               AnswerProbe& probe, std::string webview = "main",
                               std::string window = "main") {
  shell::Invoke call;
  call.command = std::move(command);
  call.payload = std::move(payload);
  call.webview_label = std::move(webview);
  call.window_label = std::move(window);
  call.origin = std::string(platform::application_origin);
  call.app = app;
  call.responder = probe.responder(call.command);
  return call;
}

// A stand-in desktop on a manual clock; a fixture that derives from it first
// has the desktop made before its router's windows and ended after them.
struct DesktopFirst {
  core::ManualClock desktop_clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{desktop_clock};
};

// A failed IPC answer's error text; "" for an answer that succeeded.
inline std::string error_of(const core::Json& answer) {
  if (answer.value("ok", false)) return "";
  return answer["value"].is_string() ? answer["value"].get<std::string>() : answer["value"].dump();
}

}  // namespace velquist_lib::testing
