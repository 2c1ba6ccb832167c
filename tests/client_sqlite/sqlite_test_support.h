#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "src/client_sqlite/client_sqlite_state.h"
#include "src/client_sqlite/sql_json.h"
#include "src/client_sqlite/sql_pool.h"
#include "src/client_sqlite/sqlite_url.h"
#include "src/client_sqlite/storage_paths.h"
#include "tests/support/test_files.h"

// Shared by the client database tests: a storage layout in a fresh temporary
// folder (durable root with data and plugins, local data root with cache),
// and a state object over it.
namespace sqlite_test {

namespace fs = std::filesystem;
namespace db = velquist_lib::client_sqlite;

class TempLayout : public test_support::TempFolder {
 public:
  TempLayout() : test_support::TempFolder("velquist-sql-") {}

  fs::path data_dir() const { return root() / "durable" / "data"; }
  fs::path plugins_dir() const { return root() / "durable" / "plugins"; }
  fs::path cache_dir() const { return root() / "local" / "cache"; }
  fs::path client_db() const { return data_dir() / "velquist.db"; }
  fs::path cache_db() const { return cache_dir() / "cache.db"; }

  std::string client_url() const { return db::sqlite_url_for_path(client_db()); }
  std::string cache_url() const { return db::sqlite_url_for_path(cache_db()); }
  std::string plugin_url(std::string_view relative) const {
    return "sqlite:" + (plugins_dir() / relative).string();
  }

  db::ClientSqlitePaths paths() const {
    return db::fixed_client_sqlite_paths(data_dir(), cache_dir(), plugins_dir());
  }
};

// A layout with its state object.
struct Fixture {
  TempLayout layout;
  db::ClientSqliteState state{layout.paths()};
};

// A pool over a plain file (no ownership rules), as the access layer's own
// tests use it.
inline std::shared_ptr<db::SqlPool> open_file_pool(const fs::path& file, bool foreign_keys = true) {
  db::ConnectionOptions options;
  options.filename = file.string();
  options.create_if_missing = true;
  options.foreign_keys = foreign_keys;
  auto pool = db::SqlPool::open(std::move(options), db::PoolOptions{});
  if (!pool) return nullptr;
  return *pool;
}

// Rows as JSON of SQL run as the program's own on an open database: what the
// renderer may not run (PRAGMAs, ledger writes) a test still can.
inline std::string trusted_select(db::ClientSqliteState& state, std::string_view url,
                                  std::string_view sql) {
  auto pool = db::get_client_sqlite_pool(state, url);
  if (!pool) return "not open: " + pool.error();
  auto connection = (*pool)->acquire_trusted();
  if (!connection) return "no connection: " + connection.error().text();
  db::JsonRowsSink rows;
  auto ran = (*connection)->run(sql, {}, &rows);
  if (!ran) return "failed: " + ran.error().text();
  return core::write_json(rows.take());
}

// Waits, without sleeping, until a condition other threads make true holds.
template <class Predicate>
void spin_until(Predicate predicate) {
  while (!predicate()) std::this_thread::yield();
}

}  // namespace sqlite_test
