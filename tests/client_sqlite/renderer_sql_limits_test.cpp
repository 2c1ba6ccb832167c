#include <gtest/gtest.h>

#include "src/client_sqlite/open_database.h"
#include "src/client_sqlite/statements.h"
#include "tests/client_sqlite/sqlite_test_support.h"

namespace {

using namespace velquist_lib::client_sqlite;
namespace fs = std::filesystem;

// Renderer SQL may not reach any file but its own database.
TEST(RendererSqlLimits, AttachVacuumIntoAndExtensionsAreRefusedAndCreateNothing) {
  sqlite_test::Fixture fixture;
  const auto& layout = fixture.layout;
  const std::string client = layout.client_url();
  const std::string extension = layout.plugin_url("ext/data.db");
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, client, ClientSqliteDatabaseKind::client));
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, extension, ClientSqliteDatabaseKind::extension));
  const fs::path elsewhere = layout.root() / "elsewhere";
  fs::create_directories(elsewhere);

  struct Case {
    std::string sql;
    std::string error;
  };
  const Case cases[] = {
      {"ATTACH DATABASE '" + (elsewhere / "attached.db").string() + "' AS other",
       "error returned from database: (code: 23) not authorized"},
      {"ATTACH '" + (layout.plugins_dir() / "ext" / "sibling.db").string() + "' AS other",
       "error returned from database: (code: 23) not authorized"},
      {"SELECT 1; ATTACH ':memory:' AS m", "error returned from database: (code: 23) not authorized"},
      {"DETACH DATABASE main", "error returned from database: (code: 23) not authorized"},
      {"VACUUM INTO '" + (elsewhere / "copy.db").string() + "'",
       "error returned from database: (code: 23) authorization denied"},
      {"SELECT load_extension('" + (elsewhere / "lib.so").string() + "')",
       "error returned from database: (code: 1) not authorized"},
  };
  for (const std::string& url : {client, extension}) {
    for (const auto& c : cases) {
      const auto executed = client_sqlite_execute(fixture.state, url, c.sql, core::Json::array(), std::nullopt);
      ASSERT_FALSE(executed) << c.sql;
      EXPECT_EQ(executed.error(), c.error) << c.sql;
      const auto selected = client_sqlite_select(fixture.state, url, c.sql, core::Json::array());
      ASSERT_FALSE(selected) << c.sql;
    }
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(layout.plugins_dir() / "ext" / "sibling.db"));
  // The database itself still works.
  EXPECT_TRUE(client_sqlite_select(fixture.state, client, "SELECT COUNT(*) FROM app_meta", core::Json::array()));
}

}  // namespace
