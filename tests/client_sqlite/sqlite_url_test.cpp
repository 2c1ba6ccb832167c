#include "src/client_sqlite/sqlite_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace velquist_lib::client_sqlite;

TEST(SqliteUrl, ParsesTheFormsTheLayerAccepts) {
  struct Case {
    std::string_view url;
    std::string_view filename;  // empty: refused
    std::optional<SqliteOpenMode> mode;
    bool in_memory;
  };
  const Case cases[] = {
      {"sqlite:C:\\data\\velquist.db", "C:\\data\\velquist.db", std::nullopt, false},
      {"sqlite:///home/u/x.db", "/home/u/x.db", std::nullopt, false},
      {"sqlite:/home/u/x.db?mode=ro", "/home/u/x.db", SqliteOpenMode::read_only, false},
      {"sqlite:/x.db?mode=readonly", "/x.db", SqliteOpenMode::read_only, false},
      {"sqlite:/x.db?mode=rwc", "/x.db", SqliteOpenMode::read_write_create, false},
      {"SQLITE:/x.db?mode=rw&", "/x.db", SqliteOpenMode::read_write, false},
      {"sqlite:/a%20b/%E4%B8%AD.db", "/a b/\xE4\xB8\xAD.db", std::nullopt, false},
      {"sqlite:/100%/x.db", "/100%/x.db", std::nullopt, false},
      {"sqlite::memory:", ":memory:", std::nullopt, true},
      {"sqlite:/x.db?mode=memory", "/x.db", SqliteOpenMode::memory, true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_sqlite_url(c.url);
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error();
    EXPECT_EQ(parsed->filename, c.filename) << c.url;
    EXPECT_EQ(parsed->mode, c.mode) << c.url;
    EXPECT_EQ(parsed->in_memory(), c.in_memory) << c.url;
  }
}

TEST(SqliteUrl, RefusesWhatWebContentMustNotChoose) {
  struct Case {
    std::string_view url;
    std::string_view error;
  };
  const Case cases[] = {
      {"file:/x.db", "unsupported URL scheme, expected `sqlite:`: file:/x.db"},
      {"sqlite:", "missing database file name"},
      {"sqlite:?mode=ro", "missing database file name"},
      {"sqlite:/x.db?vfs=unix-none", "unknown query parameter `vfs`"},
      {"sqlite:/x.db?immutable=1", "unknown query parameter `immutable`"},
      {"sqlite:/x.db?cache=shared", "unknown query parameter `cache`"},
      {"sqlite:/x.db?mode", "unknown query parameter `mode`"},
      {"sqlite:/x.db?mode=wal", "unknown value `wal` for query parameter `mode`"},
      {"sqlite:/x%00.db", "database file name contains a NUL byte"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_sqlite_url(c.url);
    ASSERT_FALSE(parsed) << c.url;
    EXPECT_EQ(parsed.error(), c.error);
  }
  EXPECT_EQ(sqlite_url_database_path("file:/x.db").error(),
            "parse SQLite URL with velquist-sql: unsupported URL scheme, expected `sqlite:`: "
            "file:/x.db");
}

TEST(SqliteUrl, ReadOnlyMeansExactlyModeRoOrReadonly) {
  struct Case {
    std::string_view url;
    bool read_only;
  };
  const Case cases[] = {
      {"sqlite:/x.db?mode=ro", true},         {"sqlite:/x.db?a=1&mode=readonly", true},
      {"sqlite:/x.db?mode=rw", false},        {"sqlite:/x.db", false},
      {"sqlite:/x.db?mode=ro2", false},       {"sqlite:/mode=ro", false},
      {"sqlite:/x.db?mode=rw&mode=ro", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_read_only_sqlite_url(c.url), c.read_only) << c.url;
}

TEST(SqliteUrl, NativeUrlsReadBackAsTheirFile) {
  EXPECT_EQ(sqlite_url_for_path("/Users/A B/data/velquist.db"),
            "sqlite:/Users/A%20B/data/velquist.db");
  // What the builder writes, the parser reads back as the same file.
  const std::string path = "/tmp/we ird?#%/\xE4\xB8\xAD/velquist.db";
  auto parsed = parse_sqlite_url(sqlite_url_for_path(path_from_utf8(path)));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->filename, path);
  EXPECT_FALSE(parsed->mode);
}

// A file's key names its path in the system's own separators.
std::string file_key(const std::string& path) {
  return "file:" + std::filesystem::path(path).make_preferred().string();
}

// The texts of one file key alike, and keep keying as the first time after
// the program has named many other databases.
TEST(SqliteUrl, TheTextsOfOneFileShareOneKeyHoweverManyAreNamed) {
  struct Case {
    std::vector<std::string> texts;  // one file
    std::string key;
  };
  const std::vector<Case> cases = {
      {{"sqlite:/a/x.db", "sqlite:///a/x.db", "sqlite:/a/b/../x.db", "sqlite:/a/x.db?mode=rwc",
        "sqlite:/a/./x.db?mode=ro"},
       file_key("/a/x.db")},
      {{"sqlite:/a%20b/y.db", "sqlite:/a b/y.db"}, file_key("/a b/y.db")},
      {{"sqlite::memory:"}, "sqlite::memory:"},
      {{"not a url"}, "not a url"},
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (const Case& c : cases) {
      for (const std::string& text : c.texts)
        EXPECT_EQ(sqlite_database_key(text), c.key) << text << " pass " << pass;
    }
    for (int other = 0; other < 200; ++other) {
      const std::string name = "/other/" + std::to_string(pass) + "-" + std::to_string(other);
      ASSERT_EQ(sqlite_database_key("sqlite:" + name + ".db"), file_key(name + ".db"));
    }
  }
}

}  // namespace
