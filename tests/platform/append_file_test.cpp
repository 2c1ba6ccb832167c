#include "src/platform/append_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "src/core/uuid.h"
#include "src/platform/files.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder()
      : root(fs::temp_directory_path() /
             ("velquist-append-" + core::Uuid::random_v4().simple_text())) {
    fs::create_directories(root);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(AppendFile, CreatesOnlyNewFilesAndAppendsAtTheEnd) {
  Folder folder;
  const fs::path file = folder.root / "trace.jsonl";
  auto missing = platform::append_to_file(file, "x\n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, platform::AppendStep::open);
  EXPECT_TRUE(platform::is_not_found(missing.error().error));
  EXPECT_FALSE(fs::exists(file)) << "appending never creates the file";

  ASSERT_TRUE(platform::create_new_file(file));
  EXPECT_EQ(fs::file_size(file), 0u);
  auto again = platform::create_new_file(file);
  ASSERT_FALSE(again);
  EXPECT_TRUE(platform::is_already_exists(again.error()));

  ASSERT_TRUE(platform::append_to_file(file, "first\n"));
  ASSERT_TRUE(platform::append_to_file(file, "second\n"));
  EXPECT_EQ(read_text(file), "first\nsecond\n");
}

}  // namespace
