#include "src/client_sqlite/migration_source.h"

#include <array>

#include "src/client_sqlite/sql_space.h"
#include "src/core/ascii.h"
#include "src/core/sha256.h"

namespace velquist_lib::client_sqlite {
namespace {

constexpr std::array<std::string_view, 10> forbidden_words{
    "begin",   "commit", "end",    "rollback", "savepoint",
    "release", "pragma", "attach", "detach",   "vacuum"};

bool is_word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_word_char(char c) {
  return is_word_start(c) || (c >= '0' && c <= '9');
}

// Skips a quoted run starting at the opening quote; a doubled quote stays
// inside. Returns the index after the closing quote (or the end).
std::size_t skip_quoted(std::string_view sql, std::size_t i) {
  const char quote = sql[i];
  ++i;
  while (i < sql.size()) {
    if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return i;
}

// If a comment starts at i, the index after it; otherwise i.
std::size_t skip_comment(std::string_view sql, std::size_t i) {
  if (sql.substr(i, 2) == "--") {
    const auto end = sql.find('\n', i + 2);
    return end == std::string_view::npos ? sql.size() : end + 1;
  }
  if (sql.substr(i, 2) == "/*") {
    const auto end = sql.find("*/", i + 2);
    return end == std::string_view::npos ? sql.size() : end + 2;
  }
  return i;
}

}  // namespace

std::string compute_migration_source_hash(std::string_view sql) {
  std::string normalised;
  normalised.reserve(sql.size() + 1);
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\r') {
      normalised.push_back('\n');
      if (i + 1 < sql.size() && sql[i + 1] == '\n') ++i;
    } else {
      normalised.push_back(sql[i]);
    }
  }
  while (!normalised.empty() && normalised.back() == '\n') normalised.pop_back();
  normalised.push_back('\n');
  return core::sha256_hex(normalised);
}

std::optional<std::string> find_transaction_control_statement(std::string_view sql) {
  std::size_t i = 0;
  bool at_statement_start = true;
  while (i < sql.size()) {
    if (at_statement_start) {
      if (is_sql_space(sql[i])) {
        ++i;
        continue;
      }
      if (const auto after = skip_comment(sql, i); after != i) {
        i = after;
        continue;
      }
      at_statement_start = false;
      if (is_word_start(sql[i])) {
        std::string word;
        while (i < sql.size() && is_word_char(sql[i])) word.push_back(core::ascii_lower(sql[i++]));
        for (const auto forbidden : forbidden_words) {
          if (word == forbidden) return word;
        }
      }
      continue;
    }
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = skip_quoted(sql, i);
    } else if (const auto after = skip_comment(sql, i); after != i) {
      i = after;
    } else if (c == ';') {
      at_statement_start = true;
      ++i;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace velquist_lib::client_sqlite
