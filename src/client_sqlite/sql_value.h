#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3_stmt;

namespace velquist_lib::client_sqlite {

// Bytes bound as a BLOB.
struct SqlBlob {
  std::string bytes;
};

// One bound parameter: null, 32-bit integer, 64-bit integer, double, UTF-8
// text, or a blob.
using SqlParameter =
    std::variant<std::monostate, std::int32_t, std::int64_t, double, std::string, SqlBlob>;

// Storage class of a value in one row.
enum class SqlType { null, integer, real, text, blob };

std::string_view sql_type_text(SqlType type);

// A value read out of a row (internal queries keep rows this way).
struct SqlValue {
  SqlType type = SqlType::null;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text or blob content
};

// The current row of a running statement. Valid only inside the sink call.
class SqlRowView {
 public:
  explicit SqlRowView(sqlite3_stmt* statement) : statement_(statement) {}

  int column_count() const;
  std::string_view column_name(int column) const;
  SqlType type(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string_view text(int column) const;
  std::span<const std::uint8_t> blob(int column) const;
  SqlValue value(int column) const;

 private:
  sqlite3_stmt* statement_;
};

// Receives the rows of every statement of an SQL text, statement by statement.
class SqlRowSink {
 public:
  virtual ~SqlRowSink() = default;
  // Before the first row of a statement that has result columns.
  virtual void statement_started(const SqlRowView& columns) { (void)columns; }
  virtual void row(const SqlRowView& row) = 0;
};

// Every row kept as values, with the column names of the last statement.
struct SqlRows {
  std::vector<std::string> columns;
  std::vector<std::vector<SqlValue>> rows;

  // Index of a named column, or -1.
  int column_index(std::string_view name) const;
};

class SqlCollectingSink final : public SqlRowSink {
 public:
  void statement_started(const SqlRowView& columns) override;
  void row(const SqlRowView& row) override;
  SqlRows take() { return std::move(rows_); }

 private:
  SqlRows rows_;
};

}  // namespace velquist_lib::client_sqlite
