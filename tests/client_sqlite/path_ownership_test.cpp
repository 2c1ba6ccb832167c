#include "src/client_sqlite/path_ownership.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "src/client_sqlite/path_text.h"
#include "tests/client_sqlite/sqlite_test_support.h"

namespace {

using namespace velquist_lib::client_sqlite;
namespace fs = std::filesystem;
using Kind = ClientSqliteDatabaseKind;

TEST(PathText, WindowsRulesWorkOnAnyHost) {
  struct Case {
    std::string_view path;
    bool absolute;
    bool parent;
  };
  const Case cases[] = {
      {"C:\\x.db", true, false},
      {"c:/data/x.db", true, false},
      {"\\\\server\\share\\x.db", true, false},
      {"//server/share/x.db", true, false},
      {"\\x.db", false, false},
      {"C:x.db", false, false},
      {"x.db", false, false},
      {"\\\\server", false, false},
      {"C:\\p\\..\\p\\x.db", true, true},
      {"C:\\p\\.\\x.db", true, false},
      {"C:\\p\\..", true, true},
      {"C:\\p\\...\\x.db", true, false},
  };
  for (const auto& c : cases) {
    const auto parts = split_path(c.path, PathStyle::windows);
    EXPECT_EQ(is_absolute_path(parts, PathStyle::windows), c.absolute) << c.path;
    EXPECT_EQ(has_parent_segment(parts), c.parent) << c.path;
  }
}

TEST(PathText, DevicesAndStreamsAreRecognisedOnWindows) {
  struct Case {
    std::string_view path;
    bool refused;
  };
  const Case cases[] = {
      {"C:\\R\\plugins\\a.db", false},       {"C:\\R\\plugins\\a.db:stream", true},
      {"C:\\R\\plugins\\a.db::$DATA", true}, {"C:\\R\\plugins\\NUL", true},
      {"C:\\R\\plugins\\con.db", true},      {"C:\\R\\plugins\\Com1 .db", true},
      {"C:\\R\\plugins\\lpt9", true},        {"C:\\R\\plugins\\console.db", false},
      {"C:\\R\\plugins\\com10.db", false},   {"C:\\R\\aux\\x.db", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        has_device_or_stream_component(split_path(c.path, PathStyle::windows), PathStyle::windows),
        c.refused)
        << c.path;
  }
  EXPECT_FALSE(
      has_device_or_stream_component(split_path("/r/a:b.db", PathStyle::posix), PathStyle::posix));
}

TEST(PathText, ComparesComponentsNotText) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  const Case same_cases[] = {
      {"C:\\Root\\data\\velquist.db", "c:/Root//data/./velquist.db", true},
      {"C:\\Root\\data\\velquist.db", "C:\\root\\data\\velquist.db", false},
      {"\\\\srv\\share\\a.db", "//srv/share/a.db", true},
      {"\\\\srv\\share\\a.db", "\\\\SRV\\share\\a.db", false},
      {"C:\\a.db", "D:\\a.db", false},
  };
  for (const auto& c : same_cases) {
    EXPECT_EQ(same_path(split_path(c.a, PathStyle::windows), split_path(c.b, PathStyle::windows)),
              c.same)
        << c.a << " vs " << c.b;
  }
  const auto plugins = split_path("C:\\R\\plugins", PathStyle::windows);
  EXPECT_TRUE(path_in_or_below(split_path("c:/R/plugins/ext/a.db", PathStyle::windows), plugins));
  EXPECT_FALSE(path_in_or_below(split_path("C:\\R\\pluginsX\\a.db", PathStyle::windows), plugins));
  EXPECT_FALSE(path_in_or_below(split_path("C:\\R\\a.db", PathStyle::windows), plugins));
  // On a POSIX host only a leading "/" makes a path absolute.
  EXPECT_TRUE(is_absolute_path(split_path("/r/x.db", PathStyle::posix), PathStyle::posix));
  EXPECT_FALSE(is_absolute_path(split_path("C:\\x.db", PathStyle::posix), PathStyle::posix));
  EXPECT_FALSE(is_absolute_path(split_path("\\x.db", PathStyle::posix), PathStyle::posix));
}

// The ownership rules against a real layout on disk, with links.
class PathOwnership : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(layout.data_dir());
    fs::create_directories(layout.cache_dir());
    outside = layout.root() / "outside";
    fs::create_directories(outside);
  }

  std::string text(const fs::path& path) const { return path.string(); }

  sqlite_test::TempLayout layout;
  fs::path outside;
};

