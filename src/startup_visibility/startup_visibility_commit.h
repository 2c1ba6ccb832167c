#pragma once

#include <functional>
#include <string_view>

#include "src/core/result.h"
#include "src/startup_visibility/startup_visibility_state.h"

namespace shell {
class App;
}  // namespace shell

// Carrying out the start-up visibility decision once the main WebView is
// ready: a visible start shows the main window, a hidden one hides it and
// takes it off the taskbar (with a one-time notice), and launches that came
// before decide between the two. Main thread.
namespace velquist_lib::commands::startup_visibility_commit {

inline constexpr std::string_view start_hidden_notice_receipt_key =
    "local.app.startHiddenNoticeShown";

// What the commit does to the world; the program's are app_lifecycle's
// app_commit_services.
struct CommitServices {
  std::function<core::Status()> show_main;
  // Hides "main" and takes it off the taskbar; fails with the step's text.
  std::function<core::Status()> hide_main_for_startup;
  // The receipt of the start-hidden notice; absent reads as false.
  std::function<core::Result<bool>()> read_notice_receipt;
  // Sets the receipt; answers whether the mutation was applied.
  std::function<core::Result<bool>()> write_notice_receipt;
  std::function<core::Status(std::string_view title, std::string_view body)> show_notification;
  // The "main_ready" phase and the post-ready maintenance.
  std::function<void()> after_ready;
};

// Fails with the texts of the step that failed; the state stays retryable.
core::Status commit_startup_visibility(startup_visibility::StartupVisibilityState& state,
                                       const CommitServices& services,
                                       std::string_view notification_title,
                                       std::string_view notification_body);

// The one-time notice of a hidden start; logs its own failures.
void notify_start_hidden(const startup_visibility::StartupVisibilityDecision& decision,
                         const CommitServices& services, std::string_view title,
                         std::string_view body);

}  // namespace velquist_lib::commands::startup_visibility_commit
