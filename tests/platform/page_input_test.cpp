#include "src/platform/standin/page_input.h"

#include <gtest/gtest.h>

#include <string>

#include "src/platform/input.h"
#include "src/platform/windowing.h"

namespace platform::standin {
namespace {

// The page's viewport: a 200 x 100 window's client area at (300, 400).
constexpr Rect viewport{300, 400, 500, 500};

Desktop::DeliveredInput mouse(std::uint32_t message, Point screen, WParam keys = 0) {
  return Desktop::DeliveredInput{Hwnd{7}, message, keys, 0, screen};
}

Desktop::DeliveredInput key(std::uint32_t message, std::uint32_t virtual_key) {
  return Desktop::DeliveredInput{Hwnd{7}, message, virtual_key, 0, Point{}};
}

TEST(PageInput, MouseMessagesBecomeTheBrowsersMouseEventsAtThePagesPoint) {
  struct Case {
    const char* name;
    std::uint32_t message;
    Point at;
    std::uint32_t dpi;
    std::string type;
    std::string button;
    double x;
    double y;
    WParam keys = 0;
  };
  const Case cases[] = {
      {"a press", wm::lbuttondown, {350, 420}, 96, "mousePressed", "left", 50, 20},
      {"a release", wm::lbuttonup, {350, 420}, 96, "mouseReleased", "left", 50, 20},
      {"a move", wm::mousemove, {310, 401}, 96, "mouseMoved", "none", 10, 1},
      // A drag: the page sees the held button, so its pointer stays pressed.
      {"a move with the left button held",
       wm::mousemove,
       {310, 401},
       96,
       "mouseMoved",
       "left",
       10,
       1,
       0x0001},
      {"a move with the right button held",
       wm::mousemove,
       {310, 401},
       96,
       "mouseMoved",
       "right",
       10,
       1,
       0x0002},
      {"a right press at 144 DPI",
       wm::rbuttondown,
       {390, 460},
       144,
       "mousePressed",
       "right",
       60,
       40},
  };
  for (const Case& c : cases) {
    PageInputTranslator translator;
    auto commands = translator.translate(mouse(c.message, c.at, c.keys), viewport, c.dpi, 1000);
    ASSERT_EQ(commands.size(), 1u) << c.name;
    EXPECT_EQ(commands[0].method, "Input.dispatchMouseEvent") << c.name;
    EXPECT_EQ(commands[0].params["type"], c.type) << c.name;
    EXPECT_EQ(commands[0].params["button"], c.button) << c.name;
    EXPECT_DOUBLE_EQ(commands[0].params["x"].get<double>(), c.x) << c.name;
    EXPECT_DOUBLE_EQ(commands[0].params["y"].get<double>(), c.y) << c.name;
  }
}

TEST(PageInput, QuickPressesOnOneSpotCountAsADoubleAndATripleClick) {
  PageInputTranslator translator;
  const Point at{350, 420};
  auto count = [&](std::uint32_t message, Point where, std::uint64_t ms) {
    return translator.translate(mouse(message, where), viewport, 96, ms)[0]
        .params["clickCount"]
        .get<int>();
  };
  EXPECT_EQ(count(wm::lbuttondown, at, 1000), 1);
  EXPECT_EQ(count(wm::lbuttonup, at, 1050), 1);
  EXPECT_EQ(count(wm::lbuttondown, at, 1150), 2);
  EXPECT_EQ(count(wm::lbuttonup, at, 1200), 2);
  EXPECT_EQ(count(wm::lbuttondown, at, 1300), 3);
  EXPECT_EQ(count(wm::lbuttondown, at, 2000), 1) << "too late for another click";
  EXPECT_EQ(count(wm::lbuttondown, Point{380, 420}, 2100), 1) << "another spot";
}

TEST(PageInput, KeysTypeTheirTextAndShortcutsTypeNothing) {
  PageInputTranslator translator;
  auto first = [&](std::uint32_t message, std::uint32_t virtual_key) {
    auto commands = translator.translate(key(message, virtual_key), viewport, 96, 0);
    return commands.empty() ? nlohmann::json() : commands[0].params;
  };
  const auto q = first(wm::keydown, 'Q');
  EXPECT_EQ(q["type"], "keyDown");
  EXPECT_EQ(q["text"], "q");
  EXPECT_EQ(q["code"], "KeyQ");
  EXPECT_EQ(first(wm::keyup, 'Q')["type"], "keyUp");
  const auto escape = first(wm::keydown, vk::escape);
  EXPECT_EQ(escape["type"], "rawKeyDown");
  EXPECT_EQ(escape["key"], "Escape");
  EXPECT_EQ(first(wm::syskeydown, vk::menu)["key"], "Alt");
  const auto alt_q = first(wm::syskeydown, 'Q');
  EXPECT_EQ(alt_q["type"], "rawKeyDown") << "Alt+Q types nothing";
  EXPECT_EQ(alt_q["modifiers"], 1);
  EXPECT_FALSE(alt_q.contains("text"));
  (void)first(wm::keyup, vk::menu);
  (void)first(wm::keydown, vk::shift);
  EXPECT_EQ(first(wm::keydown, 'Q')["text"], "Q");
  EXPECT_TRUE(translator.translate(key(wm::keydown, 0xE7), viewport, 96, 0).empty())
      << "a key it has no name for";
}

}  // namespace
}  // namespace platform::standin
