#include <gtest/gtest.h>

#include <string>

#include "src/platform/toast_notifications.h"
#include "tests/platform/contract/desktop_fixture.h"

#if VELQUIST_CONTRACT_MODEL
#include "src/platform/standin/desktop/toast_model.h"
#endif

namespace platform::contract {
namespace {

constexpr const char* app_id = "com.velquist.contract";

// A notifier for the application id reads the user's setting, and a toast
// with the generic template's two lines is shown under that id; a body that
// looks like markup is text.
TEST(ToastNotificationsContract, TheSettingIsReadAndAToastOfTwoLinesIsShown) {
  ::contract::ContractDesktop desktop;
  auto setting = read_toast_setting(app_id);
  if (!setting) {
    CONTRACT_SKIP_UNDER_WINE(
        "Windows.UI.Notifications is not registered: RoGetActivationFactory for "
        "ToastNotificationManager answers " +
        hresult_hex(setting.error().code));
    FAIL() << "no notifier: " << hresult_hex(setting.error().code);
  }
  if (::contract::on_model) {
    EXPECT_EQ(*setting, ToastSetting::enabled);
  }
  const ToastText text{"Velquist", "Tom & Jerry <image src=\"x\"/> \"quoted\""};
  auto shown = show_toast(app_id, text);
  ASSERT_TRUE(shown.has_value()) << hresult_hex(shown.error());
#if VELQUIST_CONTRACT_MODEL
  const auto toasts = standin::toast_model(desktop.model()).shown();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].app_id, app_id);
  EXPECT_EQ(toasts[0].text.title, text.title);
  EXPECT_EQ(toasts[0].text.body, text.body);
#endif
}

}  // namespace
}  // namespace platform::contract
