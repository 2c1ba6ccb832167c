#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "src/platform/message_box.h"
#include "src/platform/popup_menu.h"
#include "src/platform/windowing.h"
#include "tests/platform/contract/desktop_fixture.h"

namespace platform::contract {
namespace {

// A message box runs until one of its buttons is pressed and answers with
// that button. Here another thread presses it as a program does, with
// WM_COMMAND and the button's id once the box (class "#32770", the caption as
// its title) is on the screen.
TEST(MessageBoxContract, ABoxAnswersWithTheButtonThatClosedIt) {
  ::contract::ContractDesktop desktop;
  struct Case {
    const char* caption;
    std::uint32_t style;
    std::int32_t pressed;
  };
  const Case cases[] = {
      {"Vel Quist OK", message_box_style::ok | message_box_style::icon_information,
       message_box_button::ok},
      {"Vel Quist OK Cancel", message_box_style::ok_cancel | message_box_style::icon_warning,
       message_box_button::cancel},
      {"Vel Quist Yes No", message_box_style::yes_no, message_box_button::no},
      {"Vel Quist Yes No Cancel", message_box_style::yes_no_cancel | message_box_style::icon_error,
       message_box_button::yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    std::atomic<bool> found = false;
    std::thread presser([&] {
      for (int wait = 0; wait < 1000 && !found; ++wait) {
        if (const Hwnd box = find_window("#32770", c.caption)) {
          found = post_message(box, wm::command, static_cast<WParam>(c.pressed), 0).has_value();
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    });
    const auto answer = ask_message_box("Keep the words you picked?", c.caption, c.style);
    presser.join();
    ASSERT_TRUE(found);
    ASSERT_TRUE(answer.has_value()) << answer.error().code;
    EXPECT_EQ(*answer, c.pressed);
  }
}

}  // namespace
}  // namespace platform::contract
