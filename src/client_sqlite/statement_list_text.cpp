#include "src/client_sqlite/statement_list_text.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

#include "src/client_sqlite/sql_json.h"
#include "src/core/json_string_scan.h"

namespace velquist_lib::client_sqlite {
namespace {

bool is_whitespace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// A string's lexeme (its quotes included) and whether it holds an escape.
struct StringLexeme {
  std::string_view lexeme;
  bool escaped = false;
  std::string_view content() const { return lexeme.substr(1, lexeme.size() - 2); }
};

// Walks a text the strict reader accepted; every step still stops at the
// text's end, answering false, so a text that was not checked cannot be
// read past.
class CheckedText {
 public:
  explicit CheckedText(std::string_view text) : text_(text) {}

  // The next byte after whitespace, or '\0' at the end.
  char next() {
    while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  bool take(char expected) {
    if (next() != expected) return false;
    ++pos_;
    return true;
  }
  bool at_end() { return next() == '\0'; }

  // At the opening quote.
  bool string(StringLexeme& out) {
    const std::size_t begin = pos_++;
    bool non_ascii = false;
    while (true) {
      pos_ = core::json_plain_run_end(text_, pos_, non_ascii);
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] == '"') break;
      if (text_[pos_] != '\\') return false;
      out.escaped = true;
      pos_ += 2;
    }
    ++pos_;
    out.lexeme = text_.substr(begin, pos_ - begin);
    return true;
  }

  // A number, literal or container: its whole text.
  bool value_text(std::string_view& out) {
    const std::size_t begin = pos_;
    std::size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        StringLexeme ignored;
        if (!string(ignored)) return false;
        if (depth == 0) break;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) break;
        if (--depth == 0) {
          ++pos_;
          break;
        }
      } else if (depth == 0 && (c == ',' || is_whitespace(c))) {
        break;
      }
      ++pos_;
    }
    out = text_.substr(begin, pos_ - begin);
    return !out.empty();
  }

  bool skip_value() {
    if (next() == '"') {
      StringLexeme ignored;
      return string(ignored);
    }
    std::string_view ignored;
    return value_text(ignored);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The string's value: the text between its quotes, or, with escapes, what
// the strict reader makes of it.
bool string_value(const StringLexeme& string, std::string& out) {
  if (!string.escaped) {
    out.assign(string.content());
    return true;
  }
  auto parsed = core::parse_json(string.lexeme);
  if (!parsed || !parsed->is_string()) return false;
  out = std::move(parsed->get_ref<std::string&>());
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A number, literal or container bound as bind_json_parameter binds the
// strict reader's value of it. Plain integers and decimals are read here
// (the reader reads them by the same from_chars); the rest through the
// reader itself.
bool bind_value_text(std::string_view text, std::vector<SqlParameter>& parameters) {
  const char first = text.front();
  if (first == 'n') {
    parameters.emplace_back(std::monostate{});
    return true;
  }
  if (first == 't' || first == 'f') {
    parameters.emplace_back(std::int32_t{first == 't' ? 1 : 0});
    return true;
  }
  if (is_digit(first) && text.size() <= 18) {
    bool integer = true;
    for (const char c : text) integer = integer && is_digit(c);
    if (integer) {
      std::int64_t number = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error == std::errc() && end == text.data() + text.size()) {
        parameters.emplace_back(number);
        return true;
      }
    } else if (text.find_first_of(".eE") != std::string_view::npos) {
      double number = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error == std::errc() && end == text.data() + text.size()) {
        parameters.emplace_back(number);
        return true;
      }
    }
  }
  auto parsed = core::parse_json(text);
  if (!parsed) return false;
  bind_json_parameter(parameters, *parsed);
  return true;
}

// At '[': the values, each bound in order.
bool read_values(CheckedText& in, std::vector<SqlParameter>& parameters) {
  if (!in.take('[')) return false;
  if (in.take(']')) return true;
  parameters.reserve(4);
  do {
    if (in.next() == '"') {
      StringLexeme string;
      if (!in.string(string)) return false;
      std::string value;
      if (!string_value(string, value)) return false;
      parameters.emplace_back(std::move(value));
    } else {
      std::string_view text;
      if (!in.value_text(text) || !bind_value_text(text, parameters)) return false;
    }
  } while (in.take(','));
  return in.take(']');
}

// At '{': {"query": <string>, "values": [...]?}, other members passed over.
bool read_statement(CheckedText& in, ClientSqliteStatement& statement) {
  if (!in.take('{')) return false;
  bool query = false;
  bool values = false;
  if (!in.take('}')) {
    do {
      StringLexeme key;
      if (in.next() != '"' || !in.string(key) || key.escaped || !in.take(':')) return false;
      if (key.content() == "query") {
        StringLexeme text;
        if (query || in.next() != '"' || !in.string(text)) return false;
        if (!string_value(text, statement.query)) return false;
        query = true;
      } else if (key.content() == "values") {
        if (values || !read_values(in, statement.parameters)) return false;
        values = true;
      } else if (!in.skip_value()) {
        return false;
      }
    } while (in.take(','));
    if (!in.take('}')) return false;
  }
  return query;
}

bool read_statements(CheckedText& in, std::vector<ClientSqliteStatement>& statements) {
  if (!in.take('[')) return false;
  if (in.take(']')) return true;
  do {
    if (!read_statement(in, statements.emplace_back())) return false;
  } while (in.take(','));
  return in.take(']');
}

}  // namespace

std::optional<StatementListArgs> read_statement_list_text(std::string_view checked_text) {
  CheckedText in(checked_text);
  StatementListArgs args;
  bool db = false;
  bool statements = false;
  if (!in.take('{')) return std::nullopt;
  if (!in.take('}')) {
    do {
      StringLexeme key;
      if (in.next() != '"' || !in.string(key) || key.escaped || !in.take(':')) return std::nullopt;
      if (key.content() == "db") {
        StringLexeme text;
        if (db || in.next() != '"' || !in.string(text) || !string_value(text, args.db))
          return std::nullopt;
        db = true;
      } else if (key.content() == "statements") {
        if (statements || !read_statements(in, args.statements)) return std::nullopt;
        statements = true;
      } else if (!in.skip_value()) {
        return std::nullopt;
      }
    } while (in.take(','));
    if (!in.take('}')) return std::nullopt;
  }
  if (!db || !statements || !in.at_end()) return std::nullopt;
  return args;
}

}  // namespace velquist_lib::client_sqlite
