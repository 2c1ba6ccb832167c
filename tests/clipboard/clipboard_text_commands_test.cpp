#include "src/clipboard/clipboard_text_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "src/platform/clipboard.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/desktop.h"
#include "tests/clipboard/clipboard_test_support.h"

namespace velquist_lib::commands::clipboard {
namespace {

namespace cf = platform::clipboard_format;
using Bytes = std::vector<std::uint8_t>;
using testing::outcome_of;
using testing::RecordedTrace;
using testing::stages_of;

using testing::other_application;

// A stand-in desktop on a manual clock whose pauses advance the clock.
struct TextFixture {
  RecordedTrace recorded;
  platform::standin::DesktopScope scope{recorded.clock};
  ClipboardLock lock;
  int pauses = 0;

  ClipboardTextContext context() {
    recorded.clock.advance_on_wait([this](std::chrono::nanoseconds) {
      ++pauses;
      scope->time_moved();
    });
    return ClipboardTextContext{recorded.trace(), &recorded.clock, &lock};
  }
  platform::standin::ClipboardModel& model() {
    return platform::standin::clipboard_model(scope.desktop());
  }
  void other_writes(std::vector<platform::standin::ClipboardItem> items) {
    model().write_now(platform::standin::ClipboardWrite{other_application, platform::null_hwnd,
                                                        std::move(items)});
  }
};

const std::vector<std::string> write_stages = {"started",
                                               "lock-wait",
                                               "lock-acquired",
                                               "context-create-call-start",
                                               "context-create-call-returned",
                                               "clipboard-call-start",
                                               "clipboard-call-returned",
                                               "terminal"};

TEST(ClipboardTextCommands, TextRoundTripsAsUnicodeTextWithOneNul) {
  struct Case {
    const char* name;
    std::string text;
    Bytes stored;
  };
  const Case cases[] = {
      {"empty text stores one NUL unit", "", Bytes{0, 0}},
      {"ASCII", "brown", Bytes{'b', 0, 'r', 0, 'o', 0, 'w', 0, 'n', 0, 0, 0}},
      {"outside the basic plane", "\xF0\x9F\xA6\x8A fox",
       Bytes{0x3E, 0xD8, 0x8A, 0xDD, ' ', 0, 'f', 0, 'o', 0, 'x', 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFixture fixture;
    ASSERT_TRUE(write_clipboard_blocking(c.text, fixture.context()).has_value());
    const auto items = fixture.model().items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().format, cf::unicode_text);
    EXPECT_EQ(items.front().bytes, c.stored);
    EXPECT_EQ(stages_of(fixture.recorded.log.lines()), write_stages);
    EXPECT_EQ(outcome_of(fixture.recorded.log.lines()), "ok");
    auto read = read_clipboard_blocking(fixture.context());
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, c.text);
    EXPECT_EQ(platform::get_open_clipboard_window(), platform::null_hwnd);
  }
}

TEST(ClipboardTextCommands, AReadWithoutTextFailsInsteadOfAnsweringEmpty) {
  struct Case {
    const char* name;
    std::vector<platform::standin::ClipboardItem> items;
    std::string error;
    std::string outcome;
  };
  const std::string not_available =
      "Failed to read clipboard: The clipboard contents were not available in the requested format "
      "or the "
      "clipboard is empty.";
  const Case cases[] = {
      {"empty clipboard", {}, not_available, "content-not-available"},
      {"only an image", {{cf::dib, Bytes(44, 7), false}}, not_available, "content-not-available"},
      {"an unpaired surrogate",
       {{cf::unicode_text, Bytes{0x00, 0xD8, 'a', 0, 0, 0}, false}},
       "Failed to read clipboard: The image or the text that was about the be transferred to/from "
       "the clipboard "
       "could not be converted to the appropriate format.",
       "conversion-failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFixture fixture;
    fixture.other_writes(c.items);
    auto read = read_clipboard_blocking(fixture.context());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
    EXPECT_EQ(outcome_of(fixture.recorded.log.lines()), c.outcome);
  }
}

TEST(ClipboardTextCommands, AnOccupiedClipboardIsRetriedByTheReadButNotByTheWrite) {
  // One library open tries for 25 ms; the read starts its third attempt at 60 ms.
  struct Case {
    const char* name;
    int hold_ms;
    bool read_succeeds;
    int read_attempts;
  };
  const Case cases[] = {
      {"held 20 ms: both get through", 20, true, 1},
      {"held 58 ms: released before the third read attempt", 58, true, 3},
      {"held 200 ms: both fail as occupied", 200, false, 3},
  };
  const std::string occupied =
      "The native clipboard is not accessible due to being held by another party.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TextFixture fixture;
      fixture.other_writes({{cf::unicode_text, Bytes{'o', 0, 'l', 0, 'd', 0, 0, 0}, false}});
      fixture.model().hold_open(other_application, platform::null_hwnd,
                                std::chrono::milliseconds(c.hold_ms));
      auto read = read_clipboard_blocking(fixture.context());
      EXPECT_EQ(read.has_value(), c.read_succeeds);
      if (read) {
        EXPECT_EQ(*read, "old");
      }
      if (!read) {
        EXPECT_EQ(read.error(), "Failed to read clipboard: " + occupied);
      }
      EXPECT_EQ(outcome_of(fixture.recorded.log.lines()),
                c.read_succeeds ? "ok" : "clipboard-occupied");
      const auto stages = stages_of(fixture.recorded.log.lines());
      EXPECT_EQ(std::count(stages.begin(), stages.end(), "clipboard-call-start"), c.read_attempts);
    }
    {
      TextFixture fixture;
      fixture.model().hold_open(other_application, platform::null_hwnd,
                                std::chrono::milliseconds(c.hold_ms));
      auto written = write_clipboard_blocking("new", fixture.context());
      const bool write_succeeds = c.hold_ms < 25;
      EXPECT_EQ(written.has_value(), write_succeeds);
      if (!written) {
        EXPECT_EQ(written.error(), "Failed to write clipboard: " + occupied);
      }
      EXPECT_EQ(outcome_of(fixture.recorded.log.lines()), write_succeeds ? "ok" : "error");
    }
  }
}

TEST(ClipboardTextCommands, APoisonedLockFailsBothCommandsWithoutTouchingTheClipboard) {
  TextFixture fixture;
  fixture.other_writes({{cf::unicode_text, Bytes{'u', 0, 0, 0}, false}});
  try {
    auto guard = fixture.lock.lock();
    throw std::runtime_error("failed while holding the clipboard");
  } catch (const std::runtime_error&) {
  }
  const std::uint32_t sequence = platform::get_clipboard_sequence_number();
  const std::string poisoned = "Clipboard lock poisoned: poisoned lock: another task failed inside";
  for (int round = 0; round < 2; ++round) {
    auto written = write_clipboard_blocking("x", fixture.context());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), poisoned);
    auto read = read_clipboard_blocking(fixture.context());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), poisoned);
  }
  EXPECT_EQ(platform::get_clipboard_sequence_number(), sequence);
  const auto stages = stages_of(fixture.recorded.log.lines());
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "lock-acquired"), 0);
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "terminal"), 4);
}

}  // namespace
}  // namespace velquist_lib::commands::clipboard
