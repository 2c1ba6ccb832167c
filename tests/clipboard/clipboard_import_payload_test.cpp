#include "src/clipboard/clipboard_import_payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/clipboard/clipboard_image_formats.h"
#include "src/managed_image/managed_image_clipboard_image.h"
#include "src/platform/clipboard.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/desktop.h"
#include "tests/clipboard/clipboard_test_support.h"
#include "tests/support/test_files.h"
#include "tests/support/test_images.h"

namespace velquist_lib::commands::clipboard {
namespace {

namespace cf = platform::clipboard_format;
namespace fs = std::filesystem;
namespace mi = managed_image;
namespace rl = runtime_logging;
using Bytes = std::vector<std::uint8_t>;
using testing::outcome_of;
using testing::RecordedTrace;
using velquist_lib::testing::dib_bytes;
using velquist_lib::testing::DibShape;
using velquist_lib::testing::drop_files_block;
using velquist_lib::testing::flat_jpeg;
using velquist_lib::testing::model_bitmap_bytes;
using velquist_lib::testing::pattern_rgba;

using testing::other_application;

// One imported clipboard: a stand-in desktop on a manual clock, its own
// lock, store and temporary folder, and every line recorded.
struct ImportFixture {
  RecordedTrace recorded;
  platform::standin::DesktopScope scope{recorded.clock};
  ClipboardLock lock;
  test_support::TempFolder temp;
  mi::ManagedImageStore store{temp.root() / "images"};
  std::vector<std::string> import_lines;

