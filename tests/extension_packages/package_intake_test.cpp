#include "src/extension_packages/package_intake.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "src/extension_packages/prepared_seal.h"
#include "tests/extension_packages/package_test_support.h"

namespace {

using namespace package_test;
namespace ext = velquist_lib::commands::extension;

class PackageIntakeTest : public ::testing::Test {
 protected:
  // "ok" with the prepared folder's tree, or the error text.
  std::string install(const std::vector<ZipBuildEntry>& entries) {
    const auto path = write_package(folder_.root() / "packages", "p", entries);
    auto reply = ext::extension_install_from_file(folder_.context(), path.string());
    if (!reply) return reply.error();
    temp_id_ = (*reply)["tempId"].get<std::string>();
    std::string tree;
    for (const auto& entry : extension_test::tree_of(folder_.plugins() / temp_id_))
      tree += entry + " ";
    return "ok: " + tree;
  }

  // Everything in the test folder but the package files: a hostile entry
  // must not have landed anywhere else.
  std::vector<std::string> outside_plugins() const {
    std::vector<std::string> found;
    for (const auto& name : test_support::folder_names(folder_.root())) {
      if (name != "packages" && name != "durable") found.push_back(name);
    }
    for (const auto& name : test_support::folder_names(folder_.plugins().parent_path()))
      if (name != "plugins") found.push_back("durable/" + name);
    return found;
  }

