// The renderer's local reads for its extension machinery, through the command
// bodies with real files: a local appcast anywhere the person keeps one, but
// never the program's own files, however they are reached.
#include "src/extension_packages/local_file_reads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/extension_packages/package_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ext = velquist_lib::commands::extension;
using extension_test::DataFolder;

TEST(LocalFileReadsTest, ALocalAppcastIsReadButNeverTheProgramsOwnFiles) {
  DataFolder folder;
  const fs::path credentials = folder.durable() / "config" / "credentials.json";
  test_support::write_bytes(credentials, R"({"apiKey":"secret"})");
  const fs::path feeds = folder.outside();
  test_support::write_bytes(feeds / "appcast.json", R"({"versions":[]})");
  fs::create_symlink(credentials, feeds / "linked.json");
  fs::create_hard_link(credentials, feeds / "hard-linked.json");
  fs::create_symlink("/etc/passwd", feeds / "passwd.json");

  auto feed =
      ext::extension_read_local_appcast(folder.context(), (feeds / "appcast.json").string());
  ASSERT_TRUE(feed) << feed.error();
  EXPECT_EQ(*feed, core::Json(R"({"versions":[]})"));

  for (const fs::path& path :
       {credentials, feeds / "linked.json", feeds / "hard-linked.json", feeds / "passwd.json"}) {
    auto read = ext::extension_read_local_appcast(folder.context(), path.string());
    ASSERT_FALSE(read) << path << " answered " << *read;
    EXPECT_EQ(read.error(), "Local appcast not allowed: " + path.string());
  }
}

}  // namespace
