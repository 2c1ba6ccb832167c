// The authorizer's decisions on caller SQL: random statements run as the
// page's SQL against a scratch database whose schema is the program's.
// Nothing crashes, nothing outlives its time limit, and whatever is allowed
// leaves the program's schema, the migration ledger and the connection's
// settings as they were.
#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "src/client_sqlite/sql_connection.h"

namespace db = velquist_lib::client_sqlite;

namespace {

constexpr std::string_view program_schema = R"(
CREATE TABLE _sqlx_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, checksum BLOB NOT NULL);
INSERT INTO _sqlx_migrations VALUES (1, 'baseline', x'00');
CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT, owner TEXT REFERENCES app_meta(key));
CREATE INDEX notes_body ON notes (body);
CREATE VIEW note_bodies AS SELECT body FROM notes;
CREATE TRIGGER notes_touch AFTER INSERT ON notes BEGIN UPDATE app_meta SET value = 'touched' WHERE key = 'k'; END;
INSERT INTO app_meta VALUES ('k', 'v');
)";

// What no caller statement may change, read as the program.
constexpr std::string_view guarded_state =
    "SELECT type, name, tbl_name, sql FROM main.sqlite_master ORDER BY name;"
    "SELECT * FROM _sqlx_migrations;"
    "PRAGMA foreign_keys; PRAGMA journal_mode; PRAGMA main.schema_version";

std::string read_guarded_state(db::SqlConnection& connection) {
  connection.set_trusted(true);
  auto rows = connection.fetch_all(guarded_state);
  connection.set_trusted(false);
  FUZZ_CHECK(rows.has_value());
  std::string text;
  for (const auto& row : rows->rows) {
    for (const auto& value : row) {
      text += std::to_string(static_cast<int>(value.type));
      text += ':';
      text += value.type == db::SqlType::integer ? std::to_string(value.integer) : value.bytes;
      text += '\x1f';
    }
    text += '\x1e';
  }
  return text;
}

std::unique_ptr<db::SqlConnection> open_scratch() {
  db::ConnectionOptions options;
  options.filename = ":memory:";
  options.create_if_missing = true;
  options.schema_owner = db::SchemaOwner::program;
  options.statement_time_limit = std::chrono::milliseconds(20);
  auto opened = db::SqlConnection::open(options);
  FUZZ_CHECK(opened.has_value());
  std::unique_ptr<db::SqlConnection> connection = std::move(*opened);
  connection->set_trusted(true);
  FUZZ_CHECK(connection->execute(program_schema).has_value());
  connection->set_trusted(false);
  return connection;
}

class DiscardingSink final : public db::SqlRowSink {
 public:
  void row(const db::SqlRowView& row) override {
    for (int column = 0; column < row.column_count(); ++column) (void)row.value(column);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A statement asking for a huge value fails instead of exhausting memory.
  sqlite3_hard_heap_limit64(std::int64_t{256} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  // A fresh scratch file for each input, so each runs alone.
  const auto connection = open_scratch();
  static const std::string before = read_guarded_state(*open_scratch());
  DiscardingSink rows;
  // A runaway ends at its limit; libFuzzer's own time-out reports one that does not.
  (void)connection->run(sql, {}, &rows, db::StatementCaching::uncached);
  if (connection->in_transaction()) (void)connection->execute("ROLLBACK");
  FUZZ_CHECK(read_guarded_state(*connection) == before);
  return 0;
}
