// Files dropped on the program's windows, as the webview reports them: only
// the OCR window's drops become managed images, sent to the pages as one
// batch per drop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/clipboard/clipboard_image_formats.h"
#include "src/commands/managed_image_ipc.h"
#include "src/managed_image/managed_image_store.h"
#include "src/platform/standin/desktop/desktop.h"
#include "tests/lib/router_test_support.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/support/test_files.h"
#include "tests/support/test_images.h"

namespace velquist_lib::testing {
namespace {

namespace fs = std::filesystem;
namespace mi = commands::managed_image;

constexpr std::string_view drop_event = "ocr-managed-image-drop";

class ManagedImageDropTest : public ::testing::Test {
 protected:
  ManagedImageDropTest() {
    auto listening = harness_.call("plugin:event|listen", {{"event", drop_event}}, "main");
    EXPECT_TRUE(listening["ok"]) << listening;
    const fs::path files = folder_.root() / "dropped";
    fs::create_directories(files);
    const auto png = *commands::clipboard::encode_rgba_png(pattern_rgba(6, 4, 3), 6, 4);
    png_ = files / "shot one.png";
    test_support::write_bytes(png_, std::string(png.begin(), png.end()));
    text_ = files / "notes.txt";
    test_support::write_bytes(text_, "not a picture");
    gif_ = files / "anim.gif";
    test_support::write_bytes(gif_, "GIF89a\x01\x00\x01\x00");
  }

  std::size_t registered() {
    return (*harness_.app->state<mi::ManagedImageStore>().lock_registry(
                mi::ManagedImageStage::read))
        ->assets.size();
  }
  void drop_on(std::string_view page, std::vector<fs::path> paths) {
    harness_.environment->webview(page)->drop_files(platform::FileDrop{std::move(paths), 20, 30});
  }
  core::Json next_batch() {
    auto event = harness_.next(harness_.page("main"), [](const core::Json& message) {
      return shell::test::is_event(message, drop_event);
    });
    EXPECT_TRUE(event) << "no drop batch reached the page";
    return event ? (*event)["payload"] : core::Json();
  }

  core::ManualClock clock_{1'700'000'000'000};
  platform::standin::DesktopScope scope_{clock_};
  RouterTempFolder folder_;
  shell::test::Harness harness_{[this] {
                                  auto builder = router_builder(clock_, folder_.root() / "config");
                                  builder.on_window_event(&mi::handle_managed_image_drop_event);
                                  return builder;
                                }(),
                                {{"main", "main"}, {"ocr", "ocr"}}};
  fs::path png_, text_, gif_;
};

TEST_F(ManagedImageDropTest, AnImageAndATextFileOnTheOcrWindowGiveOneHandleAndOneRejection) {
  drop_on("ocr", {png_, text_});
  const core::Json batch = next_batch();
  ASSERT_EQ(batch["images"].size(), 1u) << batch;
  EXPECT_EQ(batch["images"][0]["kind"], "managed-image");
  EXPECT_EQ(batch["images"][0]["width"], 6);
  EXPECT_EQ(batch["images"][0]["height"], 4);
  EXPECT_EQ(batch["images"][0]["mimeType"], "image/png");
  EXPECT_EQ(batch["rejectedCount"], 1);
  EXPECT_EQ(registered(), 1u);
  EXPECT_TRUE(fs::exists(png_)) << "the dropped file itself stays where it was";
}

TEST_F(ManagedImageDropTest, OnlyTheOcrWindowTakesDropsAndAnAllRejectedDropStillSendsItsBatch) {
  drop_on("main", {png_});
  harness_.drain();
  drop_on("ocr", {text_, gif_});
  const core::Json batch = next_batch();
  EXPECT_EQ(batch, (core::Json{{"images", core::Json::array()}, {"rejectedCount", 2}}));
  harness_.drain();
  EXPECT_EQ(registered(), 0u) << "the main window's drop registered nothing";
  EXPECT_FALSE(harness_.page("main").take(
      [](const core::Json& message) { return shell::test::is_event(message, drop_event); }));
}

// A program whose store is missing loses the drop with one degraded line
// instead of ending.
TEST(ManagedImageDropWithoutStore, ADropOnTheOcrWindowIsLoggedAndTheProgramGoesOn) {
  VQ_IN_OWN_PROCESS({
    static runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::trace);
    core::ManualClock clock{1'700'000'000'000};
    platform::standin::DesktopScope scope{clock};
    RouterTempFolder folder;
    const fs::path png = folder.root() / "shot.png";
    test_support::write_bytes(png, "\x89PNG");
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.on_window_event(&mi::handle_managed_image_drop_event);
    shell::test::Harness harness(std::move(builder), {{"main", "main"}, {"ocr", "ocr"}});
    harness.environment->webview("ocr")->drop_files(platform::FileDrop{{png}, 20, 30});
    const auto lines = [] {
      std::size_t found = 0;
      for (const auto& record : logger.records()) {
        if (record.message ==
            "semanticKind=degraded [managed-image] drop projection failed: managed image "
            "registry is unavailable") {
          ++found;
          EXPECT_EQ(record.level, runtime_logging::LogLevel::warn);
          EXPECT_EQ(record.target, "velquist_lib");
        }
      }
      return found;
    };
    harness.app->run_until([&] { return lines() > 0; }, shell::test::wait_limit);
    harness.drain();
    EXPECT_EQ(lines(), 1u);
  });
}

}  // namespace
}  // namespace velquist_lib::testing
