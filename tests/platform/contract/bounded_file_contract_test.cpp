// The reader of files named from outside: a plain file up to its limit, links
// followed; a device, a pipe or a link to one refused at once, a folder as the
// system refuses it, and a file over the limit refused before it is read and
// while it grows.
#include <gtest/gtest.h>

#include "src/platform/bounded_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "src/platform/files.h"
#include "tests/platform/contract/contract_backend.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using platform::BoundedReadFailure;

// The system's always-present character device.
fs::path null_device() {
  // Reading /dev/zero never reaches an end, so a reader that went on until the end of the file
  // would not return.
  return contract::on_model ? fs::path("/dev/zero") : fs::path("NUL");
}

TEST(BoundedFileContract, ReadsPlainFilesUpToTheLimitAndRefusesTheRestAtOnce) {
  test_support::TempFolder folder("velquist-bounded-file-");
  const fs::path file = folder.path() / "plain.bin";
  // The explicit length 4 keeps the NUL inside the text, where a plain literal would stop after
  // "a". The file is 100,004 bytes long and holds bytes that a text conversion would damage.
  const std::string bytes = std::string("a\0b\xff", 4) + std::string(100'000, 'q');
  test_support::write_bytes(file, bytes);
  fs::create_directories(folder.path() / "folder");

  struct Case {
    const char* name;
    // Called only when its case runs, so each link or pipe is made just before it is read.
    std::function<std::optional<fs::path>()> make;  // none: the system cannot make it here
    // The limit is inclusive: 100,004 reads the whole file, 100,003 refuses it.
    std::uint64_t max_bytes;
    std::optional<BoundedReadFailure> refused;  // none: read whole
  };
  const Case cases[] = {
      {"a plain file", [&] { return std::optional(file); }, 1 << 20, std::nullopt},
      {"a file exactly at the limit", [&] { return std::optional(file); }, bytes.size(),
       std::nullopt},
      {"a file one byte over the limit", [&] { return std::optional(file); }, bytes.size() - 1,
       BoundedReadFailure::too_large},
      {"a folder, with the system's own refusal",
       [&] { return std::optional(folder.path() / "folder"); }, 1 << 20,
       BoundedReadFailure::system},
      {"the endless device", [] { return std::optional(null_device()); }, 1 << 20,
       BoundedReadFailure::not_a_file},
      {"a link to a plain file",
       [&]() -> std::optional<fs::path> {
         if (!contract::on_model) return std::nullopt;  // links need a privilege on Windows
         fs::create_symlink(file, folder.path() / "to-plain.bin");
         return folder.path() / "to-plain.bin";
       },
       1 << 20, std::nullopt},
      {"a link to the endless device",
       [&]() -> std::optional<fs::path> {
         if (!contract::on_model) return std::nullopt;
         fs::create_symlink("/dev/zero", folder.path() / "zero.velqext");
         return folder.path() / "zero.velqext";
       },
       1 << 20, BoundedReadFailure::not_a_file},
      {"a pipe nobody writes",
       [&]() -> std::optional<fs::path> {
#ifndef _WIN32
         // Opening a pipe for reading normally blocks until somebody opens it for writing, so a
         // reader that did not guard against this would hang here and not merely fail.
         if (::mkfifo((folder.path() / "pipe.velqext").c_str(), 0600) != 0) return std::nullopt;
         return folder.path() / "pipe.velqext";
#else
         return std::nullopt;  // a named pipe is no file-system entry there
#endif
       },
       1 << 20, BoundedReadFailure::not_a_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<fs::path> path = c.make();
    // No path means the case cannot be set up on this system, and it is passed over without
    // failing.
    if (!path) continue;
    auto read = platform::read_bounded_file(*path, c.max_bytes);
    if (!c.refused) {
      ASSERT_TRUE(read) << read.error().text();
      // Every case that is not refused leads to the same file, directly or through a link, so one
      // comparison serves them all.
      EXPECT_EQ(*read, bytes);
      continue;
    }
    ASSERT_FALSE(read);
    // Checks the kind of refusal too, since a folder is the system's own error while a device or a
    // pipe is not_a_file.
    EXPECT_EQ(read.error().failure, *c.refused) << read.error().text();
  }
}

// Opening and reading are separate steps here so that the file can change between them. At 1,000
// bytes it passes the check at opening; with 10,000 more it is past 4,096 when read, so the size
// seen at opening cannot be relied on.
TEST(BoundedFileContract, AFileThatGrowsPastTheLimitWhileReadIsRefused) {
  test_support::TempFolder folder("velquist-bounded-file-");
  const fs::path file = folder.path() / "growing.log";
  test_support::write_bytes(file, std::string(1000, 'a'));
  auto opened = platform::BoundedFile::open(file, 4096);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(opened->size_at_open(), 1000u);
  test_support::append_bytes(file, std::string(10'000, 'b'));
  auto read = opened->read_all();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().failure, BoundedReadFailure::too_large);
  // The text names the limit and not the file's size.
  EXPECT_EQ(read.error().text(), "the file is larger than 4096 bytes");
}

TEST(BoundedFileContract, AMissingFileIsTheSystemsNotFoundAndTheFinalPathIsTheFile) {
  test_support::TempFolder folder("velquist-bounded-file-");
  auto missing = platform::read_bounded_file(folder.path() / "missing.json", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().failure, BoundedReadFailure::system);
  // The system's error is kept inside the failure, so a caller can tell a missing file from other
  // system errors.
  EXPECT_TRUE(platform::is_not_found(missing.error().os)) << missing.error().text();

  const fs::path file = folder.path() / "feed.json";
  test_support::write_bytes(file, "{}");
  auto opened = platform::BoundedFile::open(file, 100);
  ASSERT_TRUE(opened);
  auto final_path = opened->final_path();
  ASSERT_TRUE(final_path) << final_path.error().text();
  EXPECT_EQ(final_path->filename(), "feed.json");
  // The temporary folder's own path may run through links, so it is resolved the same way before
  // the two are compared.
  auto final_folder = platform::final_path(folder.path());
  ASSERT_TRUE(final_folder);
  EXPECT_EQ(final_path->parent_path(), *final_folder);
}

}  // namespace
