#include "src/managed_image/managed_image_registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "src/clipboard/clipboard_image_formats.h"
#include "src/managed_image/managed_image_clipboard_image.h"
#include "src/managed_image/managed_image_store.h"
#include "tests/support/test_files.h"
#include "tests/support/test_images.h"

namespace velquist_lib::commands::managed_image {
namespace {

namespace fs = std::filesystem;
using velquist_lib::testing::pattern_rgba;
using velquist_lib::testing::png_header_only;

std::vector<std::uint8_t> registration_png() {
  return *clipboard::encode_rgba_png(pattern_rgba(3, 2, 200), 3, 2);
}

class ManagedImageRegistrationTest : public ::testing::Test {
 protected:
  test_support::TempFolder temp_;
  fs::path root_ = temp_.root() / "velquist-images-com_velquist";
  ManagedImageStore store_{root_};
};

TEST_F(ManagedImageRegistrationTest,
       ARegisteredPngIsOneContentFileNamedForItsAssetAndNoStagingFile) {
  const auto png = registration_png();
  auto handle = register_managed_image_bytes(store_, png);
  ASSERT_TRUE(handle) << handle.error().cause_summary;
  EXPECT_EQ(handle->kind, "managed-image");
  EXPECT_TRUE(std::regex_match(
      handle->asset_id,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_NE(handle->lease_id, handle->asset_id);
  EXPECT_EQ(handle->width, 3u);
  EXPECT_EQ(handle->height, 2u);
  EXPECT_EQ(handle->mime_type, "image/png");
  EXPECT_EQ(handle->byte_size, png.size());
  std::string stem = handle->asset_id;
  std::erase(stem, '-');
  EXPECT_EQ(test_support::folder_names(root_), std::vector<std::string>{"image-" + stem + ".png"});
  EXPECT_EQ(test_support::read_bytes(root_ / ("image-" + stem + ".png")),
            std::string(png.begin(), png.end()));
}

TEST_F(ManagedImageRegistrationTest, ContentOutsideTheLimitsOrFormatsIsRefusedBeforeAnyFile) {
  std::vector<std::uint8_t> too_long(managed_image_max_encoded_bytes + 1, 0);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ManagedImageErrorCode code;
    std::string cause;
  };
  const Case cases[] = {
      {"one byte over 64 MiB", too_long, ManagedImageErrorCode::encoded_size_limit,
       "encoded image exceeds the byte limit"},
      {"gif",
       {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
       ManagedImageErrorCode::unsupported_format,
       "image format is not supported"},
      {"empty", {}, ManagedImageErrorCode::unsupported_format, "image format is not supported"},
      {"png signature with a broken header",
       {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13},
       ManagedImageErrorCode::invalid_image,
       "encoded image header is invalid"},
      {"an edge over 32768", png_header_only(32'769, 1), ManagedImageErrorCode::dimension_limit,
       "image edge exceeds the dimension limit"},
      {"more than 64,000,000 pixels", png_header_only(8'001, 8'000),
       ManagedImageErrorCode::decoded_pixel_limit, "decoded image exceeds the pixel limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto handle = register_managed_image_bytes(store_, c.bytes);
    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error().code, c.code);
    EXPECT_EQ(handle.error().stage, ManagedImageStage::register_image);
    EXPECT_EQ(handle.error().cause_summary, c.cause);
    EXPECT_TRUE(std::regex_match(handle.error().diagnostic_id, std::regex("op-[0-9a-f]{24}")))
        << handle.error().diagnostic_id;
  }
  EXPECT_TRUE(test_support::folder_names(root_).empty());
  // The largest picture the limits allow still registers from its header.
  EXPECT_TRUE(register_managed_image_bytes(store_, png_header_only(32'768, 1'953)));
}

TEST_F(ManagedImageRegistrationTest, AFileImportRegistersItsBytesAndLeavesTheFile) {
  const auto png = registration_png();
  const fs::path source = temp_.root() / "copied.png";
  test_support::write_bytes(source, std::string(png.begin(), png.end()));
  auto handle = import_managed_image_file(store_, source);
  ASSERT_TRUE(handle) << handle.error().cause_summary;
  EXPECT_EQ(handle->byte_size, png.size());
  EXPECT_TRUE(fs::exists(source));

  struct Case {
    const char* name;
    fs::path path;
    ManagedImageErrorCode code;
  };
  fs::create_directories(temp_.root() / "a folder");
  test_support::write_bytes(temp_.root() / "notes.txt", "not a picture");
  const Case cases[] = {
      {"missing", temp_.root() / "gone.png", ManagedImageErrorCode::asset_unavailable},
      {"a folder", temp_.root() / "a folder", ManagedImageErrorCode::asset_unavailable},
      {"text", temp_.root() / "notes.txt", ManagedImageErrorCode::unsupported_format},
      {"a device that never ends", "/dev/zero", ManagedImageErrorCode::asset_unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = import_managed_image_file(store_, c.path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().stage, ManagedImageStage::register_image);
  }
}

TEST_F(ManagedImageRegistrationTest, ARootThatIsAFileOrWasReplacedByALinkIsRefused) {
  test_support::write_bytes(root_, "a file");
  auto on_file = register_managed_image_bytes(store_, registration_png());
  ASSERT_FALSE(on_file);
  EXPECT_EQ(on_file.error().code, ManagedImageErrorCode::registry_unavailable);
  EXPECT_EQ(on_file.error().cause_summary, "managed image registry is unavailable");

  const fs::path other_root = temp_.root() / "second";
  ManagedImageStore store(other_root);
  ASSERT_TRUE(register_managed_image_bytes(store, registration_png()));
  const fs::path elsewhere = temp_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::rename(other_root, temp_.root() / "moved");
  fs::create_directory_symlink(elsewhere, other_root);
  auto through_link = register_managed_image_bytes(store, registration_png());
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().code, ManagedImageErrorCode::registry_unavailable);
  EXPECT_TRUE(test_support::folder_names(elsewhere).empty());
}

TEST_F(ManagedImageRegistrationTest,
       ARegisteredImageDecodesForTheClipboardAndBadHandlesAreRefused) {
  const auto rgba = pattern_rgba(3, 2, 200);
  auto handle = register_managed_image_bytes(store_, *clipboard::encode_rgba_png(rgba, 3, 2));
  ASSERT_TRUE(handle);
  auto decoded = decode_managed_image_for_clipboard(store_, *handle);
  ASSERT_TRUE(decoded) << decoded.error().cause_summary;
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  EXPECT_EQ(decoded->pixels, rgba);

  ManagedImageHandle unknown = *handle;
  unknown.asset_id = "00000000-0000-4000-8000-000000000000";
  ManagedImageHandle other_lease = *handle;
  other_lease.lease_id = unknown.asset_id;
  ManagedImageHandle wrong_size = *handle;
  wrong_size.width = 4;
  struct Case {
    const char* name;
    ManagedImageHandle handle;
    ManagedImageErrorCode code;
  };
  const Case cases[] = {
      {"unknown asset", unknown, ManagedImageErrorCode::unknown_asset},
      {"lease never issued", other_lease, ManagedImageErrorCode::invalid_or_expired_lease},
      {"descriptor differs", wrong_size, ManagedImageErrorCode::invalid_descriptor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = decode_managed_image_for_clipboard(store_, c.handle);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().stage, ManagedImageStage::read);
  }

  // Content put in place of the registered file is not read.
  std::string stem = handle->asset_id;
  std::erase(stem, '-');
  const fs::path content = root_ / ("image-" + stem + ".png");
  test_support::write_bytes(temp_.root() / "impostor", std::string(handle->byte_size, 'x'));
  fs::rename(temp_.root() / "impostor", content);
  auto replaced = decode_managed_image_for_clipboard(store_, *handle);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().code, ManagedImageErrorCode::asset_unavailable);
}

TEST(ManagedImageErrorNamesTest, CodesAndStagesHaveTheirLogNames) {
  EXPECT_EQ(managed_image_error_code_log_name(ManagedImageErrorCode::encoded_size_limit),
            "EncodedSizeLimit");
  EXPECT_EQ(managed_image_error_code_log_name(ManagedImageErrorCode::registry_unavailable),
            "RegistryUnavailable");
  EXPECT_EQ(managed_image_stage_log_name(ManagedImageStage::register_image), "Register");
  EXPECT_EQ(managed_image_stage_log_name(ManagedImageStage::gc), "Gc");
}

}  // namespace
}  // namespace velquist_lib::commands::managed_image
