// Leases, readers and the removal of content on a real temporary folder.
#include "src/managed_image/managed_image_leases.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "src/clipboard/clipboard_image_formats.h"
#include "src/managed_image/managed_image_decode_lease.h"
#include "src/managed_image/managed_image_registration.h"
#include "src/managed_image/managed_image_store.h"
#include "tests/support/test_files.h"
#include "tests/support/test_images.h"

namespace velquist_lib::commands::managed_image {
namespace {

namespace fs = std::filesystem;
using velquist_lib::testing::pattern_rgba;

std::vector<std::uint8_t> small_png() {
  return *clipboard::encode_rgba_png(pattern_rgba(4, 3, 77), 4, 3);
}

// The bytes the C heap has handed out (0 where the C library does not say).
std::size_t heap_in_use() {
#if defined(__GLIBC__)
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

class ManagedImageLeasesTest : public ::testing::Test {
 protected:
  ManagedImageHandle registered() {
    auto handle = register_managed_image_bytes(store_, small_png());
    EXPECT_TRUE(handle) << handle.error().cause_summary;
    return *handle;
  }
  fs::path content_of(const ManagedImageHandle& handle) {
    std::string stem = handle.asset_id;
    std::erase(stem, '-');
    return root_ / ("image-" + stem + ".png");
  }
  std::size_t assets() { return (*store_.lock_registry(ManagedImageStage::read))->assets.size(); }

  test_support::TempFolder temp_;
  fs::path root_ = temp_.root() / "velquist-images-com_velquist";
  ManagedImageStore store_{root_};
};

TEST_F(ManagedImageLeasesTest, TheOnlyLeaseReleasedRemovesTheContentAndASecondReleaseFindsNothing) {
  const ManagedImageHandle handle = registered();
  ASSERT_TRUE(fs::exists(content_of(handle)));
  auto first = release_managed_image(store_, handle);
  ASSERT_TRUE(first) << first.error().cause_summary;
  EXPECT_TRUE(first->released);
  EXPECT_TRUE(first->deleted);
  EXPECT_FALSE(fs::exists(content_of(handle)));
  EXPECT_EQ(assets(), 0u);
  auto again = release_managed_image(store_, handle);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->released);
  EXPECT_FALSE(again->deleted);
  EXPECT_EQ(to_json(*first).dump(), R"({"released":true,"deleted":true})");
}

TEST_F(ManagedImageLeasesTest, ARetainedLeaseKeepsTheContentUntilItIsReleasedToo) {
  const ManagedImageHandle first = registered();
  auto second = retain_managed_image(store_, first);
  ASSERT_TRUE(second) << second.error().cause_summary;
  EXPECT_EQ(second->asset_id, first.asset_id);
  EXPECT_NE(second->lease_id, first.lease_id);
  EXPECT_EQ(second->byte_size, first.byte_size);

  auto released = release_managed_image(store_, first);
  ASSERT_TRUE(released);
  EXPECT_TRUE(released->released);
  EXPECT_FALSE(released->deleted);
  EXPECT_TRUE(fs::exists(content_of(first)));
  EXPECT_TRUE(open_managed_image_decode_lease(store_, *second))
      << "the second lease still validates";

  auto retained_from_released = retain_managed_image(store_, first);
  ASSERT_FALSE(retained_from_released);
  EXPECT_EQ(retained_from_released.error().code, ManagedImageErrorCode::invalid_or_expired_lease);
  EXPECT_EQ(retained_from_released.error().stage, ManagedImageStage::retain);

  auto repeated = release_managed_image(store_, first);
  ASSERT_TRUE(repeated) << "a lease released before is no error";
  EXPECT_FALSE(repeated->released);
  EXPECT_FALSE(repeated->deleted);

  auto last = release_managed_image(store_, *second);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->released);
  EXPECT_TRUE(last->deleted);
  EXPECT_FALSE(fs::exists(content_of(first)));
}

TEST_F(ManagedImageLeasesTest, ReleasesOfHandlesThatDoNotMatchAreRefusedOrIgnored) {
  const ManagedImageHandle handle = registered();
  ManagedImageHandle never_issued = handle;
  never_issued.lease_id = "00000000-0000-4000-8000-000000000000";
  ManagedImageHandle other_kind = handle;
  other_kind.kind = "image";
  ManagedImageHandle other_type = handle;
  other_type.mime_type = "image/jpeg";
  ManagedImageHandle other_size = handle;
  other_size.byte_size += 1;
  ManagedImageHandle unknown = handle;
  unknown.asset_id = never_issued.lease_id;
  struct Case {
    const char* name;
    ManagedImageHandle handle;
    std::optional<ManagedImageErrorCode> code;  // none: released false, deleted false
  };
  const Case cases[] = {
      {"a lease never issued", never_issued, ManagedImageErrorCode::invalid_or_expired_lease},
      {"another kind", other_kind, ManagedImageErrorCode::invalid_descriptor},
      {"another type", other_type, ManagedImageErrorCode::invalid_descriptor},
      {"another size", other_size, ManagedImageErrorCode::invalid_descriptor},
      {"an unknown asset", unknown, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto released = release_managed_image(store_, c.handle);
    if (c.code) {
      ASSERT_FALSE(released);
      EXPECT_EQ(released.error().code, *c.code);
      EXPECT_EQ(released.error().stage, ManagedImageStage::release);
      EXPECT_TRUE(std::regex_match(released.error().diagnostic_id, std::regex("op-[0-9a-f]{24}")));
    } else {
      ASSERT_TRUE(released);
      EXPECT_FALSE(released->released);
      EXPECT_FALSE(released->deleted);
    }
  }
  EXPECT_TRUE(fs::exists(content_of(handle)));
  auto retained = retain_managed_image(store_, unknown);
  ASSERT_FALSE(retained);
  EXPECT_EQ(retained.error().code, ManagedImageErrorCode::unknown_asset);
}

// An image retained and released every frame for hours (an unchanged live
// region) keeps a record of its active leases only, and still tells a lease
// released long ago from one it never issued.
TEST_F(ManagedImageLeasesTest, LeasesReleasedLeaveNoEntryAndAreStillToldFromLeasesNeverIssued) {
  const ManagedImageHandle handle = registered();
  const ManagedImageHandle other_image = registered();
  auto first = retain_managed_image(store_, handle);
  ASSERT_TRUE(first);
  ASSERT_TRUE(release_managed_image(store_, *first));
  const std::size_t heap_before = heap_in_use();
  for (int frame = 0; frame < 10'000; ++frame) {
    auto retained = retain_managed_image(store_, handle);
    ASSERT_TRUE(retained) << retained.error().cause_summary;
    ASSERT_TRUE(std::regex_match(
        retained->lease_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                       "[0-9a-f]{12}")));
    ASSERT_TRUE(release_managed_image(store_, *retained)->released);
  }
  // A kept id and its set node are over 100 bytes: 10,000 of them would be a megabyte.
  EXPECT_LT(heap_in_use(), heap_before + 100'000);
  {
    auto registry = store_.lock_registry(ManagedImageStage::read);
    EXPECT_EQ((*registry)->assets.at(handle.asset_id).leases,
              std::set<std::string>{handle.lease_id});
  }
  auto again = release_managed_image(store_, *first);
  ASSERT_TRUE(again) << "a lease released 10,000 leases ago";
  EXPECT_FALSE(again->released);
  EXPECT_FALSE(again->deleted);

  ManagedImageHandle foreign = handle;
  foreign.lease_id = other_image.lease_id;
  ManagedImageHandle upper = *first;
  for (char& c : upper.lease_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ManagedImageHandle altered = *first;
  altered.lease_id.back() = altered.lease_id.back() == '0' ? '1' : '0';
  for (const ManagedImageHandle& never : {foreign, upper, altered}) {
    SCOPED_TRACE(never.lease_id);
    auto refused = release_managed_image(store_, never);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ManagedImageErrorCode::invalid_or_expired_lease);
  }
  EXPECT_TRUE(fs::exists(content_of(handle)));
}

TEST_F(ManagedImageLeasesTest, AReleasedImageAReaderHoldsIsRemovedWhenTheReaderLetsGo) {
  const ManagedImageHandle handle = registered();
  {
    auto reader = open_managed_image_decode_lease(store_, handle);
    ASSERT_TRUE(reader) << reader.error().cause_summary;
    auto released = release_managed_image(store_, handle);
    ASSERT_TRUE(released);
    EXPECT_TRUE(released->released);
    EXPECT_FALSE(released->deleted);
    EXPECT_TRUE(fs::exists(content_of(handle)));
    auto content = read_managed_image_content(*reader);
    ASSERT_TRUE(content) << "the reader still reads what it holds";
    EXPECT_EQ(*content, small_png());
    auto refused = open_managed_image_decode_lease(store_, handle);
    ASSERT_FALSE(refused) << "no new reader on a released lease";
    EXPECT_EQ(refused.error().code, ManagedImageErrorCode::invalid_or_expired_lease);
  }
  EXPECT_FALSE(fs::exists(content_of(handle)));
  EXPECT_EQ(assets(), 0u);
  EXPECT_TRUE(test_support::folder_names(root_).empty());
}

TEST_F(ManagedImageLeasesTest, TwoReadersBothHaveToLetGo) {
  const ManagedImageHandle handle = registered();
  std::optional<ManagedImageDecodeLease> first(*open_managed_image_decode_lease(store_, handle));
  std::optional<ManagedImageDecodeLease> second(*open_managed_image_decode_lease(store_, handle));
  ASSERT_TRUE(release_managed_image(store_, handle));
  first.reset();
  EXPECT_TRUE(fs::exists(content_of(handle)));
  second.reset();
  EXPECT_FALSE(fs::exists(content_of(handle)));
}

TEST_F(ManagedImageLeasesTest, ContentOfTheWrongLengthOrReplacedIsUnavailable) {
  const ManagedImageHandle handle = registered();
  auto reader = open_managed_image_decode_lease(store_, handle);
  ASSERT_TRUE(reader);
  {
    // Same file, another length.
    std::ofstream grown(content_of(handle), std::ios::app | std::ios::binary);
    grown << "more";
  }
  auto longer = read_managed_image_content(*reader);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().code, ManagedImageErrorCode::asset_unavailable);
  EXPECT_EQ(longer.error().stage, ManagedImageStage::read);
  EXPECT_EQ(longer.error().cause_summary, "managed image content is unavailable");

  test_support::write_bytes(temp_.root() / "impostor", std::string(handle.byte_size, 'x'));
  fs::rename(temp_.root() / "impostor", content_of(handle));
  auto replaced = read_managed_image_content(*reader);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().code, ManagedImageErrorCode::asset_unavailable);
  auto reopened = open_managed_image_decode_lease(store_, handle);
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().code, ManagedImageErrorCode::asset_unavailable);
}