TEST_F(PathOwnership, RefusesEveryUrlNotWhereItsKindLives) {
  // A plugins directory that is a link elsewhere, and links inside plugins.
  fs::create_directories(layout.plugins_dir());
  fs::create_directory_symlink(outside, layout.plugins_dir() / "escape");
  fs::create_symlink(outside / "target.db", layout.plugins_dir() / "file-link.db");
  fs::create_directories(layout.plugins_dir() / "inner");
  fs::create_directory_symlink(layout.plugins_dir() / "inner", layout.plugins_dir() / "inner-link");
  fs::create_symlink(outside / "client.db", layout.client_db());

  const std::string plugins = text(layout.plugins_dir());
  const std::string memory =
      "SQLite memory databases are not allowed through client path owner IPC";
  struct Case {
    std::string url;
    Kind kind;
    std::string expected;  // empty: admitted
  };
  const std::string client_refusal = "client SQLite database must be owned by client_paths: ";
  const std::string cache_refusal = "cache SQLite database must be owned by client_paths: ";
  const std::string plugin_refusal = "extension SQLite database must be under plugins dir: ";
  const Case cases[] = {
      // In-memory URLs, before anything else.
      {"sqlite::memory:", Kind::extension, memory},
      {"sqlite:" + plugins + "/m.db?mode=memory", Kind::extension, memory},
      {"sqlite::memory:", Kind::client, memory},
      // Relative paths.
      {"sqlite:x.db", Kind::extension,
       "SQLite path must be absolute for client path owner IPC: x.db"},
      {"sqlite:data/velquist.db", Kind::client,
       "SQLite path must be absolute for client path owner IPC: data/velquist.db"},
      // Parent segments, even ones that stay inside.
      {"sqlite:" + plugins + "/a/../b.db", Kind::extension,
       "SQLite path must not contain parent directory segments: " + plugins + "/a/../b.db"},
      {"sqlite:" + plugins + "/../durable/plugins/b.db", Kind::extension,
       "SQLite path must not contain parent directory segments: " + plugins +
           "/../durable/plugins/b.db"},
      // Extensions: in and below plugins, nowhere else.
      {"sqlite:" + plugins + "/ext/a.db", Kind::extension, ""},
      {"sqlite:" + plugins + "//ext/./b.db?mode=rwc", Kind::extension, ""},
      {"sqlite:" + plugins + "/inner-link/c.db", Kind::extension, ""},
      {"sqlite:" + plugins + "X/a.db", Kind::extension, plugin_refusal + plugins + "X/a.db"},
      {"sqlite:" + plugins, Kind::extension, plugin_refusal + plugins},
      {layout.client_url(), Kind::extension, plugin_refusal + text(layout.client_db())},
      {layout.cache_url(), Kind::extension, plugin_refusal + text(layout.cache_db())},
      {"sqlite:" + plugins + "/escape/a.db", Kind::extension,
       plugin_refusal + plugins + "/escape/a.db"},
      {"sqlite:" + plugins + "/file-link.db", Kind::extension,
       plugin_refusal + plugins + "/file-link.db"},
      // Client: exactly data/velquist.db, and not a link elsewhere.
      {"sqlite:" + text(layout.data_dir() / "other.db"), Kind::client,
       client_refusal + text(layout.data_dir() / "other.db")},
      {"sqlite:" + plugins + "/velquist.db", Kind::client,
       client_refusal + plugins + "/velquist.db"},
      {layout.client_url(), Kind::client, client_refusal + text(layout.client_db())},
      // Cache: exactly cache/cache.db under the local data root.
      {layout.cache_url(), Kind::cache, ""},
      {"sqlite:" + text(layout.cache_dir()) + "//./cache.db", Kind::cache, ""},
      {"sqlite:" + text(layout.data_dir() / "cache.db"), Kind::cache,
       cache_refusal + text(layout.data_dir() / "cache.db")},
  };
  for (const auto& c : cases) {
    const auto checked = check_client_sqlite_path(c.url, c.kind, layout.paths());
    if (c.expected.empty()) {
      EXPECT_TRUE(checked) << c.url << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.url;
      EXPECT_EQ(checked.error(), c.expected) << c.url;
    }
  }
  // Nothing was created by a refusal or an admission.
  EXPECT_FALSE(fs::exists(layout.plugins_dir() / "ext"));
  EXPECT_FALSE(fs::exists(outside / "target.db"));
}

TEST_F(PathOwnership, ClientFileInItsPlaceIsAdmitted) {
  EXPECT_TRUE(check_client_sqlite_path(layout.client_url(), ClientSqliteDatabaseKind::client,
                                       layout.paths()));
  EXPECT_TRUE(check_client_sqlite_path("sqlite:" + text(layout.client_db()),
                                       ClientSqliteDatabaseKind::client, layout.paths()));
}

TEST_F(PathOwnership, ExtensionKindCreatesThePluginsDirectoryOnly) {
  ASSERT_FALSE(fs::exists(layout.plugins_dir()));
  EXPECT_TRUE(check_client_sqlite_path(layout.plugin_url("a/b.db"),
                                       ClientSqliteDatabaseKind::extension, layout.paths()));
  EXPECT_TRUE(fs::is_directory(layout.plugins_dir()));
  EXPECT_FALSE(fs::exists(layout.plugins_dir() / "a"));
}

TEST_F(PathOwnership, ResolverFailuresPassThrough) {
  ClientSqlitePaths unset;
  unset.data_dir = []() -> core::Result<fs::path> {
    return core::fail("active durable root is not initialized");
  };
  unset.cache_dir = unset.data_dir;
  unset.plugins_dir = unset.data_dir;
  for (const auto kind : {ClientSqliteDatabaseKind::client, ClientSqliteDatabaseKind::cache,
                          ClientSqliteDatabaseKind::extension}) {
    EXPECT_EQ(check_client_sqlite_path("sqlite:/x/velquist.db", kind, unset).error(),
              "active durable root is not initialized");
  }
}

TEST_F(PathOwnership, UncreatablePluginsDirectoryIsReported) {
  // A file where the durable root's plugins directory should go.
  fs::create_directories(layout.plugins_dir().parent_path());
  { std::ofstream(layout.plugins_dir()) << "x"; }
  const auto checked = check_client_sqlite_path(
      layout.plugin_url("a.db"), ClientSqliteDatabaseKind::extension, layout.paths());
  ASSERT_FALSE(checked);
  EXPECT_TRUE(
      checked.error().starts_with("create plugins dir " + text(layout.plugins_dir()) + ": "))
      << checked.error();
  EXPECT_NE(checked.error().find("(os error "), std::string::npos);
}

}  // namespace
