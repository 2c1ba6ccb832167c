// Two real processes open one fresh client database at the same moment; the
// ledger is read inside the transaction that applies each migration, so only
// one of them applies migration 1 and both end up with the same schema.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "src/client_sqlite/open_database.h"
#include "tests/client_sqlite/sqlite_test_support.h"

namespace {

using namespace velquist_lib::client_sqlite;

// Runs in a child: waits for the start byte, opens the client database.
[[noreturn]] void open_after_start(const sqlite_test::TempLayout& layout, int start) {
  char byte = 0;
  if (::read(start, &byte, 1) != 1) std::_Exit(2);
  ClientSqliteState state(layout.paths());
  const auto opened =
      open_client_sqlite_database(state, layout.client_url(), ClientSqliteDatabaseKind::client);
  if (!opened) std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
  std::_Exit(opened ? 0 : 1);
}

TEST(MigrationRace, TwoProcessesOpeningOneFreshFileApplyEachMigrationOnce) {
  constexpr int rounds = 12;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    sqlite_test::TempLayout layout;
    std::filesystem::create_directories(layout.data_dir());
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[2];
    for (auto& child : children) {
      child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(start[1]);
        open_after_start(layout, start[0]);
      }
    }
    ::close(start[0]);
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    ::close(start[1]);
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "both openings succeed";
    }
    ClientSqliteState state(layout.paths());
    ASSERT_TRUE(
        open_client_sqlite_database(state, layout.client_url(), ClientSqliteDatabaseKind::client));
    EXPECT_EQ(sqlite_test::trusted_select(
                  state, layout.client_url(),
                  "SELECT COUNT(*) AS n, COUNT(DISTINCT version) AS d FROM _sqlx_migrations"),
              R"([{"d":7,"n":7}])");
  }
}

}  // namespace
