// The renderer's local reads for its extension machinery, through the command
// bodies with real files: a local appcast anywhere the person keeps one, but
// never the program's own files, however they are reached.
#include "src/extension_packages/local_file_reads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "src/shell/ipc_limits.h"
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

// An installed extension's files come back as their bytes, or as text; one
// larger than an answer can carry is refused by its size, before a byte of
// it is read (a sparse file: reading it would make the pages of zeros).
TEST(LocalFileReadsTest, AnInstalledFileIsAnsweredAsBytesAndOneOverTheAnswerCapIsRefusedUnread) {
  DataFolder folder;
  const fs::path installed = folder.plugins() / "community" / "tool";
  test_support::write_bytes(installed / "icon.bin", std::string("\0\xff\n", 3));
  test_support::write_bytes(installed / "empty.bin", "");
  test_support::write_bytes(installed / "notes.txt", "hello");
  test_support::write_bytes(installed / "large.bin", "");
  fs::resize_file(installed / "large.bin", std::uint64_t{shell::max_ipc_message_bytes} + 1);
  const auto context = folder.context();
  struct Case {
    std::string file_name;
    std::string bytes;  // or the refusal
    bool ok = true;
  };
  const std::string over_cap = "Failed to read {}: the file is larger than " +
                               std::to_string(shell::max_ipc_message_bytes) + " bytes";
  const auto refusal = [&](const std::string& name) {
    std::string text = over_cap;
    text.replace(text.find("{}"), 2, name);
    return text;
  };
  const Case cases[] = {
      {"icon.bin", std::string("\0\xff\n", 3)},
      {"empty.bin", ""},
      {"notes.txt", "hello"},
      {"large.bin", refusal("large.bin"), false},
  };
  for (const Case& c : cases) {
    auto bytes = ext::extension_read_external_bytes(context, "community", "tool", c.file_name);
    auto text = ext::extension_read_external(context, "community", "tool", c.file_name);
    if (c.ok) {
      ASSERT_TRUE(bytes) << c.file_name << ": " << bytes.error();
      EXPECT_EQ(*bytes, c.bytes) << c.file_name;
      continue;
    }
    ASSERT_FALSE(bytes) << c.file_name << " was read";
    EXPECT_EQ(bytes.error(), c.bytes);
    ASSERT_FALSE(text) << c.file_name << " was read";
    EXPECT_EQ(text.error(), c.bytes);
  }
}

}  // namespace