TEST_F(ManagedImageLeasesTest, AContentFilePutInPlaceOfTheRegisteredOneIsNotRemoved) {
  const ManagedImageHandle handle = registered();
  test_support::write_bytes(temp_.root() / "impostor", "someone else's");
  fs::rename(temp_.root() / "impostor", content_of(handle));
  auto released = release_managed_image(store_, handle);
  ASSERT_TRUE(released) << "the failed removal is logged, not answered";
  EXPECT_TRUE(released->released);
  EXPECT_FALSE(released->deleted);
  EXPECT_EQ(test_support::read_bytes(content_of(handle)), "someone else's");
  EXPECT_EQ(assets(), 1u) << "kept pending removal";
}

TEST_F(ManagedImageLeasesTest, ARootReplacedByALinkFailsEveryOperation) {
  const ManagedImageHandle handle = registered();
  const fs::path elsewhere = temp_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::rename(root_, temp_.root() / "moved");
  fs::create_directory_symlink(elsewhere, root_);
  auto retained = retain_managed_image(store_, handle);
  ASSERT_FALSE(retained);
  EXPECT_EQ(retained.error().code, ManagedImageErrorCode::registry_unavailable);
  EXPECT_EQ(retained.error().stage, ManagedImageStage::retain);
  auto released = release_managed_image(store_, handle);
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().code, ManagedImageErrorCode::registry_unavailable);
  auto reader = open_managed_image_decode_lease(store_, handle);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().code, ManagedImageErrorCode::registry_unavailable);
}

