// The tray's left click on a program whose main renderer has not reported
// ready: the native open waits in the start-up gate, and the program's end
// must not wait for that gate.

#include "src/system_tray/tray_click.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "src/application_actions/application_action_delivery.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/desktop/toast_model.h"
#include "src/system_tray/tray_commands.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"

namespace velquist_lib::commands::system_tray {
namespace {

namespace aa = velquist_lib::application_actions;
using namespace std::chrono_literals;

class RevealingHost final : public aa::ApplicationActionHost {
 public:
  bool main_window_exists() override { return true; }
  core::Result<bool> dispatch_startup_visibility(aa::RevealIntent) override { return true; }
  core::Result<bool> reveal_startup_failure_surface(aa::RevealIntent) override { return true; }
  core::Status request_main_window_restart(bool, std::optional<aa::MainDestination>,
                                           std::string_view) override {
    return {};
  }
};

bool waits_on(aa::ApplicationActionSignals& signals, std::string_view what) {
  std::unique_lock lock(signals.mutex);
  return signals.changed.wait_for(lock, shell::test::wait_limit, [&] {
    return std::find(signals.waiting_on.begin(), signals.waiting_on.end(), what) !=
           signals.waiting_on.end();
  });
}

TEST(TrayClick, TheProgramsEndDoesNotWaitForTheTraysOpenOfAnUnreadyRenderer) {
  core::ManualClock clock{1'700'000'000'000};
  shell::Builder builder;
  builder.manage<aa::ApplicationActionRouter>(aa::ApplicationActionEmitter{}, clock);
  builder.manage<TrayActivationDelivery>();
  builder.manage<aa::ApplicationActionHostState>(std::make_shared<RevealingHost>());
  shell::test::Harness shell(std::move(builder));
  ASSERT_TRUE(shell.app);
  auto signals = shell.app->state<aa::ApplicationActionRouter>().signals();

  // No capsule listener: the left click opens the main window natively.
  notify_icon::NotifyIconEvent left_up;
  handle_tray_click(*shell.app, left_up);
  ASSERT_TRUE(waits_on(*signals, "delivery")) << "the open never began its delivery";

  // The app goes while the gate has 30 s to run; the clock never moves.
  std::shared_ptr<shell::App> app = std::move(shell.app);
  auto ended = std::async(std::launch::async, [app = std::move(app)]() mutable { app.reset(); });
  const bool ended_in_time = ended.wait_for(60s) == std::future_status::ready;
  if (!ended_in_time) {
    // Lets a held end go, so the failure is reported instead of hanging.
    clock.advance(aa::startup_open_deadline_ms);
    std::lock_guard lock(signals->mutex);
    signals->changed.notify_all();
  }
  EXPECT_TRUE(ended_in_time) << "the app's end waited for the tray's open";
}

TEST(TrayClick, AWaitingPopupTheShellCannotHandToTheCapsuleWaitsAgain) {
  shell::Builder builder;
  builder.admission(shell::test::admit_all_except());
  builder.manage<TrayActivationDelivery>();
  shell::test::Harness shell(std::move(builder), {{"capsule", "capsule"}});
  ASSERT_TRUE(shell.app);
  auto& delivery = shell.app->state<TrayActivationDelivery>();
  const TrayActivation popup{TrayActivationIntent::open_popup, std::nullopt};
  auto routed = route_tray_activation(delivery, popup);
  ASSERT_TRUE(routed);
  ASSERT_EQ(*routed, TrayDispatchOutcome::queued);
  ASSERT_TRUE(
      shell.call("plugin:event|listen", {{"event", "tray-icon-activated"}}, "capsule")["ok"]);
  ASSERT_TRUE(shell.page("capsule").close());

  auto ready = tray_activation_listener_ready(*shell.app, delivery, "capsule");
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error(),
            "event tray-icon-activated was not sent to webview capsule: the webview is closed");
  auto fields = delivery.fields.lock();
  EXPECT_FALSE(fields->listener) << "the listener that missed it is gone";
  EXPECT_TRUE(fields->pending_popup) << "the popup waits for the next listener";
}

// A program whose main window is gone and cannot be made again.
class UnopenableHost final : public aa::ApplicationActionHost {
 public:
  bool main_window_exists() override { return false; }
  core::Result<bool> dispatch_startup_visibility(aa::RevealIntent) override { return true; }
  core::Result<bool> reveal_startup_failure_surface(aa::RevealIntent) override { return true; }
  core::Status request_main_window_restart(bool, std::optional<aa::MainDestination>,
                                           std::string_view) override {
    return core::fail(std::string("the restart was refused"));
  }
};

TEST(TrayClick, AFailedDirectOpenTellsTheUserWithAToastInTheirLanguage) {
  struct Case {
    const char* name;
    std::optional<std::string> localized_body;
    platform::ToastSetting setting;
    bool show_fails;
    bool toast_shown;
  };
  const Case cases[] = {
      {"the renderer's own words", "Vel Quist could not open its window.",
       platform::ToastSetting::enabled, false, true},
      {"no words from the renderer: the error itself", std::nullopt,
       platform::ToastSetting::enabled, false, true},
      {"notifications switched off by the user", "Vel Quist could not open its window.",
       platform::ToastSetting::disabled_for_user, false, false},
      {"the system refusing the toast", std::nullopt, platform::ToastSetting::enabled, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock{1'700'000'000'000};
    platform::standin::DesktopScope desktop(clock);
    platform::standin::toast_model(desktop.desktop()).set_setting(c.setting);
    if (c.show_fails) desktop->faults().fail_next("ToastNotifier.Show", 0x80004005u, 1);
    shell::Builder builder;
    builder.manage<aa::ApplicationActionRouter>(aa::ApplicationActionEmitter{}, clock);
    builder.manage<aa::ApplicationActionHostState>(std::make_shared<UnopenableHost>());
    shell::test::Harness shell(std::move(builder));
    ASSERT_TRUE(shell.app);
    auto& router = shell.app->state<aa::ApplicationActionRouter>();
    if (c.localized_body) {
      ASSERT_TRUE(router.set_direct_open_failure_notification_body(*c.localized_body));
    }

    const core::Status opened = open_main_window_from_tray(*shell.app, std::stop_token{});
    ASSERT_FALSE(opened);
    const auto toasts = platform::standin::toast_model(desktop.desktop()).shown();
    if (!c.toast_shown) {
      EXPECT_TRUE(toasts.empty());
      continue;
    }
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].app_id, shell.app->info().identifier);
    EXPECT_EQ(toasts[0].text.title, "Velquist");
    EXPECT_EQ(toasts[0].text.body, c.localized_body.value_or(opened.error()));
  }
}

