#include "src/clipboard/managed_image_clipboard_worker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "src/clipboard/clipboard_image_formats.h"
#include "src/platform/clipboard.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/png_decoder.h"
#include "tests/clipboard/clipboard_test_support.h"
#include "tests/support/latch.h"

namespace velquist_lib::commands::clipboard {
namespace {

namespace cf = platform::clipboard_format;
using Bytes = std::vector<std::uint8_t>;
using testing::outcome_of;
using testing::RecordedTrace;
using testing::stages_of;

using testing::other_application;

const std::vector<std::string> all_stages = {"started",
                                             "lock-wait",
                                             "lock-acquired",
                                             "context-create-call-start",
                                             "context-create-call-returned",
                                             "clipboard-call-start",
                                             "clipboard-call-returned",
                                             "terminal"};

struct WorkerFixture {
  RecordedTrace recorded;
  platform::standin::DesktopScope scope{recorded.clock};
  ClipboardLock lock;

  ClipboardImageWriteContext context() {
    recorded.clock.advance_on_wait([this](std::chrono::nanoseconds) { scope->time_moved(); });
    return ClipboardImageWriteContext{&recorded.clock, &lock};
  }
  platform::standin::ClipboardModel& model() {
    return platform::standin::clipboard_model(scope.desktop());
  }
  ClipboardOperation begin() {
    return begin_clipboard_operation(clipboard_source::write_image, recorded.trace());
  }
  std::optional<Bytes> format_bytes(std::uint32_t format) {
    for (const auto& item : model().items()) {
      if (item.format == format && !item.synthesized) return item.bytes;
    }
    return std::nullopt;
  }
  void user_copies_text() {
    model().write_now(platform::standin::ClipboardWrite{
        other_application, platform::null_hwnd, {{cf::unicode_text, Bytes{'u', 0, 0, 0}, false}}});
  }
};

// RGBA pixels whose every byte differs by position, alpha included.
Bytes patterned_rgba(std::uint32_t width, std::uint32_t height) {
  Bytes pixels(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 4) & 0xFF);
  for (std::size_t i = 3; i < pixels.size(); i += 4)
    pixels[i] = static_cast<std::uint8_t>(255 - (i / 4) % 200);
  return pixels;
}

std::uint32_t le32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

TEST(ManagedImageClipboardWorker, AnImageIsPlacedAsPngAndDibV5ThatReadBackAsTheSamePixels) {
  struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
  };
  const Case cases[] = {
      {"one pixel", 1, 1},
      {"odd size, rows distinguishable", 3, 5},
      {"larger than one stored deflate block", 200, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerFixture fixture;
    fixture.user_copies_text();
    const Bytes rgba = patterned_rgba(c.width, c.height);
    auto written = run_managed_image_clipboard_worker("clipboard-9", rgba, c.width, c.height,
                                                      fixture.begin(), fixture.context());
    ASSERT_TRUE(written.has_value()) << written.error().cause_summary;
    EXPECT_EQ(stages_of(fixture.recorded.log.lines()), all_stages);
    EXPECT_EQ(outcome_of(fixture.recorded.log.lines()), "ok");
    EXPECT_FALSE(fixture.format_bytes(cf::unicode_text)) << "the image replaces the user's text";

    // Another program pastes the PNG.
    auto png_format = platform::register_clipboard_format("png");
    ASSERT_TRUE(png_format.has_value());
    const auto png = fixture.format_bytes(*png_format);
    ASSERT_TRUE(png);
    auto decoded = platform::standin::decode_png(
        std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_EQ(decoded->width, static_cast<int>(c.width));
    ASSERT_EQ(decoded->height, static_cast<int>(c.height));
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      ASSERT_EQ(decoded->pixels[i], rgba[i + 2]);
      ASSERT_EQ(decoded->pixels[i + 1], rgba[i + 1]);
      ASSERT_EQ(decoded->pixels[i + 2], rgba[i]);
      ASSERT_EQ(decoded->pixels[i + 3], rgba[i + 3]) << "pixel " << i / 4;
    }

    // ... and the bitmap: bottom-up BGRA behind a 124-byte header.
    const auto dib = fixture.format_bytes(cf::dibv5);
    ASSERT_TRUE(dib);
    ASSERT_EQ(dib->size(), dibv5_header_bytes + rgba.size());
    EXPECT_EQ(le32(*dib, 0), 124u);
    EXPECT_EQ(le32(*dib, 4), c.width);
    EXPECT_EQ(le32(*dib, 8), c.height);
    EXPECT_EQ(le32(*dib, 12), 1u | (32u << 16));
    EXPECT_EQ(le32(*dib, 16), 3u);  // bit fields
    EXPECT_EQ(le32(*dib, 40), 0x00FF0000u);
    EXPECT_EQ(le32(*dib, 52), 0xFF000000u);
    EXPECT_EQ(le32(*dib, 56), 0x73524742u);
    EXPECT_EQ(le32(*dib, 108), 4u);
    const std::size_t row = std::size_t{c.width} * 4;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      const std::uint8_t* stored =
          dib->data() + dibv5_header_bytes + std::size_t{c.height - 1 - y} * row;
      for (std::size_t x = 0; x < row; x += 4) {
        const std::uint8_t* source = rgba.data() + std::size_t{y} * row + x;
        ASSERT_EQ(stored[x], source[2]);
        ASSERT_EQ(stored[x + 2], source[0]);
        ASSERT_EQ(stored[x + 3], source[3]);
      }
    }
    EXPECT_EQ(platform::get_open_clipboard_window(), platform::null_hwnd);
  }
}