TEST(ManagedImageContentRemovalTest, RemovalRefusesFoldersAndOtherFiles) {
  test_support::TempFolder temp;
  const fs::path file = temp.root() / "file";
  test_support::write_bytes(file, "x");
  const fs::path folder = temp.root() / "folder";
  fs::create_directories(folder);
  const platform::FileIdentity identity = *platform::file_identity(file);

  auto other = remove_managed_image_content(
      file, platform::FileIdentity{identity.volume, identity.index + 1}, ManagedImageStage::gc);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, ManagedImageErrorCode::asset_unavailable);
  auto missing =
      remove_managed_image_content(temp.root() / "gone", identity, ManagedImageStage::gc);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ManagedImageErrorCode::cleanup_failed);
  EXPECT_EQ(missing.error().cause_summary, "managed image content could not be removed");
  auto a_folder = remove_managed_image_file(folder, ManagedImageStage::gc);
  ASSERT_FALSE(a_folder);
  EXPECT_EQ(a_folder.error().code, ManagedImageErrorCode::asset_unavailable);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(remove_managed_image_file(file, ManagedImageStage::gc));
  EXPECT_FALSE(fs::exists(file));
}

TEST(ManagedImageErrorIdTest, EveryErrorHasAFreshIdOfOpAnd24LowerCaseHexDigits) {
  const ManagedImageError first =
      new_managed_image_error(ManagedImageErrorCode::unknown_asset, ManagedImageStage::read, "x");
  const ManagedImageError second =
      new_managed_image_error(ManagedImageErrorCode::unknown_asset, ManagedImageStage::read, "x");
  for (const ManagedImageError& error : {first, second}) {
    EXPECT_TRUE(std::regex_match(error.diagnostic_id, std::regex("op-[0-9a-f]{24}")))
        << error.diagnostic_id;
  }
  EXPECT_NE(first.diagnostic_id, second.diagnostic_id);
  const core::Json json = to_json(first);
  EXPECT_EQ(json.size(), 4u);
  EXPECT_EQ(json["code"], "unknown_asset");
  EXPECT_EQ(json["stage"], "read");
  EXPECT_EQ(json["causeSummary"], "x");
}

}  // namespace
}  // namespace velquist_lib::commands::managed_image