// The notice that could not be shown is logged with the system's own message
// and its code, and the step that failed.
TEST(TrayClick, ANoticeThatCannotBeShownIsLoggedWithTheSystemsMessage) {
  VQ_IN_OWN_PROCESS({
    static runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::trace);
    struct Case {
      const char* fault;
      std::string cause;
    };
    const Case cases[] = {
        {"CreateToastNotifierWithId",
         "toast notifier unavailable: create toast notifier: Access is denied. (0x80070005)"},
        {"ToastNotifier.Setting",
         "toast notifier unavailable: read toast notification setting: Access is denied. "
         "(0x80070005)"},
        {"ToastNotifier.Show", "windows notification send failed: Access is denied. (0x80070005)"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.fault);
      core::ManualClock clock{1'700'000'000'000};
      platform::standin::DesktopScope desktop(clock);
      desktop->faults().fail_next(c.fault, 0x80070005u, 1);
      shell::Builder builder;
      builder.manage<aa::ApplicationActionRouter>(aa::ApplicationActionEmitter{}, clock);
      builder.manage<aa::ApplicationActionHostState>(std::make_shared<UnopenableHost>());
      shell::test::Harness shell(std::move(builder));
      ASSERT_TRUE(shell.app);
      const std::size_t before = logger.records().size();
      ASSERT_FALSE(open_main_window_from_tray(*shell.app, std::stop_token{}));
      std::vector<std::string> lines;
      const auto records = logger.records();
      for (std::size_t i = before; i < records.size(); ++i) {
        if (records[i].message.find("notification failed") != std::string::npos)
          lines.push_back(records[i].message);
      }
      EXPECT_EQ(lines, std::vector<std::string>{
                           "semanticKind=terminal-failure [tray] main-window recovery notification "
                           "failed: " +
                           c.cause});
    }
  });
}

}  // namespace
}  // namespace velquist_lib::commands::system_tray