TEST(ManagedImageClipboardWorker, FailuresNameTheCauseAndTheCallersIdAndLeaveTheUsersClipboard) {
  enum class Setup { poisoned_lock, clipboard_held, pixels_short, empty_size };
  struct Case {
    const char* name;
    Setup setup;
    std::string_view cause;
    std::vector<std::string> stages;
  };
  const std::vector<std::string> lock_wait_only = {"started", "lock-wait", "terminal"};
  const Case cases[] = {
      {"poisoned lock", Setup::poisoned_lock, "native clipboard lock is unavailable",
       lock_wait_only},
      {"clipboard held by another program past six opens", Setup::clipboard_held,
       "native clipboard rejected the managed image", all_stages},
      {"pixel buffer shorter than the size says", Setup::pixels_short,
       "native clipboard rejected the managed image", all_stages},
      {"zero width", Setup::empty_size, "native clipboard rejected the managed image", all_stages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerFixture fixture;
    fixture.user_copies_text();
    std::uint32_t width = 2;
    Bytes rgba = patterned_rgba(2, 2);
    if (c.setup == Setup::poisoned_lock) {
      try {
        auto guard = fixture.lock.lock();
        throw std::runtime_error("failed while holding the clipboard");
      } catch (const std::runtime_error&) {
      }
    }
    if (c.setup == Setup::clipboard_held) {
      fixture.model().hold_open(other_application, platform::null_hwnd,
                                std::chrono::milliseconds(200));
    }
    if (c.setup == Setup::pixels_short) rgba.pop_back();
    if (c.setup == Setup::empty_size) width = 0;
    const std::uint32_t sequence = platform::get_clipboard_sequence_number();
    auto written = run_managed_image_clipboard_worker("clipboard-42", rgba, width, 2,
                                                      fixture.begin(), fixture.context());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(
        managed_image::to_json(written.error()).dump(),
        R"({"causeSummary":")" + std::string(c.cause) +
            R"(","code":"clipboard_write_failed","diagnosticId":"clipboard-42","stage":"clipboard_write"})");
    EXPECT_EQ(stages_of(fixture.recorded.log.lines()), c.stages);
    EXPECT_EQ(outcome_of(fixture.recorded.log.lines()), "error");
    EXPECT_EQ(platform::get_clipboard_sequence_number(), sequence) << "the clipboard is untouched";
    EXPECT_TRUE(fixture.format_bytes(cf::unicode_text));
  }
}

// Signals once the worker has logged that it waits for the lock.
class LockWaitSignal final : public ClipboardLog {
 public:
  explicit LockWaitSignal(testing::RecordingClipboardLog& inner) : inner_(inner) {}
  bool enabled() const override { return true; }
  void write(std::string_view message) override {
    inner_.write(message);
    if (message.find(" stage=lock-wait ") != std::string_view::npos) waiting.count_down();
  }
  test_support::Latch waiting{1};

 private:
  testing::RecordingClipboardLog& inner_;
};

TEST(ManagedImageClipboardWorker, AWriteWaitsForTheClipboardLockHeldByAnotherAccess) {
  WorkerFixture fixture;
  LockWaitSignal signal(fixture.recorded.log);
  auto held = fixture.lock.lock();
  auto operation =
      begin_clipboard_operation(clipboard_source::write_image, {&signal, &fixture.recorded.clock});
  core::Result<void, managed_image::ManagedImageError> written;
  std::thread worker([&] {
    written = run_managed_image_clipboard_worker("clipboard-1", patterned_rgba(1, 1), 1, 1,
                                                 std::move(operation), fixture.context());
  });
  signal.waiting.wait();
  const auto before = stages_of(fixture.recorded.log.lines());
  EXPECT_EQ(before, (std::vector<std::string>{"started", "lock-wait"}));
  EXPECT_FALSE(fixture.format_bytes(cf::dibv5));
  { auto released = std::move(held); }
  worker.join();
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(stages_of(fixture.recorded.log.lines()), all_stages);
  EXPECT_TRUE(fixture.format_bytes(cf::dibv5));
}

}  // namespace
}  // namespace velquist_lib::commands::clipboard
