// The start's sweep of left-over managed images on a real folder.
#include "src/lib/managed_image_startup_cleanup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_files.h"

namespace velquist_lib {
namespace {

namespace fs = std::filesystem;

const std::string hex32 = "0123456789abcdefABCDEF0123456789";

TEST(ManagedImageStartupCleanup, OnlyTheStoresOwnFileNamesAreCandidates) {
  struct Case {
    std::string name;
    bool candidate;
  };
  const Case cases[] = {
      {"image-" + hex32 + ".png", true},
      {"image-" + hex32 + ".jpg", true},
      {"image-" + hex32 + ".bmp", true},
      {"staging-" + hex32 + ".tmp", true},
      {"image-" + hex32 + ".PNG", false},
      {"image-" + hex32 + ".jpeg", false},
      {"image-" + hex32, false},
      {"staging-" + hex32, false},
      {"staging-" + hex32 + ".png", false},
      {"image-" + hex32.substr(1) + ".png", false},
      {"image-" + hex32 + "0.png", false},
      {"image-" + hex32.substr(1) + "g.png", false},
      {"IMAGE-" + hex32 + ".png", false},
      {"notes.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_managed_image_file_name(c.name), c.candidate) << c.name;
}

TEST(ManagedImageStartupCleanup, DeletesUnreferencedFilesAndLeavesEverythingElse) {
  test_support::TempFolder temp{"velquist-managed-images-"};
  const fs::path root = temp.path() / "images";
  fs::create_directories(root);
  auto write = [&](const std::string& name) {
    std::ofstream(root / name) << "bytes";
    return root / name;
  };
  const fs::path stale_image = write("image-" + hex32 + ".png");
  const fs::path stale_staging = write("staging-" + hex32 + ".tmp");
  const fs::path referenced = write("image-" + std::string(32, 'a') + ".jpg");
  const fs::path upper = write("image-" + hex32 + ".PNG");
  const fs::path other = write("readme.txt");
  const fs::path folder = root / ("image-" + std::string(32, 'b') + ".png");
  fs::create_directories(folder);
  const fs::path outside = write("outside.png");
  const fs::path link = root / ("image-" + std::string(32, 'c') + ".png");
  fs::create_symlink(outside, link);

  const auto swept = sweep_managed_image_folder(root, {referenced});
  ASSERT_TRUE(swept);
  EXPECT_EQ(*swept, (ManagedImageCleanupCounts{2, 6, 0}));
  EXPECT_FALSE(fs::exists(stale_image));
  EXPECT_FALSE(fs::exists(stale_staging));
  for (const fs::path& kept : {referenced, upper, other, folder, outside}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "a link is never deleted";
}

TEST(ManagedImageStartupCleanup, EmptyOrMissingRootsCountNothingAndAnUnlistableOneFails) {
  test_support::TempFolder temp{"velquist-managed-images-"};
  const fs::path empty = temp.path() / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(sweep_managed_image_folder(empty, {}).value(), ManagedImageCleanupCounts{});
  EXPECT_EQ(sweep_managed_image_folder(temp.path() / "never-made", {}).value(), ManagedImageCleanupCounts{});

  const fs::path not_a_folder = temp.path() / "file";
  std::ofstream(not_a_folder) << "x";
  const auto failed = sweep_managed_image_folder(not_a_folder, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "CleanupFailed");
  EXPECT_EQ(failed.error().stage, "Gc");
  EXPECT_EQ(failed.error().message, "managed image root cannot be scanned");
  EXPECT_FALSE(failed.error().diagnostic_id.empty());
  EXPECT_TRUE(fs::exists(not_a_folder));
}

}  // namespace
}  // namespace velquist_lib
