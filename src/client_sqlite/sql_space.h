#pragma once

namespace velquist_lib::client_sqlite {

// White space as SQLite's tokenizer reads it (no vertical tab).
inline bool is_sql_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace velquist_lib::client_sqlite
