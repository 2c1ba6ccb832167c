#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "src/platform/input.h"
#include "src/platform/notification_area.h"
#include "tests/platform/contract/desktop_fixture.h"
#include "tests/support/eventually.h"

#if VELQUIST_CONTRACT_MODEL
#include "src/platform/standin/desktop/notification_area_model.h"
#endif

namespace platform::contract {
namespace {

constexpr std::uint32_t callback_message = wm::app + 7;
constexpr std::int32_t icon_px = 16;

// A plain 16 x 16 icon, opaque.
IconHandle make_icon(std::uint8_t shade) {
  const std::vector<std::uint8_t> and_mask(icon_px * icon_px, 0);
  std::vector<std::uint8_t> bgra(icon_px * icon_px * 4, shade);
  for (std::size_t alpha = 3; alpha < bgra.size(); alpha += 4) bgra[alpha] = 0xFF;
  auto icon = create_icon(icon_px, icon_px, and_mask, bgra);
  return icon.value_or(IconHandle{});
}

NotifyIconData icon_data(Hwnd hwnd, std::uint32_t uid, IconHandle icon, std::u16string_view tip) {
  NotifyIconData data;
  data.hwnd = hwnd;
  data.uid = uid;
  data.flags = nif::message | nif::icon | nif::tip;
  data.callback_message = callback_message;
  data.icon = icon;
  for (std::size_t i = 0; i < tip.size() && i + 1 < data.tip.size(); ++i) data.tip[i] = tip[i];
  return data;
}

// What the shell answers to each call on an icon, in order: an icon is added
// once, modified while it is there, deleted once.
TEST(NotificationAreaContract, AnIconIsAddedModifiedAndDeletedOnce) {
  ::contract::ContractDesktop desktop;
  PumpThread window{desktop.host(), get_current_process_id(), "TrayOwner"};
  ASSERT_NE(window.hwnd(), null_hwnd);
  const IconHandle first = make_icon(0x20);
  const IconHandle second = make_icon(0xC0);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  struct Case {
    const char* name;
    std::uint32_t message;
    NotifyIconData data;
    bool succeeds;
  };
  const Case cases[] = {
      {"modifying an icon not added yet", nim::modify,
       icon_data(window.hwnd(), 1, first, u"Vel Quist"), false},
      {"deleting an icon not added yet", nim::delete_,
       icon_data(window.hwnd(), 1, first, u"Vel Quist"), false},
      {"adding it", nim::add, icon_data(window.hwnd(), 1, first, u"Vel Quist"), true},
      {"adding the same window and uid again", nim::add,
       icon_data(window.hwnd(), 1, second, u"again"), false},
      {"another uid of the same window", nim::add, icon_data(window.hwnd(), 2, second, u"second"),
       true},
      {"a new icon and tip", nim::modify, icon_data(window.hwnd(), 1, second, u"Vel Quist: busy"),
       true},
      {"the tip alone", nim::modify,
       [&] {
         NotifyIconData tip_only = icon_data(window.hwnd(), 1, {}, u"Vel Quist");
         tip_only.flags = nif::tip;
         return tip_only;
       }(),
       true},
      {"deleting it", nim::delete_, icon_data(window.hwnd(), 1, {}, u""), true},
      {"deleting it twice", nim::delete_, icon_data(window.hwnd(), 1, {}, u""), false},
      {"modifying it once deleted", nim::modify, icon_data(window.hwnd(), 1, first, u"gone"),
       false},
      {"the other uid is still there", nim::delete_, icon_data(window.hwnd(), 2, {}, u""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell_notify_icon(c.message, c.data).has_value(), c.succeeds);
  }
  destroy_icon(first);
  destroy_icon(second);
}

// A click on the icon reaches its window as the callback message: the uid in
// WParam, each mouse message in LParam, in order.
TEST(NotificationAreaContract, AClickArrivesAsTheCallbackMessage) {
  ::contract::ContractDesktop desktop;
  PumpThread window{desktop.host(), get_current_process_id(), "TrayClicks"};
  ASSERT_NE(window.hwnd(), null_hwnd);
  const IconHandle icon = make_icon(0x80);
  ASSERT_TRUE(icon);
  constexpr std::uint32_t uid = 5;
  ASSERT_TRUE(
      shell_notify_icon(nim::add, icon_data(window.hwnd(), uid, icon, u"Vel Quist")).has_value());

#if VELQUIST_CONTRACT_MODEL
  ASSERT_TRUE(
      standin::notification_area_model(desktop.model()).click(window.hwnd(), uid, "left", "click"));
#else
  // A person's click where the shell shows the icon.
  const auto place =
      shell_notify_icon_get_rect(NotifyIconIdentifier{window.hwnd(), uid, std::nullopt});
  if (!place) {
    (void)shell_notify_icon(nim::delete_, icon_data(window.hwnd(), uid, {}, u""));
    destroy_icon(icon);
    CONTRACT_SKIP_UNDER_WINE(
        "Shell_NotifyIconGetRect answers E_NOTIMPL, so no click can find the icon");
    FAIL() << "the shell has no place for the icon: " << place.error();
  }
  ASSERT_TRUE(set_cursor_pos((place->left + place->right) / 2, (place->top + place->bottom) / 2)
                  .has_value());
  ASSERT_EQ(send_input({MouseInput{0, 0, 0, mouseeventf::leftdown, 0, 0},
                        MouseInput{0, 0, 0, mouseeventf::leftup, 0, 0}})
                .inserted,
            2u);
#endif

  std::vector<Message> got;
  (void)test_support::eventually([&] {
    got = window.received(callback_message, callback_message);
    return got.size() >= 2;
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].wparam, uid);
  EXPECT_EQ(static_cast<std::uint32_t>(got[0].lparam) & 0xFFFF, wm::lbuttondown);
  EXPECT_EQ(got[1].wparam, uid);
  EXPECT_EQ(static_cast<std::uint32_t>(got[1].lparam) & 0xFFFF, wm::lbuttonup);
  EXPECT_TRUE(shell_notify_icon(nim::delete_, icon_data(window.hwnd(), uid, {}, u"")).has_value());
  destroy_icon(icon);
}

// A window without a callback message gets no message for a click; the icon
// still takes calls.
TEST(NotificationAreaContract, AnIconWithoutCallbackTakesCallsAndSendsNothing) {
  ::contract::ContractDesktop desktop;
  PumpThread window{desktop.host(), get_current_process_id(), "TraySilent"};
  ASSERT_NE(window.hwnd(), null_hwnd);
  const IconHandle icon = make_icon(0x40);
  ASSERT_TRUE(icon);
  NotifyIconData data = icon_data(window.hwnd(), 9, icon, u"quiet");
  data.flags = nif::icon | nif::tip;
  data.callback_message = 0;
  ASSERT_TRUE(shell_notify_icon(nim::add, data).has_value());
#if VELQUIST_CONTRACT_MODEL
  ASSERT_TRUE(
      standin::notification_area_model(desktop.model()).click(window.hwnd(), 9, "left", "click"));
#endif
  EXPECT_TRUE(window.received(wm::app, 0xBFFF).empty());
  EXPECT_TRUE(shell_notify_icon(nim::delete_, data).has_value());
  destroy_icon(icon);
}

#if VELQUIST_CONTRACT_MODEL
// The taskbar, and the icons in it, follow the primary monitor when the
// display changes after the icon was added.
TEST(NotificationAreaContract, AnIconStaysOnThePrimaryMonitorWhenTheDisplayChanges) {
  ::contract::ContractDesktop desktop;
  PumpThread window{desktop.host(), get_current_process_id(), "TrayMoves"};
  ASSERT_NE(window.hwnd(), null_hwnd);
  const IconHandle icon = make_icon(0x60);
  ASSERT_TRUE(icon);
  constexpr std::uint32_t uid = 3;
  ASSERT_TRUE(
      shell_notify_icon(nim::add, icon_data(window.hwnd(), uid, icon, u"Vel Quist")).has_value());
  standin::MonitorSpec primary;
  primary.device_name = "\\\\.\\DISPLAY1";
  primary.rect = Rect{0, 0, 1280, 800};
  primary.work_area = Rect{0, 0, 1280, 760};
  primary.primary = true;
  standin::MonitorSpec second;
  second.device_name = "\\\\.\\DISPLAY2";
  second.rect = Rect{-1920, 0, 0, 1200};
  second.work_area = Rect{-1920, 0, 0, 1160};
  for (const auto& monitors : {std::vector{primary}, std::vector{second, primary}}) {
    desktop.model().set_monitors(monitors);
    const auto place =
        shell_notify_icon_get_rect(NotifyIconIdentifier{window.hwnd(), uid, std::nullopt});
    ASSERT_TRUE(place.has_value());
    EXPECT_GE(place->left, primary.rect.left);
    EXPECT_LE(place->right, primary.rect.right);
    EXPECT_GE(place->top, primary.work_area.bottom);
    EXPECT_LE(place->bottom, primary.rect.bottom);
    const auto listed = standin::notification_area_model(desktop.model()).icons();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].rect, *place);
  }
  EXPECT_TRUE(shell_notify_icon(nim::delete_, icon_data(window.hwnd(), uid, {}, u"")).has_value());
  destroy_icon(icon);
}
#endif

}  // namespace
}  // namespace platform::contract