  DataFolder folder_;
  std::string temp_id_;
};

TEST_F(PackageIntakeTest, HostileEntriesAreSkippedOrRefusedAndNothingLandsOutside) {
  const std::string manifest = manifest_text("reverse", "1.0.0");
  const std::string zeros(2 << 20, '\0');
  struct Case {
    const char* label;
    std::vector<ZipBuildEntry> entries;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"unsafe names skipped",
       {ZipBuildEntry("manifest.json", manifest), ZipBuildEntry("../escape.txt", "x"),
        ZipBuildEntry("a/../../escape2.txt", "x"), ZipBuildEntry("/abs.txt", "x"),
        ZipBuildEntry("\\abs2.txt", "x"), ZipBuildEntry("C:\\x.txt", "x"),
        ZipBuildEntry("C:y.txt", "x"), ZipBuildEntry("\\\\server\\share\\z.txt", "x"),
        ZipBuildEntry("CON", "x"), ZipBuildEntry("dir/aux.json", "x"),
        ZipBuildEntry("ok/file.txt", "kept")},
       "ok: manifest.json ok ok/file.txt "},
      {"a link entry becomes a plain file holding its target text",
       {ZipBuildEntry("manifest.json", manifest),
        ZipBuildEntry("link", "/etc/passwd", 0).with_unix_mode(0120777)},
       "ok: link manifest.json "},
      {"CRC mismatch",
       {ZipBuildEntry("manifest.json", manifest).with_crc32(7)},
       "Failed to extract file: CRC-32 mismatch"},
      {"encrypted entry",
       {ZipBuildEntry("manifest.json", manifest).with_flags(1)},
       "Failed to read zip entry 0: encrypted entries are not supported"},
      {"unknown method",
       {ZipBuildEntry("manifest.json", manifest), ZipBuildEntry("x", "y", 99).with_compressed("y")},
       "Failed to read zip entry 1: unsupported compression method 99"},
      {"damaged local header",
       {ZipBuildEntry("manifest.json", manifest).with_local_name("other.json")},
       "Failed to read zip entry 0: damaged local header"},
      {"zip bomb: expansion ratio",
       {ZipBuildEntry("manifest.json", manifest), ZipBuildEntry("data/zeros", zeros)},
       "Invalid zip archive: entry 1 expands more than 200 times its compressed size"},
      {"a declared size that lies is stopped while writing",
       {ZipBuildEntry("manifest.json", manifest),
        ZipBuildEntry("big", std::string(20000, 'q')).with_uncompressed_size(100)},
       "Failed to extract file: entry is larger than its recorded size"},
      {"over the size limit outside data/",
       {ZipBuildEntry("manifest.json", manifest, 0),
        ZipBuildEntry("blob", std::string(ext::max_package_bytes - manifest.size() + 1, 'b'), 0)},
       "Extension too large: 10485761 bytes (max 10485760 bytes, excluding data/)"},
      {"an empty archive", {}, "Invalid extension package: manifest.json not found"},
      {"manifest only below the top",
       {ZipBuildEntry("sub/manifest.json", manifest)},
       "Invalid extension package: manifest.json not found"},
      {"manifest not JSON",
       {ZipBuildEntry("manifest.json", "{not json")},
       "Invalid manifest.json: key must be a string at line 1 column 2"},
      {"manifest not UTF-8",
       {ZipBuildEntry("manifest.json", "\"\xff\"")},
       "Failed to read manifest.json: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = test_support::folder_names(folder_.plugins());
    const std::string result = install(c.entries);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(outside_plugins(), std::vector<std::string>{});
    // A failed intake leaves no prepared folder behind.
    if (!result.starts_with("ok")) {
      EXPECT_EQ(test_support::folder_names(folder_.plugins()), before);
    }
  }
}

TEST_F(PackageIntakeTest, SizeLimitCountsEverythingButTopLevelData) {
  const std::string manifest = manifest_text("reverse", "1.0.0");
  const std::size_t room = ext::max_package_bytes - manifest.size();
  EXPECT_EQ(install({ZipBuildEntry("manifest.json", manifest),
                     ZipBuildEntry("blob", std::string(room, 'b'), 0)}),
            "ok: blob manifest.json ");
  EXPECT_TRUE(install({ZipBuildEntry("manifest.json", manifest),
                       ZipBuildEntry("data/model.bin", std::string(room + 100, 'm'), 0)})
                  .starts_with("ok"));
  EXPECT_EQ(install({ZipBuildEntry("manifest.json", manifest),
                     ZipBuildEntry("sub/data/x", std::string(room + 1, 'm'), 0)}),
            "Extension too large: 10485761 bytes (max 10485760 bytes, excluding data/)");
}

TEST_F(PackageIntakeTest, IntakeSealsForReviewAndInspectionWritesNothing) {
  const auto entries = translator_entries("1.0.0");
  const auto path = write_package(folder_.root() / "packages", "reverse", entries);
  auto inspected = ext::extension_inspect_package_file(path.string());
  ASSERT_TRUE(inspected) << inspected.error();
  EXPECT_FALSE(fs::exists(folder_.plugins()));

  auto first = ext::extension_install_from_file(folder_.context(), path.string());
  auto second = ext::extension_install_from_file(folder_.context(), path.string());
  ASSERT_TRUE(first && second);
  EXPECT_NE((*first)["tempId"], (*second)["tempId"]);
  EXPECT_EQ((*first)["packageHash"], (*second)["packageHash"]);
  EXPECT_EQ((*first)["packageHash"], (*inspected)["packageHash"]);
  EXPECT_EQ((*first)["manifestStr"], entries[0].content);
  EXPECT_EQ(core::write_json(*first).substr(0, 10), R"({"tempId":)");
  const std::string temp_id = (*first)["tempId"];
  EXPECT_TRUE(ext::lookup_reviewed_seal(temp_id).has_value());

  EXPECT_EQ(ext::extension_install_from_file(folder_.context(), "reader.velqext.zip").error(),
            "Invalid extension package: expected a .velqext file");
  const auto upper = folder_.root() / "packages" / "Reader.VELQEXT";
  fs::copy_file(path, upper);
  EXPECT_TRUE(ext::extension_inspect_package_file(upper.string()).has_value());
}

TEST_F(PackageIntakeTest, APreparedFolderThatCannotBeReadSaysSo) {
  const auto missing = folder_.root() / "plugins" / "never-prepared";
  auto sealed = ext::seal_prepared_extension(missing);
  ASSERT_FALSE(sealed);
  EXPECT_TRUE(sealed.error().starts_with("Failed to inspect prepared extension: "))
      << sealed.error();
  EXPECT_GT(sealed.error().size(), std::string("Failed to inspect prepared extension: ").size());
}

TEST_F(PackageIntakeTest, APackageThatIsNoPlainFileOrTooLargeIsRefusedBeforeItIsRead) {
  const fs::path packages = folder_.root() / "packages";
  fs::create_directories(packages);
  fs::create_symlink("/dev/zero", packages / "zero.velqext");
  ASSERT_EQ(::mkfifo((packages / "pipe.velqext").c_str(), 0600), 0);
  fs::create_directories(packages / "folder.velqext");
  // Sparse: over the limit on paper, no room taken on disk.
  test_support::write_bytes(packages / "huge.velqext", "");
  fs::resize_file(packages / "huge.velqext", ext::max_package_file_bytes + 1);
  const std::string not_a_file = "Failed to read file: not a regular file";
  const std::string is_a_folder = "Failed to read file: Is a directory (os error 21)";
  const std::string too_large = "Failed to read file: the file is larger than " +
                                std::to_string(ext::max_package_file_bytes) + " bytes";
  struct Case {
    const char* name;
    const std::string& expected;
  };
  const Case cases[] = {{"zero.velqext", not_a_file},
                        {"pipe.velqext", not_a_file},
                        {"folder.velqext", is_a_folder},
                        {"huge.velqext", too_large}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (packages / c.name).string();
    auto installed = ext::extension_install_from_file(folder_.context(), path);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.expected);
    auto inspected = ext::extension_inspect_package_file(path);
    ASSERT_FALSE(inspected);
    EXPECT_EQ(inspected.error(), c.expected);
  }
  EXPECT_FALSE(fs::exists(folder_.plugins()) && !fs::is_empty(folder_.plugins()));
}

}  // namespace
