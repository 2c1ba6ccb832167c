#include "src/extension_files/data_path_resolution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/extension_files/data_files_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ext = velquist_lib::commands::extension;
using extension_test::DataFolder;
using extension_test::instance;

TEST(DataPathResolutionTest, NormalizesRelativePathsAndRefusesEverythingElse) {
  using Components = std::vector<std::string>;
  struct Case {
    std::string_view path;
    std::optional<Components> expected;  // nothing: refused
  } cases[] = {
      {"", Components{}},
      {".", Components{}},
      {"./.", Components{}},
      {"a/..", Components{}},
      {"a/../b", Components{"b"}},
      {"a\\b", Components{"a", "b"}},
      {"a//b/", Components{"a", "b"}},
      {"a/./b/../c", Components{"a", "c"}},
      {".hidden/x.txt", Components{".hidden", "x.txt"}},
      {"com10/console/nul_file", Components{"com10", "console", "nul_file"}},
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"/x", std::nullopt},
      {"\\x", std::nullopt},
      {"C:\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"c:/x", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"//server/share/x", std::nullopt},
      {"\\\\?\\C:\\x", std::nullopt},
      {"\\\\.\\pipe\\x", std::nullopt},
      // Names Windows would read as something else.
      {"a/b:stream", std::nullopt},
      {"a/b::$DATA", std::nullopt},
      {"NUL", std::nullopt},
      {"a/con.txt", std::nullopt},
      {"Com1", std::nullopt},
      {"lpt9.log", std::nullopt},
      {"aux .txt", std::nullopt},
      {"COM\xC2\xB9", std::nullopt},
      {"CONOUT$", std::nullopt},
      {"file.", std::nullopt},
      {"dir /x", std::nullopt},
      {"a/...", std::nullopt},
      // The system would end the name at the NUL.
      {std::string_view("inside.txt\0.png", 15), std::nullopt},
      {std::string_view("a\0/b", 4), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ext::normalize_relative_data_path(c.path), c.expected) << c.path;
  }
}

TEST(DataPathResolutionTest, ComparesPathsByWholeComponents) {
  EXPECT_TRUE(ext::path_is_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(ext::path_is_within("/a/b", "/a/b"));
  EXPECT_FALSE(ext::path_is_within("/a/bc", "/a/b"));
  EXPECT_FALSE(ext::path_is_within("/a/data2/x", "/a/data"));
  EXPECT_FALSE(ext::path_is_within("/a", "/a/b"));
  EXPECT_FALSE(ext::path_is_within("/a/B", "/a/b"));
  EXPECT_TRUE(ext::same_path("/a/b", "/a/b"));
  EXPECT_FALSE(ext::same_path("/a/b/c", "/a/b"));
}

// A data directory with links that stay inside and links that lead out.
class ResolutionOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = folder_.data_dir(instance);
    fs::create_directories(data_ / "dir");
    extension_test::write_bytes(data_ / "b", "bee");
    extension_test::write_bytes(folder_.outside() / "secret.txt", "secret");
    // A sibling of the data directory whose name begins with "data".
    fs::create_directories(data_.parent_path() / "data2");
    fs::create_directory_symlink(folder_.outside(), data_ / "out");
    fs::create_symlink(folder_.outside() / "secret.txt", data_ / "outfile");
    fs::create_directory_symlink(data_.parent_path() / "data2", data_ / "sibling");
    fs::create_directory_symlink(data_ / "dir", data_ / "in");
    fs::create_symlink(folder_.outside() / "missing.txt", data_ / "dangling");
    fs::create_symlink(data_ / "missing.txt", data_ / "dangling-in");
  }

  DataFolder folder_;
  fs::path data_;
};

