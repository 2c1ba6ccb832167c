/*
 * Feeds window messages by hand to PageInputTranslator and checks the browser commands it returns,
 * by method name and parameters; no window or page runs. The helpers mouse and key build the
 * message, and each call adds the viewport, the DPI and a time in milliseconds. The translator
 * remembers what came before: the last press, held keys, Caps Lock and half a surrogate pair. The
 * order of messages within a test therefore matters, and the table-driven tests make a new
 * translator for each row. Pasted text comes from a callback given to the constructor.
 */
#include "src/platform/standin/page_input.h"

#include <gtest/gtest.h>

#include <string>

#include "src/platform/input.h"
#include "src/platform/standin/keyboard_layout.h"
#include "src/platform/windowing.h"

namespace platform::standin {
namespace {

// The page's viewport: a 200 x 100 window's client area at (300, 400).
constexpr Rect viewport{300, 400, 500, 500};

// The point is in screen coordinates, and keys becomes wParam, where mouse messages carry the held
// buttons. The handle 7 is arbitrary: no expectation here depends on it.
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
    // The point expected in the page is the screen point less the viewport's corner, times 96 /
    // dpi. In the 144 DPI row, 390 - 300 = 90 becomes 60 and 460 - 400 = 60 becomes 40.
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
  // A release carries the count of the press it ends, so both events of the second click say 2.
  EXPECT_EQ(count(wm::lbuttonup, at, 1200), 2);
  EXPECT_EQ(count(wm::lbuttondown, at, 1300), 3);
  // This press comes 700 ms after the last one and starts over at 1. The next comes just 100 ms
  // later but 30 pixels away, so there the distance alone ends the run.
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
  // A letter's virtual key is the code of its capital, so 'Q' merely names the key; with no Shift
  // held it types a small q.
  EXPECT_EQ(q["text"], "q");
  EXPECT_EQ(q["code"], "KeyQ");
  EXPECT_EQ(first(wm::keyup, 'Q')["type"], "keyUp");
  const auto escape = first(wm::keydown, vk::escape);
  EXPECT_EQ(escape["type"], "rawKeyDown");
  EXPECT_EQ(escape["key"], "Escape");
  // Alt isn't released until after the Alt+Q checks: they rely on the translator remembering it,
  // with 1 as its bit in modifiers.
  EXPECT_EQ(first(wm::syskeydown, vk::menu)["key"], "Alt");
  const auto alt_q = first(wm::syskeydown, 'Q');
  EXPECT_EQ(alt_q["type"], "rawKeyDown") << "Alt+Q types nothing";
  EXPECT_EQ(alt_q["modifiers"], 1);
  EXPECT_FALSE(alt_q.contains("text"));
  (void)first(wm::keyup, vk::menu);
  (void)first(wm::keydown, vk::shift);
  // The release of Alt just above matters as much as the Shift: while Alt was held, Q typed
  // nothing.
  EXPECT_EQ(first(wm::keydown, 'Q')["text"], "Q");
  EXPECT_TRUE(translator.translate(key(wm::keydown, 0x07), viewport, 96, 0).empty())
      << "a key it has no name for";
}

// Every character of the layout types into the page with its own key's name,
// Shift choosing the upper one: what a URL or an API key needs.
TEST(PageInput, EveryCharacterKeyTypesWhatTheLayoutGivesIt) {
  struct Case {
    std::uint32_t virtual_key;
    bool shift;
    std::string text;
    std::string code;
  };
  const Case cases[] = {
      {0xBD, false, "-", "Minus"},    {0xBD, true, "_", "Minus"},
      {0xBE, false, ".", "Period"},   {0xBE, true, ">", "Period"},
      {0xBF, false, "/", "Slash"},    {0xBA, true, ":", "Semicolon"},
      {0xBB, false, "=", "Equal"},    {0xBB, true, "+", "Equal"},
      {0xC0, true, "~", "Backquote"}, {0xDB, false, "[", "BracketLeft"},
      {0xDC, true, "|", "Backslash"}, {0xDE, true, "\"", "Quote"},
      {'1', true, "!", "Digit1"},     {'2', true, "@", "Digit2"},
      {'0', true, ")", "Digit0"},     {'7', false, "7", "Digit7"},
      {'K', true, "K", "KeyK"},       {vk::space, true, " ", "Space"},
  };
  for (const Case& c : cases) {
    PageInputTranslator translator;
    if (c.shift) (void)translator.translate(key(wm::keydown, vk::shift), viewport, 96, 0);
    const auto commands = translator.translate(key(wm::keydown, c.virtual_key), viewport, 96, 0);
    ASSERT_EQ(commands.size(), 1u) << c.text;
    EXPECT_EQ(commands[0].params["type"], "keyDown") << c.text;
    EXPECT_EQ(commands[0].params["text"], c.text);
    EXPECT_EQ(commands[0].params["key"], c.text);
    // The code names the physical key and stays the same under Shift, while key follows the text:
    // 0xBD gives "-" or "_", and Minus both times.
    EXPECT_EQ(commands[0].params["code"], c.code) << c.text;
  }
  // Caps Lock lifts letters only, and Shift lowers them again.
  PageInputTranslator translator;
  auto text_of = [&](std::uint32_t virtual_key) {
    return translator.translate(key(wm::keydown, virtual_key), viewport, 96, 0)[0].params["text"];
  };
  (void)translator.translate(key(wm::keydown, vk::capital), viewport, 96, 0);
  (void)translator.translate(key(wm::keyup, vk::capital), viewport, 96, 0);
  // Caps Lock has already been released and still applies: it is a toggle, unlike Shift, which
  // counts while it is held.
  EXPECT_EQ(text_of('A'), "A");
  EXPECT_EQ(text_of(0xBD), "-");
  (void)translator.translate(key(wm::keydown, vk::shift), viewport, 96, 0);
  EXPECT_EQ(text_of('A'), "a");
}

// A character no key has (an input method's, a layout's dead key's) comes as
// VK_PACKET with the UTF-16 unit in wParam's high word; a pair of surrogates
// is one character.
TEST(PageInput, PacketKeysTypeTheirCharacter) {
  PageInputTranslator translator;
  // Builds wParam with the unit above the key code: for U+00E9, 0x00E9 in the high word and
  // vk::packet in the low one.
  auto packet = [&](char16_t unit, std::uint32_t message = wm::keydown) {
    return translator.translate(
        key(message, vk::packet | (static_cast<std::uint32_t>(unit) << packet_unit_shift)),
        viewport, 96, 0);
  };
  const auto e_acute = packet(u'\u00E9');
  ASSERT_EQ(e_acute.size(), 1u);
  EXPECT_EQ(e_acute[0].params["type"], "char");
  EXPECT_EQ(e_acute[0].params["text"], "\u00E9");
  // The character was typed on the way down, so the release must send nothing or it would appear
  // twice.
  EXPECT_TRUE(packet(u'\u00E9', wm::keyup).empty());
  EXPECT_EQ(packet(u'\u4E2D')[0].params["text"], "\u4E2D");
  EXPECT_TRUE(packet(u'\xD83D').empty()) << "the high half waits for its low half";
  // 0xD83D and 0xDE00 join as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The pair uses up the
  // stored half, which is why the same low half sent again is alone and types nothing.
  const auto face = packet(u'\xDE00');
  ASSERT_EQ(face.size(), 1u);
  EXPECT_EQ(face[0].params["text"], "\U0001F600");
  EXPECT_TRUE(packet(u'\xDE00').empty()) << "a lone low half types nothing";
}

// Ctrl+V and Shift+Insert bring the desktop clipboard's text into the page;
// Ctrl+Shift+V and an empty clipboard do not.
TEST(PageInput, ThePasteKeysInsertTheDesktopClipboardsText) {
  std::optional<std::string> clipboard = "https://models.example/v1";
  struct Case {
    std::vector<std::uint32_t> held;
    std::uint32_t virtual_key;
    bool pastes;
  };
  const Case cases[] = {
      {{vk::control}, 'V', true},
      {{vk::shift}, vk::insert, true},
      {{vk::control, vk::shift}, 'V', false},
      {{}, 'V', false},
      {{vk::control}, 'C', false},
  };
  for (const Case& c : cases) {
    PageInputTranslator translator([&] { return clipboard; });
    for (std::uint32_t held : c.held)
      (void)translator.translate(key(wm::keydown, held), viewport, 96, 0);
    const auto commands = translator.translate(key(wm::keydown, c.virtual_key), viewport, 96, 0);
    // The key event goes first and the insertion second, so a paste is two commands and the key
    // event stays at index 0 either way.
    const bool pasted = commands.size() == 2 && commands[1].method == "Input.insertText";
    EXPECT_EQ(pasted, c.pastes) << c.virtual_key << " with " << c.held.size() << " held";
    if (pasted) {
      EXPECT_EQ(commands[1].params["text"], *clipboard);
    }
    // A plain V is ordinary typing; the rows with a modifier held send the raw kind of key event,
    // whether or not they paste.
    EXPECT_EQ(commands[0].params["type"], c.held.empty() ? "keyDown" : "rawKeyDown");
  }
  clipboard.reset();
  PageInputTranslator empty([&] { return clipboard; });
  (void)empty.translate(key(wm::keydown, vk::control), viewport, 96, 0);
  // With no text to insert, Ctrl+V still sends its key event, and that is the one command left.
  EXPECT_EQ(empty.translate(key(wm::keydown, 'V'), viewport, 96, 0).size(), 1u);
}

}  // namespace
}  // namespace platform::standin
