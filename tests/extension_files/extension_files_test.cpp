// Whole-file reads and writes, directories and deletion, through the IPC.
#include <gtest/gtest.h>

#include "tests/extension_files/data_files_ipc_fixture.h"

namespace {

namespace fs = std::filesystem;
using extension_test::DataFilesIpcTest;
using extension_test::write_bytes;
using Json = core::Json;

using ExtensionFilesTest = DataFilesIpcTest;

TEST_F(ExtensionFilesTest, ReadsAndWritesWholeFilesAsTextOrBytes) {
  run_steps({
      {"extension_file_write_text", path_args("sub/dir/file.txt", {{"text", "hello"}}), "ok: null"},
      {"extension_file_read_text", path_args("sub/dir/file.txt"), R"(ok: "hello")"},
      {"extension_file_write_text", path_args("sub/dir/file.txt", {{"text", "hi"}}), "ok: null"},
      {"extension_file_read_text", path_args("sub/dir/file.txt"), R"(ok: "hi")"},
      {"extension_file_read", path_args("sub\\dir\\file.txt"), "ok: bytes [104,105]"},
      {"extension_file_write", path_args("empty.bin", {{"data", Json::array()}}), "ok: null"},
      {"extension_file_read_text", path_args("empty.bin"), R"(ok: "")"},
      {"extension_file_read", path_args("empty.bin"), "ok: bytes []"},
      {"extension_file_write_text", path_args("empty.bin", {{"text", ""}}), "ok: null"},
      {"extension_file_write", path_args("bom.txt", {{"data", {239, 187, 191, 65, 13, 10}}}),
       "ok: null"},
      {"extension_file_read_text", path_args("bom.txt"),
       "ok: \"\xEF\xBB\xBF"
       "A\\r\\n\""},
      {"extension_file_write", path_args("bad.bin", {{"data", {255}}}), "ok: null"},
      {"extension_file_read_text", path_args("bad.bin"),
       "error: Failed to read: stream did not contain valid UTF-8"},
      {"extension_file_read", path_args("bad.bin"), "ok: bytes [255]"},
      {"extension_file_read", path_args("missing.txt"),
       "error: Failed to read: No such file or directory (os error 2)"},
      {"extension_file_read_text", path_args(""),
       "error: Failed to read: Is a directory (os error 21)"},
      {"extension_file_write_text", path_args("", {{"text", "x"}}),
       "error: Failed to write: Is a directory (os error 21)"},
      {"extension_file_read_text", path_args("../x"), "error: Path traversal denied: ../x"},
      {"extension_file_write_text", path_args("C:\\x", {{"text", "x"}}),
       "error: Path traversal denied: C:\\x"},
  });
  EXPECT_EQ(extension_test::read_bytes(data() / "sub" / "dir" / "file.txt"), "hi");
  EXPECT_EQ(fs::file_size(data() / "empty.bin"), 0u);
}

// A NUL in a data path is refused, never taken as the name before it.
TEST_F(ExtensionFilesTest, APathWithANulIsRefusedNotCut) {
  const std::string nul_path = std::string("inside.txt") + '\0' + ".png";
  write_bytes(data() / "inside.txt", "kept");
  run_steps({
      {"extension_file_write_text", path_args(nul_path, {{"text", "x"}}),
       "error: Path traversal denied: " + nul_path},
      {"extension_file_read_text", path_args(nul_path),
       "error: Path traversal denied: " + nul_path},
      {"extension_file_delete", path_args(nul_path), "error: Path traversal denied: " + nul_path},
  });
  EXPECT_EQ(extension_test::read_bytes(data() / "inside.txt"), "kept");
}

TEST_F(ExtensionFilesTest, ArgumentErrorsComeBeforeAnythingIsResolvedOrCreated) {
  run_steps({
      {"extension_file_write", path_args("never/a.bin", {{"data", {1, 256}}}),
       "error: invalid args `data` for command `extension_file_write`: invalid value: integer "
       "`256`, expected u8"},
      {"extension_file_write", path_args("never/a.bin", {{"data", {-1}}}),
       "error: invalid args `data` for command `extension_file_write`: invalid value: integer "
       "`-1`, expected u8"},
      {"extension_file_write", path_args("never/a.bin", {{"data", "AQI="}}),
       "error: invalid args `data` for command `extension_file_write`: invalid type: string "
       "\"AQI=\", expected a "
       "sequence"},
      {"extension_file_write_text", path_args("never/a.txt"),
       "error: invalid args `text` for command `extension_file_write_text`: command "
       "extension_file_write_text "
       "missing required key text"},
      {"extension_file_read_text", args({{"path", 5}}),
       "error: invalid args `path` for command `extension_file_read_text`: invalid type: integer "
       "`5`, expected a "
       "string"},
      {"extension_file_read", Json{{"localId", "my-ext"}, {"suffix", "a1"}, {"path", "x"}},
       "error: invalid args `origin` for command `extension_file_read`: command "
       "extension_file_read missing "
       "required key origin"},
      {"extension_file_delete", path_args("never", {{"recursive", "yes"}}),
       "error: invalid args `recursive` for command `extension_file_delete`: invalid type: string "
       "\"yes\", "
       "expected a boolean"},
  });
  EXPECT_FALSE(fs::exists(folder_.plugins()));
}

TEST_F(ExtensionFilesTest, InstanceIdentityIsCheckedBeforeThePath) {
  struct Case {
    Json identity;
    std::string expected;
  } cases[] = {
      {{{"origin", "Official"}, {"localId", "my-ext"}, {"suffix", "a1"}},
       "error: invalid extension origin: Official"},
      {{{"origin", "official"}, {"localId", "a..b"}, {"suffix", "a1"}},
       "error: invalid extension local_id: a..b"},
      {{{"origin", "community"}, {"localId", "my-ext"}, {"suffix", "a-b"}},
       "error: invalid extension instance suffix: a-b"},
  };
  for (Case& c : cases) {
    c.identity["path"] = "../x";
    EXPECT_EQ(call("extension_file_read_text", c.identity), c.expected);
  }
}

TEST_F(ExtensionFilesTest, CreatesListsAndDeletesDirectories) {
  write_bytes(data() / "list" / "b.txt", "b");
  write_bytes(data() / "list" / "A.txt", "A");
  fs::create_directories(data() / "list" / "a");
  fs::create_directory_symlink(folder_.root() / "nowhere", data() / "list" / "link");
  fs::create_directories(data() / "empty");
  write_bytes(data() / "full" / "x" / "y.txt", "y");
  write_bytes(data() / "target.txt", "t");
  fs::create_symlink(data() / "target.txt", data() / "inlink");
  write_bytes(folder_.outside() / "secret.txt", "secret");
  fs::create_directory_symlink(folder_.outside(), data() / "out");

  run_steps({
      {"extension_file_create_directory", path_args("x/y/z"), "ok: null"},
      {"extension_file_create_directory", path_args("x/y/z"), "ok: null"},
      {"extension_file_create_directory", path_args(""), "ok: null"},
      {"extension_file_create_directory", path_args("target.txt"),
       "error: Failed to create directory: File exists (os error 17)"},
      {"extension_file_read_directory", path_args("list"),
       R"(ok: [["A.txt",1],["a",2],["b.txt",1],["link",64]])"},
      {"extension_file_read_directory", path_args("empty"), "ok: []"},
      {"extension_file_read_directory", path_args("target.txt"),
       "error: Failed to read directory: Not a directory (os error 20)"},
      {"extension_file_read_directory", path_args("absent"),
       "error: Failed to read directory: No such file or directory (os error 2)"},
      {"extension_file_delete", path_args("full"),
       "error: Failed to remove directory: Directory not empty (os error 39)"},
      {"extension_file_delete", path_args("full", {{"recursive", true}}), "ok: null"},
      {"extension_file_delete", path_args("empty", {{"recursive", nullptr}}), "ok: null"},
      {"extension_file_delete", path_args("nothing", {{"useTrash", true}}),
       "error: useTrash is not supported for extension files"},
      {"extension_file_delete", path_args("missing.txt"), "error: Path not found"},
      {"extension_file_delete", path_args("missing.txt", {{"missingOk", true}}), "ok: null"},
      {"extension_file_delete", path_args("m/n/o.txt", {{"missingOk", true}}), "ok: null"},
      {"extension_file_delete", path_args("out/secret.txt"),
       "error: Path traversal denied: out/secret.txt"},
      {"extension_file_delete", path_args("out", {{"recursive", true}}),
       "error: Path traversal denied: out"},
      // The data directory itself is not empty here.
      {"extension_file_delete", path_args(""),
       "error: Failed to remove directory: Directory not empty (os error 39)"},
      {"extension_file_delete", path_args("a/.."),
       "error: Failed to remove directory: Directory not empty (os error 39)"},
      // A link inside resolves to what it leads to.
      {"extension_file_delete", path_args("inlink"), "ok: null"},
  });
  EXPECT_TRUE(fs::is_directory(data() / "x" / "y" / "z"));
  EXPECT_FALSE(fs::exists(data() / "full"));
  EXPECT_FALSE(fs::exists(data() / "empty"));
  EXPECT_TRUE(fs::is_directory(data() / "m" / "n"));
  EXPECT_FALSE(fs::exists(data() / "target.txt"));
  EXPECT_TRUE(fs::is_symlink(data() / "inlink"));
  EXPECT_EQ(extension_test::read_bytes(folder_.outside() / "secret.txt"), "secret");
  EXPECT_TRUE(fs::is_directory(data()));
}

// The data directory as a whole: everything in it goes, links as links, and
// the folder itself stays for the next command.
TEST_F(ExtensionFilesTest, DeletingTheDataDirectoryEmptiesItAndKeepsTheFolder) {
  write_bytes(data() / "notes.txt", "n");
  write_bytes(data() / "deep" / "er" / "x.txt", "x");
  write_bytes(folder_.outside() / "secret.txt", "secret");
  fs::create_directory_symlink(folder_.outside(), data() / "out");
  fs::create_symlink(folder_.root() / "gone", data() / "dangling");

  run_steps({
      {"extension_file_delete", path_args("", {{"recursive", true}}), "ok: null"},
      {"extension_file_read_directory", path_args(""), "ok: []"},
      {"extension_file_delete", path_args("."), "ok: null"},
      {"extension_file_delete", path_args("a/..", {{"recursive", true}}), "ok: null"},
      {"extension_file_write_text", path_args("again.txt", {{"text", "a"}}), "ok: null"},
  });
  EXPECT_TRUE(fs::is_directory(data()));
  EXPECT_EQ(extension_test::read_bytes(folder_.outside() / "secret.txt"), "secret");
  EXPECT_EQ(extension_test::names_in(data()), std::vector<std::string>{"again.txt"});
}

// A link whose target is missing reads as absent; writing through it is
// refused, since its target could lie anywhere.
TEST_F(ExtensionFilesTest, ADanglingLinkIsAbsentToReadersAndRefusedToWriters) {
  fs::create_directories(folder_.outside());
  fs::create_directories(data() / "dir");
  fs::create_symlink(folder_.outside() / "planted.txt", data() / "dangling");
  fs::create_symlink(data() / "dir" / "later.txt", data() / "dir" / "dangling-in");

  run_steps({
      {"extension_file_read_text", path_args("dangling"),
       "error: Failed to read: No such file or directory (os error 2)"},
      {"extension_file_read_directory", path_args("dangling"),
       "error: Failed to read directory: No such file or directory (os error 2)"},
      {"extension_data_path_size", path_args("dangling"), "ok: 0"},
      {"extension_stat_data_path", path_args("dir/dangling-in"),
       R"(ok: {"ctime":null,"exists":false,"modifiedMs":null,"mtime":null,"size":null,"type":null})"},
      {"extension_file_delete", path_args("dangling"), "error: Path not found"},
      {"extension_file_delete", path_args("dangling", {{"missingOk", true}}), "ok: null"},
      {"extension_file_write_text", path_args("dangling", {{"text", "x"}}),
       "error: Path traversal denied: dangling"},
      {"extension_file_create_directory", path_args("dangling"),
       "error: Path traversal denied: dangling"},
      {"extension_file_write_text", path_args("dangling/x.txt", {{"text", "x"}}),
       "error: Path traversal denied: dangling/x.txt"},
      {"extension_file_read_text", path_args("dangling/x.txt"),
       "error: Path traversal denied: dangling/x.txt"},
  });
  EXPECT_TRUE(fs::is_symlink(data() / "dangling"));
  EXPECT_EQ(extension_test::names_in(folder_.outside()), std::vector<std::string>{});
}

}  // namespace