  ClipboardImportContext context() {
    recorded.clock.advance_on_wait([this](std::chrono::nanoseconds) { scope->time_moved(); });
    return ClipboardImportContext{
        recorded.trace(), &recorded.clock, &lock,
        [this](rl::SemanticLogKind kind, std::string_view line) {
          import_lines.push_back(std::string(rl::semantic_log_kind_name(kind)) + " " +
                                 std::string(line));
        },
        temp.root() / "ocr"};
  }
  platform::standin::ClipboardModel& model() {
    return platform::standin::clipboard_model(scope.desktop());
  }
  std::uint32_t png_format() { return *platform::register_clipboard_format("PNG"); }
  void user_copies(std::vector<platform::standin::ClipboardItem> items) {
    model().write_now(platform::standin::ClipboardWrite{other_application, platform::null_hwnd,
                                                        std::move(items)});
  }
  fs::path file(const std::string& name, const Bytes& bytes) {
    const fs::path path = temp.root() / "copied" / name;
    test_support::write_bytes(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }
  std::vector<std::string> temporary_files() {
    return test_support::folder_names(temp.root() / "ocr");
  }
  bool logged(std::string_view part) const {
    return std::any_of(import_lines.begin(), import_lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }
  // The import operation's own outcome, not its format scan's or readers'.
  std::string import_outcome() const {
    std::vector<std::string> own;
    for (const std::string& line : recorded.log.lines())
      if (line.find("source=command.import-payload") != std::string::npos) own.push_back(line);
    return outcome_of(own);
  }
  mi::ManagedImageClipboardImage pixels_of(const mi::ManagedImageHandle& handle) {
    auto decoded = mi::decode_managed_image_for_clipboard(store, handle);
    EXPECT_TRUE(decoded) << decoded.error().cause_summary;
    return decoded ? *decoded : mi::ManagedImageClipboardImage{};
  }
};

Bytes png_of(const Bytes& rgba, std::uint32_t width, std::uint32_t height) {
  return *encode_rgba_png(rgba, width, height);
}

const ClipboardImportImages& images_of(const core::Result<ClipboardImportResult>& result) {
  static const ClipboardImportImages none;
  if (!result || !std::holds_alternative<ClipboardImportImages>(*result)) {
    ADD_FAILURE() << "no images: " << (result ? "empty" : result.error());
    return none;
  }
  return std::get<ClipboardImportImages>(*result);
}

TEST(ClipboardImportPayload, FilesFromAFileManagerBecomeHandlesInOrderAndTheRestIsCounted) {
  ImportFixture fixture;
  const Bytes rgba = pattern_rgba(3, 2);
  const fs::path png = fixture.file("shot.png", png_of(rgba, 3, 2));
  const fs::path jpeg = fixture.file("photo.jpg", flat_jpeg(8, 8, 30, 60, 90));
  const fs::path text = fixture.file("notes.txt", Bytes{'h', 'i'});
  fs::create_directories(fixture.temp.root() / "copied" / "folder");
  const fs::path folder = fixture.temp.root() / "copied" / "folder";
  // A bitmap beside the files is never consulted.
  fixture.user_copies(
      {{cf::hdrop,
        drop_files_block({png.string(), text.string(), jpeg.string(), folder.string(),
                          (fixture.temp.root() / "gone.png").string()}),
        false},
       {cf::bitmap, model_bitmap_bytes(3, 2, rgba), false}});
  auto result = read_clipboard_import_payload_blocking(fixture.store, fixture.context());
  ASSERT_TRUE(result) << result.error();
  const ClipboardImportImages& images = images_of(result);
  ASSERT_EQ(images.images.size(), 2u);
  EXPECT_EQ(images.rejected_count, 3u);
  EXPECT_EQ(images.images[0].mime_type, "image/png");
  EXPECT_EQ(images.images[1].mime_type, "image/jpeg");
  EXPECT_EQ(fixture.pixels_of(images.images[0]).pixels, rgba);
  EXPECT_TRUE(fixture.logged("step [clipboard-import] got 5 file(s) from CF_HDROP"));
  EXPECT_FALSE(fixture.logged("CF_BITMAP"));
  EXPECT_TRUE(fs::exists(png));
  EXPECT_EQ(fixture.import_outcome(), "ok");
  const core::Json reply = to_json(*result);
  EXPECT_EQ(reply.dump().substr(0, 28), R"({"kind":"images","images":[{)");
  EXPECT_EQ(reply["rejectedCount"], 3);
  EXPECT_EQ(reply["images"][1]["mimeType"], "image/jpeg");
}

TEST(ClipboardImportPayload, EveryFileRejectedStillAnswersImagesAndAnEmptyListFallsThrough) {
  ImportFixture fixture;
  const fs::path text = fixture.file("notes.txt", Bytes{'h', 'i'});
  fixture.user_copies({{cf::hdrop, drop_files_block({text.string()}), false}});
  auto rejected = read_clipboard_import_payload_blocking(fixture.store, fixture.context());
  ASSERT_TRUE(rejected) << rejected.error();
  EXPECT_EQ(to_json(*rejected).dump(), R"({"kind":"images","images":[],"rejectedCount":1})");

  const Bytes rgba = pattern_rgba(2, 2);
  fixture.user_copies({{cf::hdrop, drop_files_block({}), false},
                       {cf::bitmap, model_bitmap_bytes(2, 2, rgba), false}});
  auto fell_through = read_clipboard_import_payload_blocking(fixture.store, fixture.context());
  const ClipboardImportImages& images = images_of(fell_through);
  ASSERT_EQ(images.images.size(), 1u);
  EXPECT_EQ(fixture.pixels_of(images.images[0]).pixels, rgba);
  EXPECT_TRUE(fixture.temporary_files().empty());
}

// The pictures of the four sources, each imported through the temporary
// BMP, which is gone afterwards.
TEST(ClipboardImportPayload, EachImageSourceGivesOneHandleWithItsPixelsAndRemovesTheTemporaryFile) {
  const Bytes rgba = pattern_rgba(3, 2, 180);
  Bytes opaque = rgba;
  for (std::size_t at = 3; at < opaque.size(); at += 4) opaque[at] = 255;
  struct Case {
    const char* name;
    bool png_named;  // the first item goes under the registered "PNG" format
    std::vector<platform::standin::ClipboardItem> items;
    Bytes expected;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a PNG read by the library",
       true,
       {{0, png_of(rgba, 3, 2), false}},
       rgba,
       {"step [clipboard-import] got bitmap 3x2 from CF_DIB"}},
      {"a CF_DIBV5 read by the library",
       false,
       {{cf::dibv5, dib_bytes({124, 3, 2, 32, 3}, rgba), false}},
       rgba,
       {"step [clipboard-import] got bitmap 3x2 from CF_DIB"}},
      {"JPEG bytes under PNG read natively by their signature",
       true,
       {{0, flat_jpeg(3, 2, 90, 90, 90), false}},
       {},
       {"step [clipboard-import] CF_DIB read failed (The image or the text that was about the be "
        "transferred",
        "step [clipboard-import] got image from CF_PNG fallback"}},
      {"a rejected CF_DIBV5 with a readable top-down CF_BITMAP",
       false,
       {{cf::dibv5, dib_bytes({124, 3, 2, 32, 1}, rgba), false},
        {cf::bitmap, model_bitmap_bytes(3, -2, rgba), false}},
       opaque,
       {"step [clipboard-import] CF_DIB read failed (",
        "step [clipboard-import] got image from CF_BITMAP fallback"}},
      {"a bottom-up CF_BITMAP alone",
       false,
       {{cf::bitmap, model_bitmap_bytes(3, 2, rgba), false}},
       opaque,
       {"step [clipboard-import] got image from CF_BITMAP fallback"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture fixture;
    auto items = c.items;
    if (c.png_named) items.front().format = fixture.png_format();
    fixture.user_copies(items);
    auto result = read_clipboard_import_payload_blocking(fixture.store, fixture.context());
    ASSERT_TRUE(result) << result.error();
    const ClipboardImportImages& images = images_of(result);
    ASSERT_EQ(images.images.size(), 1u);
    EXPECT_EQ(images.rejected_count, 0u);
    EXPECT_EQ(images.images[0].mime_type, "image/bmp");
    EXPECT_EQ(images.images[0].width, 3u);
    EXPECT_EQ(images.images[0].height, 2u);
    const auto decoded = fixture.pixels_of(images.images[0]);
    if (!c.expected.empty()) {
      EXPECT_EQ(decoded.pixels, c.expected);
    } else {
      ASSERT_EQ(decoded.pixels.size(), 3u * 2 * 4);
      for (std::size_t at = 0; at < decoded.pixels.size(); at += 4) {
        EXPECT_NEAR(decoded.pixels[at], 90, 3);
        EXPECT_EQ(decoded.pixels[at + 3], 255);
      }
    }
    for (const std::string& line : c.lines) EXPECT_TRUE(fixture.logged(line)) << line;
    EXPECT_TRUE(fixture.temporary_files().empty());
    EXPECT_EQ(fixture.import_outcome(), "ok");
  }
}

TEST(ClipboardImportPayload, WithoutAReadablePictureTheFormatsDecideBetweenEmptyAndAnError) {
  struct Case {
    const char* name;
    std::vector<platform::standin::ClipboardItem> items;
    std::optional<std::string> error;  // none: {"kind":"empty"}
    std::string line;
  };
  const Case cases[] = {
      {"text only",
       {{cf::unicode_text, Bytes{'a', 0, 0, 0}, false}},
       std::nullopt,
       "step [clipboard-import] clipboard has no importable image format"},
      {"an enhanced metafile only",
       {{cf::enhanced_metafile, Bytes{1, 2, 3, 4}, false}},
       "Clipboard image data is present but could not be decoded",
       "degraded [clipboard-import] advertised image format could not be decoded"},
      {"a CF_BITMAP that is no bitmap",
       {{cf::bitmap, Bytes{9, 9}, false}},
       "Clipboard image data is present but could not be decoded",
       "degraded [clipboard-import] advertised image format could not be decoded"},
      {"nothing at all", {}, std::nullopt, "clipboard has no importable image format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture fixture;
    if (!c.items.empty()) fixture.user_copies(c.items);
    auto result = read_clipboard_import_payload_blocking(fixture.store, fixture.context());
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_EQ(fixture.import_outcome(), "error");
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(to_json(*result).dump(), R"({"kind":"empty"})");
      EXPECT_EQ(fixture.import_outcome(), "ok");
    }
    EXPECT_TRUE(fixture.logged(c.line)) << c.line;
    EXPECT_TRUE(fixture.temporary_files().empty());
  }
}

TEST(ClipboardImportPayload, WithoutAPngFormatIdThePngIsNeitherReadNorCountedAsAnImage) {
  ImportFixture fixture;
  fixture.user_copies({{fixture.png_format(), flat_jpeg(2, 2, 9, 9, 9), false}});
  fixture.scope->faults().fail_next("RegisterClipboardFormatW",
                                    platform::error_code::not_enough_memory, 100);
  auto result = read_clipboard_import_payload_blocking(fixture.store, fixture.context());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_json(*result).dump(), R"({"kind":"empty"})");
  for (const std::string& line : fixture.recorded.log.lines())
    EXPECT_EQ(line.find("native.read-png"), std::string::npos) << line;
}

TEST(ClipboardImportPayload, AClipboardHeldByAnotherApplicationCountsAsAnAdvertisedImage) {
  ImportFixture fixture;
  fixture.user_copies({{cf::unicode_text, Bytes{'a', 0, 0, 0}, false}});
  fixture.model().hold_open(other_application, platform::null_hwnd, std::chrono::hours(1));
  auto result = read_clipboard_import_payload_blocking(fixture.store, fixture.context());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Clipboard image data is present but could not be decoded");
}

TEST(ClipboardImportPayload, AFailedTemporaryWriteIsTheAnswerAndNoOtherSourceIsTried) {
  ImportFixture fixture;
  test_support::write_bytes(fixture.temp.root() / "ocr", "a file where the folder goes");
  fixture.user_copies({{cf::dibv5, dib_bytes({124, 2, 2, 32, 3}, pattern_rgba(2, 2)), false},
                       {cf::bitmap, model_bitmap_bytes(2, 2, pattern_rgba(2, 2)), false}});
  auto result = read_clipboard_import_payload_blocking(fixture.store, fixture.context());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("create OCR temp dir ", 0), 0u) << result.error();
  EXPECT_FALSE(fixture.logged("CF_BITMAP"));
}

TEST(ClipboardImportPayload, ARefusedImportNamesTheManagedImageErrorAndRemovesTheTemporaryFile) {
  ImportFixture fixture;
  test_support::write_bytes(fixture.temp.root() / "images", "a file where the store's folder goes");
  fixture.user_copies({{cf::bitmap, model_bitmap_bytes(2, 2, pattern_rgba(2, 2)), false}});
  auto result = read_clipboard_import_payload_blocking(fixture.store, fixture.context());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind(
                "managed image operation failed: code=RegistryUnavailable stage=Register "
                "diagnosticId=op-",
                0),
            0u)
      << result.error();
  EXPECT_TRUE(fixture.temporary_files().empty());
}

TEST(ClipboardImportPayload, APoisonedLockFailsAtOnceWithoutTouchingTheClipboard) {
  ImportFixture fixture;
  fixture.user_copies({{cf::bitmap, model_bitmap_bytes(2, 2, pattern_rgba(2, 2)), false}});
  try {
    auto guard = fixture.lock.lock();
    throw std::runtime_error("failed while holding the clipboard");
  } catch (const std::runtime_error&) {
  }
  auto result = read_clipboard_import_payload_blocking(fixture.store, fixture.context());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Clipboard lock poisoned: poisoned lock: another task failed inside");
  for (const std::string& line : fixture.recorded.log.lines())
    EXPECT_EQ(line.find("native.format-scan"), std::string::npos) << line;
  EXPECT_TRUE(fixture.import_lines.empty());
}

}  // namespace
}  // namespace velquist_lib::commands::clipboard
