// Bringing files and whole data directories in from outside, through the IPC.
#include <gtest/gtest.h>

#include "tests/extension_files/data_files_ipc_fixture.h"

namespace {

namespace fs = std::filesystem;
using extension_test::DataFilesIpcTest;
using extension_test::has_hidden_sibling;
using extension_test::read_bytes;
using extension_test::tree_of;
using extension_test::write_bytes;
using Json = core::Json;

using ExtensionDataReplacementTest = DataFilesIpcTest;

Json replacement(std::string_view source, std::string_view target) {
  return {{"sourcePath", source}, {"targetPath", target}};
}

Json instances(std::string_view from_suffix, std::string_view to_suffix) {
  return {{"fromOrigin", "official"}, {"fromLocalId", "my-ext"}, {"fromSuffix", from_suffix},
          {"toOrigin", "official"},   {"toLocalId", "my-ext"},   {"toSuffix", to_suffix}};
}

TEST_F(ExtensionDataReplacementTest, ReplacesATargetWithACopyOfAnOutsideFile) {
  const fs::path model = folder_.outside() / "model.bin";
  write_bytes(model, "weights-v2");
  fs::create_directories(folder_.outside() / "folder");
  write_bytes(data() / "models" / "old.bin", "weights-v1");
  const std::string source = model.string();
  const std::string folder_source = (folder_.outside() / "folder").string();
  const std::string missing_source = (folder_.outside() / "missing.bin").string();

  run_steps({
      {"extension_replace_data_file_from_path", args(replacement(source, "fresh/deep/model.bin")),
       "ok: null"},
      {"extension_replace_data_file_from_path", args(replacement(source, "models/old.bin")),
       "ok: null"},
      {"extension_replace_data_file_from_path", args(replacement(folder_source, "x.bin")),
       "error: Source file not found: " + folder_source},
      {"extension_replace_data_file_from_path", args(replacement(missing_source, "x.bin")),
       "error: Source file not found: " + missing_source},
      {"extension_replace_data_file_from_path", args(replacement(missing_source, "../x")),
       "error: Path traversal denied: ../x"},
      {"extension_replace_data_file_from_path", args(replacement(source, "")),
       "error: Path traversal denied: "},
  });
  EXPECT_EQ(read_bytes(data() / "fresh" / "deep" / "model.bin"), "weights-v2");
  EXPECT_EQ(read_bytes(data() / "models" / "old.bin"), "weights-v2");
  EXPECT_EQ(read_bytes(model), "weights-v2");
  EXPECT_FALSE(has_hidden_sibling(data() / "fresh" / "deep"));
  EXPECT_FALSE(has_hidden_sibling(data() / "models"));
  EXPECT_FALSE(fs::exists(data() / "x.bin"));
}

// A source in the program's own folders (the credentials file first of
// all), reached directly or through a link, or named with a NUL, is refused
// and nothing is copied.
TEST_F(ExtensionDataReplacementTest, RefusesSourcesInTheProgramsOwnFoldersAndNamesWithANul) {
  const fs::path credentials = folder_.durable() / "config" / "credentials.json";
  write_bytes(credentials, R"({"apiKey":"secret"})");
  write_bytes(folder_.local() / "logs" / "velquist.log", "log");
  write_bytes(folder_.plugins() / "official" / "other" / "a1" / "data" / "k.txt", "other's");
  fs::create_directories(folder_.outside());
  fs::create_symlink(credentials, folder_.outside() / "innocent.json");
  write_bytes(folder_.outside() / "inside.txt", "outside");
  const std::string nul_source =
      (folder_.outside() / "inside.txt").string() + std::string(1, '\0') + ".png";

  struct Case {
    std::string source;
  };
  const Case cases[] = {
      {credentials.string()},
      {(folder_.durable() / "config" / ".." / "config" / "credentials.json").string()},
      {(folder_.outside() / "innocent.json").string()},
      {(folder_.local() / "logs" / "velquist.log").string()},
      {(folder_.plugins() / "official" / "other" / "a1" / "data" / "k.txt").string()},
      {nul_source},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(
        call("extension_replace_data_file_from_path", args(replacement(item.source, "copy.bin"))),
        "error: Source file not allowed: " + item.source)
        << item.source;
  }
  EXPECT_FALSE(fs::exists(data() / "copy.bin"));
  EXPECT_FALSE(has_hidden_sibling(data()));
  // What lies outside is still brought in.
  EXPECT_EQ(call("extension_replace_data_file_from_path",
                 args(replacement((folder_.outside() / "inside.txt").string(), "copy.bin"))),
            "ok: null");
  EXPECT_EQ(read_bytes(data() / "copy.bin"), "outside");
}

// The program's secrets by another name, the process's own environment, the
// person's dot-files and the system's files are refused after every link is
// followed; the credentials by the file itself, so a hard link is no way round.
TEST_F(ExtensionDataReplacementTest, RefusesSecretsProcessFilesDotFilesAndSystemFiles) {
  const fs::path credentials = folder_.durable() / "config" / "credentials.json";
  write_bytes(credentials, R"({"apiKey":"secret"})");
  fs::create_directories(folder_.outside());
  fs::create_hard_link(credentials, folder_.outside() / "notes.txt");
  write_bytes(folder_.home() / ".bashrc", "export TOKEN=1");
  write_bytes(folder_.home() / ".ssh" / "id_ed25519", "key");
  fs::create_symlink(folder_.home() / ".bashrc", folder_.outside() / "shell.txt");
  fs::create_symlink("/proc/self/environ", folder_.outside() / "environ.txt");
  write_bytes(folder_.home() / "Documents" / "model.bin", "mine");

  const std::string refused[] = {
      (folder_.outside() / "notes.txt").string(),
      "/proc/self/environ",
      (folder_.outside() / "environ.txt").string(),
      (folder_.home() / ".bashrc").string(),
      (folder_.outside() / "shell.txt").string(),
      (folder_.home() / ".ssh" / "id_ed25519").string(),
      "/etc/passwd",
  };
  for (const std::string& source : refused) {
    EXPECT_EQ(call("extension_replace_data_file_from_path", args(replacement(source, "copy.bin"))),
              "error: Source file not allowed: " + source)
        << source;
  }
  EXPECT_FALSE(fs::exists(data() / "copy.bin"));
  EXPECT_FALSE(has_hidden_sibling(data()));
  // A file of the person's own below the home folder is brought in.
  EXPECT_EQ(
      call("extension_replace_data_file_from_path",
           args(replacement((folder_.home() / "Documents" / "model.bin").string(), "copy.bin"))),
      "ok: null");
  EXPECT_EQ(read_bytes(data() / "copy.bin"), "mine");
}

TEST_F(ExtensionDataReplacementTest, CopiesOneInstanceDataDirectoryOverAnother) {
  const fs::path package = folder_.plugins() / "official" / "my-ext";
  write_bytes(package / "src1" / "data" / "a.txt", "a");
  write_bytes(package / "src1" / "data" / "sub" / "b.txt", "b");
  fs::create_symlink(package / "src1" / "data" / "a.txt", package / "src1" / "data" / "a-link");
  write_bytes(package / "old" / "data" / "stale.txt", "stale");
  write_bytes(package / "keep" / "data" / "mine.txt", "mine");

  run_steps({
      // A source that never had data leaves the target empty.
      {"extension_copy_instance_data_dir", instances("unused", "old"), "ok: null"},
      {"extension_copy_instance_data_dir", instances("src1", "fresh"), "ok: null"},
      {"extension_copy_instance_data_dir", instances("keep", "keep"), "ok: null"},
      {"extension_copy_instance_data_dir", instances("src1", "bad-suffix"),
       "error: invalid extension instance suffix: bad-suffix"},
      {"extension_copy_instance_data_dir", Json{{"fromOrigin", "official"}},
       "error: invalid args `fromLocalId` for command `extension_copy_instance_data_dir`: command "
       "extension_copy_instance_data_dir missing required key fromLocalId"},
  });
  EXPECT_EQ(tree_of(package / "old" / "data"), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(package / "old" / "data"));
  EXPECT_EQ(tree_of(package / "fresh" / "data"),
            (std::vector<std::string>{"a-link", "a.txt", "sub", "sub/b.txt"}));
  EXPECT_FALSE(fs::is_symlink(package / "fresh" / "data" / "a-link"));
  EXPECT_EQ(read_bytes(package / "fresh" / "data" / "a-link"), "a");
  EXPECT_EQ(read_bytes(package / "keep" / "data" / "mine.txt"), "mine");
  EXPECT_FALSE(fs::exists(package / "unused"));
}

}  // namespace
