#include "src/notify_icon/notify_icon.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/core/clock.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/notification_area_model.h"
#include "src/platform/standin/desktop/popup_menu_model.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "src/platform/windowing.h"
#include "src/shell/log.h"

namespace velquist_lib::notify_icon {
namespace {

namespace standin = platform::standin;

// The layer's plain warnings, while the test runs.
class WarningCapture {
 public:
  WarningCapture() {
    shell::set_log_sink([this](const shell::LogRecord& record) {
      if (record.target != notify_icon_log_target) return;
      std::lock_guard lock(mutex_);
      lines_.push_back(record.message);
    });
  }
  ~WarningCapture() { shell::set_log_sink({}); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

void pump() {
  platform::Message message;
  while (platform::peek_message(message, platform::null_hwnd, 0, 0, platform::pm::remove)) {
    platform::dispatch_message(message);
  }
}

struct TrayDesktop {
  core::ManualClock clock{1'700'000'000'000};
  standin::DesktopScope scope{clock};
  standin::NotificationAreaModel& area() {
    return standin::notification_area_model(scope.desktop());
  }
  void advance(std::chrono::milliseconds by) {
    clock.advance(by);
    scope->time_moved();
    pump();
  }
};

std::unique_ptr<NotifyIcon> make_icon(std::vector<NotifyIconEvent>* events = nullptr,
                                      std::optional<std::string> tooltip = "Velquist") {
  NotifyIconAttributes attributes;
  attributes.id = "test-tray";
  attributes.tooltip = std::move(tooltip);
  auto icon = NotifyIcon::create(
      std::move(attributes),
      [events](const NotifyIconEvent& event) {
        if (events) events->push_back(event);
      },
      TrayIdentityRegistry{});
  EXPECT_TRUE(icon.has_value());
  return icon ? std::move(*icon) : nullptr;
}

TEST(NotifyIconRecovery, TheShellRefusingSomeAttemptsAfterATaskbarRestart) {
  struct Case {
    int refusals;
    bool back;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {0, true, {}},
      {4, true, {}},
      {5, false, {"[taskbar-recovery] operation=add failed after 5 attempts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    TrayDesktop desktop;
    WarningCapture warnings;
    auto icon = make_icon();
    ASSERT_EQ(desktop.area().icons().size(), 1u);
    if (c.refusals > 0) desktop.scope->faults().fail_next("Shell_NotifyIconW", 0, c.refusals);
    desktop.area().restart_taskbar();
    pump();
    // Attempts two to five come 250 ms apart; then nothing more is tried.
    for (int tick = 0; tick < 8; ++tick)
      desktop.advance(std::chrono::milliseconds(taskbar_recovery_retry_ms));
    EXPECT_EQ(desktop.area().icons().size(), c.back ? 1u : 0u);
    EXPECT_EQ(warnings.lines(), c.warnings);
    const std::uint64_t calls = desktop.scope->faults().calls("Shell_NotifyIconW");
    // Creation's add, then one attempt per refusal and the accepted one.
    EXPECT_EQ(calls, 1u + static_cast<std::uint64_t>(c.refusals) + (c.back ? 1u : 0u));
  }
}

TEST(NotifyIconRecovery, AHiddenIconIsNotAddedBackAndAPresentOneIsModified) {
  TrayDesktop desktop;
  auto icon = make_icon();
  icon->set_visible(false);
  EXPECT_TRUE(desktop.area().icons().empty());
  desktop.area().restart_taskbar();
  pump();
  EXPECT_TRUE(desktop.area().icons().empty());

  icon->set_visible(true);
  ASSERT_EQ(desktop.area().icons().size(), 1u);
  // A "TaskbarCreated" that finds the icon still there changes it in place.
  const std::uint32_t created =
      platform::register_window_message(platform::taskbar_created_message_name);
  (void)platform::send_message(icon->window(), created, 0, 0);
  EXPECT_EQ(desktop.area().icons().size(), 1u);
}

TEST(NotifyIconEvents, MouseMessagesBecomeEventsWithTheIconsRect) {
  TrayDesktop desktop;
  std::vector<NotifyIconEvent> events;
  auto icon = make_icon(&events);
  ASSERT_TRUE(desktop.area().click(icon->window(), icon->uid(), "left", "click"));
  pump();
  ASSERT_TRUE(desktop.area().click(icon->window(), icon->uid(), "right", "double_click"));
  pump();
  struct Expected {
    NotifyIconEventKind kind;
    NotifyIconButton button;
    NotifyIconButtonState state;
  };
  const Expected expected[] = {
      {NotifyIconEventKind::click, NotifyIconButton::left, NotifyIconButtonState::down},
      {NotifyIconEventKind::click, NotifyIconButton::left, NotifyIconButtonState::up},
      {NotifyIconEventKind::click, NotifyIconButton::right, NotifyIconButtonState::down},
      {NotifyIconEventKind::click, NotifyIconButton::right, NotifyIconButtonState::up},
      {NotifyIconEventKind::double_click, NotifyIconButton::right, NotifyIconButtonState::up},
      {NotifyIconEventKind::click, NotifyIconButton::right, NotifyIconButtonState::up},
  };
  ASSERT_EQ(events.size(), std::size(expected));
  const platform::Rect rect = desktop.area().icons().front().rect;
  for (std::size_t index = 0; index < events.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(events[index].kind, expected[index].kind);
    EXPECT_EQ(events[index].button, expected[index].button);
    if (expected[index].kind == NotifyIconEventKind::click) {
      EXPECT_EQ(events[index].button_state, expected[index].state);
    }
    EXPECT_EQ(events[index].id, "test-tray");
    EXPECT_EQ(events[index].rect, (NotifyIconRect{static_cast<double>(rect.left),
                                                  static_cast<double>(rect.top), 24, 24}));
    EXPECT_EQ(events[index].x, (rect.left + rect.right) / 2);
  }
}

TEST(NotifyIconEvents, MovesEnterMoveOnceAndLeaveWhenTheCursorIsOutside) {
  TrayDesktop desktop;
  std::vector<NotifyIconEvent> events;
  auto icon = make_icon(&events);
  const platform::LParam move = platform::wm::mousemove;
  ASSERT_TRUE(desktop.area().click(icon->window(), icon->uid(), "left",
                                   "down"));  // puts the cursor on the icon
  pump();
  events.clear();
  for (int count = 0; count < 3; ++count)
    (void)platform::send_message(icon->window(), msg_icon_callback, 0, move);
  ASSERT_EQ(events.size(), 2u);  // enter, then one move for the same position
  EXPECT_EQ(events[0].kind, NotifyIconEventKind::enter);
  EXPECT_EQ(events[1].kind, NotifyIconEventKind::move);
  // Still inside at the tick: the position is used up, so the same one moves again.
  desktop.advance(std::chrono::milliseconds(leave_timer_period_ms));
  (void)platform::send_message(icon->window(), msg_icon_callback, 0, move);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].kind, NotifyIconEventKind::move);
  // The cursor goes elsewhere: the next tick reports the leave.
  desktop.scope->inject_mouse(
      platform::MouseInput{-500, -500, 0, platform::mouseeventf::move, 0, 0});
  desktop.advance(std::chrono::milliseconds(leave_timer_period_ms));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3].kind, NotifyIconEventKind::leave);
}

TEST(NotifyIconData, TheTooltipIsCutTo127UnitsAndATerminator) {
  const std::string long_tip(200, 'a');
  const auto tip = notify_icon_tip(long_tip);
  EXPECT_EQ(tip[126], u'a');
  EXPECT_EQ(tip[127], 0);
  EXPECT_EQ(notify_icon_tip(std::nullopt)[0], 0);
}

TEST(NotifyIconError, ASystemErrorIsItsDescriptionAndCode) {
  EXPECT_EQ(to_text(os_error(platform::Win32Error{1400})),
            "Invalid window handle. (os error 1400)");
  EXPECT_EQ(to_text(os_error(platform::Win32Error{5})), "Access is denied. (os error 5)");
}

TEST(NotifyIconIdentity, OneStableIdentityAProcess) {
  TrayIdentityRegistry registry;
  const GuidValue v{0x0011223344556677ull, 0x8899aabbccddeeffull};
  EXPECT_TRUE(registry.configure("main-tray", v));
  EXPECT_TRUE(registry.configure("main-tray", v));
  struct Case {
    std::string id;
    GuidValue guid;
    std::string text;
  };
  const Case cases[] = {
      {"main-tray", GuidValue{0, 0x2a},
       "Windows tray identity is already configured for 'main-tray' with GUID "
       "0x112233445566778899aabbccddeeff; "
       "cannot configure 'main-tray' with GUID 0x2a"},
      {"other", v,
       "Windows tray identity is already configured for 'main-tray' with GUID "
       "0x112233445566778899aabbccddeeff; "
       "cannot configure 'other' with GUID 0x112233445566778899aabbccddeeff"},
  };
  for (const Case& c : cases) {
    auto refused = registry.configure(c.id, c.guid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, NotifyIconErrorKind::windows_tray_guid_conflict);
    EXPECT_EQ(to_text(refused.error()), c.text);
  }
  EXPECT_EQ(guid_value_hex(GuidValue{0, 1}), "0x1");
  const platform::TrayGuid guid = to_tray_guid(v);
  EXPECT_EQ(guid.data1, 0x00112233u);
  EXPECT_EQ(guid.data2, 0x4455u);
  EXPECT_EQ(guid.data3, 0x6677u);
  EXPECT_EQ(guid.data4,
            (std::array<std::uint8_t, 8>{0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
  // A new icon of the stored id takes the stored GUID; a different one is refused.
  EXPECT_EQ(registry.resolve("main-tray", std::nullopt).value(), std::optional<GuidValue>(v));
  EXPECT_FALSE(registry.resolve("main-tray", GuidValue{0, 2}));
}

TEST(NotifyIconImage, PixelsBecomeMaskAndBgraOrAreRefused) {
  auto short_bytes = prepare_notify_icon_bits(std::vector<std::uint8_t>(15), 2, 2);
  ASSERT_FALSE(short_bytes);
  EXPECT_EQ(short_bytes.error().kind, NotifyIconImageErrorKind::byte_count_not_divisible_by_4);
  EXPECT_EQ(short_bytes.error().byte_count, 15u);
  auto mismatched = prepare_notify_icon_bits(std::vector<std::uint8_t>(12), 2, 2);
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().width_x_height, 4u);
  EXPECT_EQ(mismatched.error().pixel_count, 3u);
  EXPECT_EQ(to_text(mismatched.error()),
            "The specified dimensions (2x2) don't match the number of pixels supplied by the "
            "`rgba` argument (3). "
            "For those dimensions, the expected pixel count is 4.");
  auto bits = prepare_notify_icon_bits({255, 0, 0, 255, 10, 20, 30, 0}, 2, 1);
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->bgra, (std::vector<std::uint8_t>{0, 0, 255, 255, 30, 20, 10, 0}));
  EXPECT_EQ(bits->and_mask, (std::vector<std::uint8_t>{0, 1}));
}

}  // namespace
}  // namespace velquist_lib::notify_icon

namespace velquist_lib::notify_icon {
namespace {

// A person at the desktop while the menu's loop holds the test's thread:
// waits for the menu on the screen, then presses and releases the left
// button at the point `aim` picks from it.
class MenuHand {
 public:
  using Aim = std::function<platform::Point(const standin::ShownPopupMenu&)>;
  MenuHand(standin::Desktop& desktop, Aim aim)
      : thread_([&desktop, aim = std::move(aim), this] {
          for (int wait = 0; wait < 2000; ++wait) {
            auto menus = standin::popup_menu_model(desktop).on_screen();
            if (!menus.empty()) {
              seen_ = menus.front();
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          if (!seen_) return;
          shot_ = standin::screen_model(desktop).compose(seen_->rect);
          const platform::Point target = aim(*seen_);
          const platform::Point at = platform::get_cursor_pos().value_or(platform::Point{});
          desktop.inject_mouse(platform::MouseInput{target.x - at.x, target.y - at.y, 0,
                                                    platform::mouseeventf::move, 0, 0});
          desktop.inject_mouse(
              platform::MouseInput{0, 0, 0, platform::mouseeventf::leftdown, 0, 0});
          desktop.inject_mouse(platform::MouseInput{0, 0, 0, platform::mouseeventf::leftup, 0, 0});
        }) {}
  ~MenuHand() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  const std::optional<standin::ShownPopupMenu>& seen() const { return seen_; }
  const standin::BgraImage& shot() const { return shot_; }

 private:
  std::optional<standin::ShownPopupMenu> seen_;
  standin::BgraImage shot_;
  std::thread thread_;
};

platform::Point centre(const platform::Rect& rect) {
  return platform::Point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

TEST(NotifyIconMenu, TheConfiguredButtonPopsTheMenuUpAndAClickChoosesAnItem) {
  struct Case {
    const char* name;
    const char* button;
    bool on_left;
    bool on_right;
    bool attached;
    int aim;  // the item clicked; -1 a point off the menu
    bool shown;
    std::vector<std::uintptr_t> chosen;
  };
  const Case cases[] = {
      {"a right click, the second item", "right", false, true, true, 2, true, {22}},
      {"a right click, the first item", "right", false, true, true, 0, true, {11}},
      {"a click off the menu closes it", "right", false, true, true, -1, true, {}},
      {"a left click with the menu on the left", "left", true, false, true, 0, true, {11}},
      {"the right button not configured", "right", true, false, true, 0, false, {}},
      {"no menu attached", "right", true, true, false, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayDesktop desktop;
    std::vector<NotifyIconEvent> events;
    auto icon = make_icon(&events);
    icon->set_show_menu_on_left_click(c.on_left);
    icon->set_show_menu_on_right_click(c.on_right);
    std::vector<std::uintptr_t> chosen;
    auto menu = NotifyIconMenu::create({{11, "Open Vel Quist"},
                                        {0, "", true, true},
                                        {22, "Quit Vel Quist"},
                                        {33, "Unavailable", false}},
                                       [&](std::uintptr_t id) { chosen.push_back(id); });
    ASSERT_TRUE(menu.has_value());
    if (c.attached) icon->set_menu(*menu);
    const platform::Rect icon_rect = desktop.area().icons().front().rect;
    {
      std::optional<MenuHand> hand;
      if (c.shown) {
        hand.emplace(desktop.scope.desktop(), [&](const standin::ShownPopupMenu& shown) {
          if (c.aim < 0) return platform::Point{shown.rect.left - 40, shown.rect.top - 40};
          return centre(shown.item_rects[static_cast<std::size_t>(c.aim)]);
        });
      }
      ASSERT_TRUE(desktop.area().click(icon->window(), icon->uid(), c.button, "click"));
      pump();  // the menu's loop runs inside, until the hand clicks
      EXPECT_TRUE(standin::popup_menu_model(desktop.scope.desktop()).on_screen().empty());
      if (hand) {
        hand->join();
        pump();
        ASSERT_TRUE(hand->seen().has_value()) << "no menu came up";
        const standin::ShownPopupMenu& shown = *hand->seen();
        // Above the cursor on the icon, its bottom at the click; the icon
        // sits near the screen's right edge, so the menu opens to its left.
        EXPECT_EQ(shown.rect.bottom, centre(icon_rect).y);
        EXPECT_EQ(shown.rect.right, centre(icon_rect).x);
        EXPECT_EQ(shown.owner, icon->window());
        ASSERT_EQ(shown.items.size(), 4u);
        EXPECT_EQ(shown.items[2].text, "Quit Vel Quist");
        // The screen shows the menu's panel, not the wallpaper under it.
        EXPECT_NE(hand->shot().pixel(shown.rect.width() / 2, 2),
                  standin::ScreenModel::wallpaper_argb);
      }
    }
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_TRUE(standin::popup_menu_model(desktop.scope.desktop()).on_screen().empty());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, NotifyIconEventKind::click);
  }
}

// Wine's shell answers E_NOTIMPL for the icon's rectangle: a click still comes
// through, the icon taken to be at the pointer, and the menu opens there.
TEST(NotifyIconMenu, AClickWhoseIconRectCannotBeReadStillWorksAtThePointer) {
  TrayDesktop desktop;
  desktop.scope->faults().fail_next("Shell_NotifyIconGetRect", 0x80004001u, 1000);
  std::vector<NotifyIconEvent> events;
  auto icon = make_icon(&events);
  icon->set_show_menu_on_left_click(false);
  icon->set_show_menu_on_right_click(true);
  std::vector<std::uintptr_t> chosen;
  auto menu = NotifyIconMenu::create({{11, "Open Vel Quist"}, {22, "Quit Vel Quist"}},
                                     [&](std::uintptr_t id) { chosen.push_back(id); });
  ASSERT_TRUE(menu.has_value());
  icon->set_menu(*menu);

  ASSERT_TRUE(desktop.area().click(icon->window(), icon->uid(), "left", "click"));
  pump();
  const platform::Point pointer = platform::get_cursor_pos().value_or(platform::Point{});
  ASSERT_EQ(events.size(), 2u);
  for (const NotifyIconEvent& event : events) {
    EXPECT_EQ(event.kind, NotifyIconEventKind::click);
    EXPECT_EQ(event.x, pointer.x);
    EXPECT_EQ(event.rect, (NotifyIconRect{static_cast<double>(pointer.x),
                                          static_cast<double>(pointer.y), 0, 0}));
  }

  MenuHand hand(desktop.scope.desktop(),
                [](const standin::ShownPopupMenu& shown) { return centre(shown.item_rects[1]); });
  ASSERT_TRUE(desktop.area().click(icon->window(), icon->uid(), "right", "click"));
  pump();
  hand.join();
  pump();
  ASSERT_TRUE(hand.seen().has_value()) << "no menu came up";
  EXPECT_EQ(hand.seen()->rect.bottom, pointer.y);
  EXPECT_EQ(hand.seen()->rect.right, pointer.x);
  EXPECT_EQ(chosen, std::vector<std::uintptr_t>{22});
}

}  // namespace
}  // namespace velquist_lib::notify_icon
