// The capsule's "the tray popup did not open" toast: who may ask, which
// bodies and ids pass, a switched-off notification, and the system's errors.
#include "src/system_tray/tray_popup_failure_notice.h"

#include <gtest/gtest.h>

#include <string>

#include "src/core/clock.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/desktop/toast_model.h"

namespace {

namespace tray = velquist_lib::commands::system_tray;
namespace standin = platform::standin;

constexpr const char* app_id = "com.velquist.app";
const std::string operation_id = "op-0123456789abcdef01234567";

TEST(TrayPopupFailureNotice, ChecksCallerThenBodyThenIdAndShowsNothingOnARefusal) {
  struct Case {
    const char* name;
    std::string caller;
    std::string body;
    std::string id;
    std::string expected_error;  // empty: shown
    std::string shown_body;
  };
  const std::string long_body(513, 'a');
  const std::string exact_body(512, 'b');
  const Case cases[] = {
      {"the main window may not ask", "main", "", "", "tray_popup_notification_caller_not_allowed",
       ""},
      {"a body of spaces", "capsule", "   \u3000", operation_id,
       "tray_popup_notification_body_invalid", ""},
      {"a body of 513 bytes", "capsule", long_body, operation_id,
       "tray_popup_notification_body_invalid", ""},
      {"512 bytes once trimmed", "capsule", "  " + exact_body + "\n", operation_id, "", exact_body},
      {"an operation id", "capsule", " Could not open ", " " + operation_id + " ", "",
       "Could not open"},
      {"an extension id of one letter", "capsule", "x", "extension-a", "", "x"},
      {"an upper-case hexadecimal digit", "capsule", "x", "op-0123456789ABCDEF01234567",
       "tray_popup_notification_diagnostic_id_invalid", ""},
      {"the extension prefix alone", "capsule", "x", "extension-",
       "tray_popup_notification_diagnostic_id_invalid", ""},
      {"an underscore", "capsule", "x", "extension-a_b",
       "tray_popup_notification_diagnostic_id_invalid", ""},
      {"65 letters", "capsule", "x", "extension-" + std::string(65, 'z'),
       "tray_popup_notification_diagnostic_id_invalid", ""},
      {"64 letters", "capsule", "x", "extension-" + std::string(64, 'z'), "", "x"},
  };
  for (const Case& c : cases) {
    core::ManualClock clock;
    standin::DesktopScope scope(clock);
    auto done = tray::notify_tray_popup_open_failure(c.caller, app_id, c.body, c.id);
    const auto shown = standin::toast_model(scope.desktop()).shown();
    if (c.expected_error.empty()) {
      ASSERT_TRUE(done.has_value()) << c.name << ": " << done.error();
      ASSERT_EQ(shown.size(), 1u) << c.name;
      EXPECT_EQ(shown[0].app_id, app_id) << c.name;
      EXPECT_EQ(shown[0].text.title, "Velquist") << c.name;
      EXPECT_EQ(shown[0].text.body, c.shown_body) << c.name;
    } else {
      ASSERT_FALSE(done.has_value()) << c.name;
      EXPECT_EQ(done.error(), c.expected_error) << c.name;
      EXPECT_TRUE(shown.empty()) << c.name;
    }
  }
}

TEST(TrayPopupFailureNotice, ASwitchedOffNotificationIsNoErrorAndTheSystemsFailuresAreNamed) {
  struct Case {
    const char* name;
    platform::ToastSetting setting;
    const char* fault;           // nullptr: none
    std::string expected_error;  // empty: success
    bool shown;
  };
  const Case cases[] = {
      {"enabled", platform::ToastSetting::enabled, nullptr, "", true},
      {"off for the application", platform::ToastSetting::disabled_for_application, nullptr, "",
       false},
      {"off by policy", platform::ToastSetting::disabled_by_group_policy, nullptr, "", false},
      {"no notifier", platform::ToastSetting::enabled, "CreateToastNotifierWithId",
       "tray_popup_notification_permission_check_failed: create toast notifier: Access is denied. "
       "(0x80070005)",
       false},
      {"no setting", platform::ToastSetting::enabled, "ToastNotifier.Setting",
       "tray_popup_notification_permission_check_failed: read toast notification setting: "
       "Access is denied. (0x80070005)",
       false},
      {"the toast fails", platform::ToastSetting::enabled, "ToastNotifier.Show",
       "tray_popup_notification_failed: windows notification send failed: Access is denied. "
       "(0x80070005)",
       false},
  };
  for (const Case& c : cases) {
    core::ManualClock clock;
    standin::DesktopScope scope(clock);
    standin::toast_model(scope.desktop()).set_setting(c.setting);
    if (c.fault != nullptr) scope->faults().fail_next(c.fault, 0x80070005u);
    auto done =
        tray::notify_tray_popup_open_failure("capsule", app_id, "Could not open", operation_id);
    if (c.expected_error.empty()) {
      EXPECT_TRUE(done.has_value()) << c.name;
    } else {
      ASSERT_FALSE(done.has_value()) << c.name;
      EXPECT_EQ(done.error(), c.expected_error) << c.name;
    }
    EXPECT_EQ(standin::toast_model(scope.desktop()).shown().size(), c.shown ? 1u : 0u) << c.name;
  }
}

}  // namespace
