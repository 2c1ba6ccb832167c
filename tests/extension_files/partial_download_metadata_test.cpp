#include "src/extension_files/partial_download_metadata.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/test_files.h"

namespace {

namespace ext = velquist_lib::commands::extension;
namespace fs = std::filesystem;
using ext::PartialDownloadMetadata;

class PartialDownloadMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = own_folder_.root();
    part_ = ext::part_file_path(folder_ / "model.bin");
  }

  fs::path metadata() const { return ext::partial_metadata_path(part_); }
  fs::path temp() const { return ext::partial_metadata_temp_path(part_); }

  // A fresh folder per case: a name made from the case alone is the same for
  // a second run of the program beside this one.
  test_support::TempFolder own_folder_{"vq-partial-"};
  fs::path folder_;
  fs::path part_;
};

TEST_F(PartialDownloadMetadataTest, CompanionFilesLieBesideTheTarget) {
  EXPECT_EQ(part_, folder_ / "model.bin.part");
  EXPECT_EQ(metadata(), folder_ / "model.bin.part.resume.json");
  EXPECT_EQ(temp(), folder_ / "model.bin.part.resume.json.tmp");
}

TEST_F(PartialDownloadMetadataTest, WrittenValidatorsReadBack) {
  auto written = ext::write_partial_download_metadata(part_, "W/\"abc\"", std::nullopt);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(test_support::read_bytes(metadata()),
            R"({"version":1,"etag":"W/\"abc\"","lastModified":null})");
  EXPECT_FALSE(fs::exists(temp()));
  auto read = ext::read_partial_download_metadata(part_);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (PartialDownloadMetadata{1, "W/\"abc\"", std::nullopt}));

  // Neither validator: both files go and nothing is written.
  test_support::write_bytes(temp(), "left over");
  auto none = ext::write_partial_download_metadata(part_, std::nullopt, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(metadata()));
  EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(PartialDownloadMetadataTest, AFileThatIsNotAVersionOneRecordIsDeletedAndCountsAsNone) {
  struct Case {
    const char* label;
    std::string text;
    std::optional<PartialDownloadMetadata> expected;
  };
  const Case cases[] = {
      {"version only", R"({"version":1})", PartialDownloadMetadata{}},
      {"an extra key", R"({"version":1,"size":5,"lastModified":"Tue"})",
       PartialDownloadMetadata{1, std::nullopt, "Tue"}},
      {"the array form", R"([1,"e",null])", PartialDownloadMetadata{1, "e", std::nullopt}},
      {"version 2", R"({"version":2,"etag":"e"})", std::nullopt},
      {"not JSON", "{", std::nullopt},
      {"version twice", R"({"version":1,"version":1,"etag":"e"})", std::nullopt},
      {"no version", R"({"etag":"e"})", std::nullopt},
      {"something after the value", R"({"version":1} x)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test_support::write_bytes(metadata(), c.text);
    auto read = ext::read_partial_download_metadata(part_);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.expected);
    EXPECT_EQ(fs::exists(metadata()), c.expected.has_value());
  }
  // No file at all, and removing nothing, are quiet.
  ext::remove_partial_download_metadata(part_);
  auto none = ext::read_partial_download_metadata(part_);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
