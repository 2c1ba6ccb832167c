#pragma once

#include <string>

#include "src/core/result.h"

// Errors of our SQL access layer over SQLite. Their display text is what the
// client SQLite commands answer; an SQLite error carries SQLite's extended
// result code and message.
namespace velquist_lib::client_sqlite {

enum class SqlErrorKind {
  database,        // SQLite refused or failed a call
  pool_timed_out,  // no connection within the acquire time-out
  pool_closed,     // the pool was closed before or while waiting
  protocol,        // data or SQL the layer cannot handle (placeholders, checks)
  decode,          // a column could not be read as the expected type
};

struct SqlError {
  SqlErrorKind kind = SqlErrorKind::database;
  int code = 0;  // SQLite's extended result code, database errors only
  std::string message;

  std::string text() const;

  static SqlError database(int code, std::string message);
  static SqlError protocol(std::string message);
  static SqlError decode(std::string column, std::string message);
  static SqlError pool_timed_out();
  static SqlError pool_closed();
};

template <class T>
using SqlResult = core::Result<T, SqlError>;

// The layer's display text of an error; the error itself is then dropped.
std::string sqlite_error_text(const SqlError& error);

}  // namespace velquist_lib::client_sqlite