TEST_F(ResolutionOnDiskTest, ResolvesInsideAndRefusesWhatLeadsOut) {
  enum class Expect { final_path, built_path, denied };
  struct Case {
    std::string_view path;
    Expect expect;
    std::string_view relative;  // under the data directory: the final or built path
  } cases[] = {
      {"", Expect::final_path, ""},
      {".", Expect::final_path, ""},
      {"a/..", Expect::final_path, ""},
      {"a/../b", Expect::final_path, "b"},
      {"dir\\x.txt", Expect::built_path, "dir/x.txt"},
      {"new/deeper/file.txt", Expect::built_path, "new/deeper/file.txt"},
      {"in", Expect::final_path, "dir"},
      {"in/x.txt", Expect::built_path, "in/x.txt"},
      {"../x", Expect::denied, ""},
      {"a/../../x", Expect::denied, ""},
      {"..", Expect::denied, ""},
      {"/x", Expect::denied, ""},
      {"C:\\x", Expect::denied, ""},
      {"\\\\server\\share\\x", Expect::denied, ""},
      {"out", Expect::denied, ""},
      {"out/secret.txt", Expect::denied, ""},
      {"out/missing.txt", Expect::denied, ""},
      {"out/sub/new.txt", Expect::denied, ""},
      {"outfile", Expect::denied, ""},
      {"sibling/x", Expect::denied, ""},
      {"dangling", Expect::denied, ""},
      {"dangling/x", Expect::denied, ""},
      {"dangling-in", Expect::denied, ""},
  };
  const auto context = folder_.context();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto resolved = ext::resolve_data_path(context, instance, c.path);
    switch (c.expect) {
      case Expect::final_path:
        ASSERT_TRUE(resolved) << resolved.error();
        EXPECT_EQ(resolved->path, fs::canonical(data_ / c.relative));
        EXPECT_TRUE(resolved->exists);
        EXPECT_EQ(resolved->is_data_dir, c.relative.empty());
        break;
      case Expect::built_path:
        ASSERT_TRUE(resolved) << resolved.error();
        EXPECT_EQ(resolved->path, data_ / fs::path(c.relative).make_preferred());
        EXPECT_FALSE(resolved->exists);
        EXPECT_TRUE(fs::is_directory(resolved->path.parent_path()));
        break;
      case Expect::denied:
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error(), "Path traversal denied: " + std::string(c.path));
        break;
    }
  }
  // Nothing was made outside the data directory.
  EXPECT_EQ(extension_test::names_in(folder_.outside()), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(extension_test::names_in(data_.parent_path() / "data2"), std::vector<std::string>{});
}

// A link to nowhere named as the target is absent to a reader, at its own
// built path; on the way to a target it is refused to everyone, since the
// folders made below it would be made wherever it points.
TEST_F(ResolutionOnDiskTest, ADanglingLinkIsAbsentOnlyAsTheTargetOfAReader) {
  struct Case {
    std::string_view path;
    ext::DanglingLink dangling;
    bool absent;  // else refused
  } cases[] = {
      {"dangling", ext::DanglingLink::absent, true},
      {"dangling-in", ext::DanglingLink::absent, true},
      {"dangling", ext::DanglingLink::refused, false},
      {"dangling/x", ext::DanglingLink::absent, false},
      {"dangling-in/x", ext::DanglingLink::absent, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto resolved = ext::resolve_data_path(folder_.context(), instance, c.path, c.dangling);
    if (c.absent) {
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(resolved->path, data_ / c.path);
      EXPECT_FALSE(resolved->exists);
    } else {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error(), "Path traversal denied: " + std::string(c.path));
    }
  }
  EXPECT_EQ(extension_test::names_in(folder_.outside()), std::vector<std::string>{"secret.txt"});
  EXPECT_FALSE(fs::exists(data_ / "missing.txt"));
}

TEST_F(ResolutionOnDiskTest, AbsolutePathInsideTheDataDirectoryIsStillRefused) {
  const std::string absolute = (data_ / "b").string();
  auto resolved = ext::resolve_data_path(folder_.context(), instance, absolute);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), "Path traversal denied: " + absolute);
}

TEST(DataPathResolutionTest, RefusedPathsStillCreateTheDataDirectoryAndIdentityComesFirst) {
  DataFolder folder;
  const auto context = folder.context();
  auto refused = ext::resolve_data_path(context, instance, "../x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(fs::is_directory(folder.data_dir(instance)));

  struct Case {
    ext::ExtensionInstance instance;
    std::string expected;
  } cases[] = {
      {{"Official", "my-ext", "a1"}, "invalid extension origin: Official"},
      {{"official", "-ext", "a1"}, "invalid extension local_id: -ext"},
      {{"official", "my-ext", ""}, "invalid extension instance suffix: "},
  };
  for (const Case& c : cases) {
    auto resolved = ext::resolve_data_path(context, c.instance, "../x");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), c.expected);
  }
}

TEST(DataPathResolutionTest, ComparablePathJoinsMissingPartsToTheFinalAncestor) {
  DataFolder folder;
  fs::create_directories(folder.root() / "real" / "sub");
  fs::create_directory_symlink(folder.root() / "real", folder.root() / "link");
  EXPECT_EQ(ext::comparable_path(folder.root() / "link" / "sub"), folder.root() / "real" / "sub");
  EXPECT_EQ(ext::comparable_path(folder.root() / "link" / "new" / "x"),
            folder.root() / "real" / "new" / "x");
}

}  // namespace
