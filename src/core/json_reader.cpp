#include "src/core/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "src/core/ascii.h"
#include "src/core/hex.h"
#include "src/core/json_string_scan.h"
#include "src/core/utf.h"

namespace core {
namespace {

// Containers may nest this deep; one more is refused.
constexpr std::size_t max_nesting_levels = 128;

constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_string = "EOF while parsing a string";

bool is_whitespace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
// Recursive descent over bytes. Each step returns false after recording the
// first error; positions follow the reader whose messages the product quotes:
// "here" is the current index, "peek" one past it (the byte looked at).
class Reader {
 public:
  Reader(std::string_view text, const JsonReadOptions& options) : text_(text), options_(options) {}

  Result<Json, JsonError> run() {
    Json root;
    if (!value(root, 0)) return fail(std::move(*error_));
    skip_whitespace();
    if (pos_ < text_.size()) {
      fail_peek("trailing characters");
      return fail(std::move(*error_));
    }
    return root;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_whitespace() {
    while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
  }

  bool fail_at(std::size_t index, std::string_view message) {
    error_ = json_error_at(std::string(message), text_, index);
    return false;
  }
  bool fail_here(std::string_view message) { return fail_at(pos_, message); }
  bool fail_peek(std::string_view message) {
    return fail_at(std::min(text_.size(), pos_ + 1), message);
  }

  bool value(Json& out, std::size_t depth) {
    skip_whitespace();
    if (at_end()) return fail_peek(eof_value);
    // Leaves building when it was on: restored when the value ends.
    const bool was_building = building_;
    if (pos_ == options_.unbuilt_at) building_ = false;
    std::size_t span_index = 0;
    if (options_.spans) {
      span_index = options_.spans->size();
      options_.spans->push_back({pos_, pos_});
    }
    bool ok = false;
    switch (peek()) {
      case 'n':
        ++pos_;
        ok = ident("ull");
        out = nullptr;
        break;
      case 't':
        ++pos_;
        ok = ident("rue");
        out = true;
        break;
      case 'f':
        ++pos_;
        ok = ident("alse");
        out = false;
        break;
      case '-':
        ++pos_;
        ok = number(out, false);
        break;
      case '"': {
        ++pos_;
        if (!building_) {
          scratch_.clear();
          ok = string(scratch_);
          break;
        }
        std::string text;
        ok = string(text);
        out = std::move(text);
        break;
      }
      case '[':
        if (depth == max_nesting_levels) return fail_peek("recursion limit exceeded");
        ++pos_;
        ok = array(out, depth + 1);
        break;
      case '{':
        if (depth == max_nesting_levels) return fail_peek("recursion limit exceeded");
        ++pos_;
        ok = object(out, depth + 1);
        break;
      default:
        if (is_ascii_digit(peek())) {
          ok = number(out, true);
          break;
        }
        return fail_peek("expected value");
    }
    if (ok && options_.spans) (*options_.spans)[span_index].end = pos_;
    building_ = was_building;
    return ok;
  }

  bool ident(std::string_view rest) {
    for (char expected : rest) {
      if (at_end()) return fail_here(eof_value);
      if (text_[pos_++] != expected) return fail_here("expected ident");
    }
    return true;
  }

  // Non-negative integers that fit 64 bits stay unsigned, negative ones that
  // fit stay signed; everything else (fraction, exponent, too wide, -0) is a
  // double.
  bool number(Json& out, bool positive) {
    const std::size_t start = positive ? pos_ : pos_ - 1;
    if (at_end()) return fail_here(eof_value);
    const char first = text_[pos_++];
    std::uint64_t significand = 0;
    bool too_wide = false;
    if (first == '0') {
      if (!at_end() && is_ascii_digit(peek())) return fail_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
      significand = static_cast<std::uint64_t>(first - '0');
      while (!at_end() && is_ascii_digit(peek())) {
        const auto digit = static_cast<std::uint64_t>(peek() - '0');
        if (!too_wide && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
          too_wide = true;
        if (!too_wide) significand = significand * 10 + digit;
        ++pos_;
      }
    } else {
      return fail_here("invalid number");
    }

    bool is_double = too_wide;
    if (!at_end() && peek() == '.') {
      ++pos_;
      const std::size_t digits_start = pos_;
      while (!at_end() && is_ascii_digit(peek())) ++pos_;
      if (pos_ == digits_start) return fail_peek(at_end() ? eof_value : "invalid number");
      is_double = true;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return fail_here(eof_value);
      if (!is_ascii_digit(text_[pos_++])) return fail_here("invalid number");
      while (!at_end() && is_ascii_digit(peek())) ++pos_;
      is_double = true;
    }

    if (!is_double) {
      if (positive) {
        out = significand;
        return true;
      }
      constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
      if (significand != 0 && significand <= most_negative) {
        out = static_cast<std::int64_t>(0 - significand);
        return true;
      }
      if (significand == 0) {
        out = -0.0;
        return true;
      }
    }
    auto parsed = to_double(text_.substr(start, pos_ - start));
    if (!parsed) return fail_here("number out of range");
    out = *parsed;
    return true;
  }

  // The lexeme is already checked against the grammar. Underflow reads as
  // zero; overflow to infinity is refused.
  static std::optional<double> to_double(std::string_view lexeme) {
    double result = 0;
    const auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), result);
    (void)end;
    if (ec == std::errc()) return result;
    const bool negative = lexeme.front() == '-';
    if (decimal_magnitude(lexeme) < 0) return negative ? -0.0 : 0.0;
    return std::nullopt;
  }

  // Power of ten of the leading significant digit (sign only matters here).
  static long long decimal_magnitude(std::string_view lexeme) {
    std::size_t i = lexeme.front() == '-' ? 1 : 0;
    long long magnitude = -1;
    bool found = false;
    long long integer_digits = 0;
    for (; i < lexeme.size() && is_ascii_digit(lexeme[i]); ++i) {
      if (!found && lexeme[i] != '0') {
        found = true;
        integer_digits = 0;
      }
      if (found) ++integer_digits;
    }
    if (found) magnitude = integer_digits - 1;
    if (i < lexeme.size() && lexeme[i] == '.') {
      ++i;
      long long zeros = 0;
      for (; i < lexeme.size() && is_ascii_digit(lexeme[i]); ++i) {
        if (!found) {
          if (lexeme[i] == '0') {
            ++zeros;
          } else {
            found = true;
            magnitude = -(zeros + 1);
          }
        }
      }
    }
    long long exponent = 0;
    if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
      ++i;
      bool negative_exponent = false;
      if (lexeme[i] == '+' || lexeme[i] == '-') negative_exponent = lexeme[i++] == '-';
      for (; i < lexeme.size(); ++i)
        exponent = std::min<long long>(exponent * 10 + (lexeme[i] - '0'), 1'000'000'000);
      if (negative_exponent) exponent = -exponent;
    }
    return magnitude + exponent;
  }

  // After the opening quote; consumes the closing one.
  bool string(std::string& out) {
    bool non_ascii = false;
    std::size_t run_start = pos_;
    while (true) {
      pos_ = json_plain_run_end(text_, pos_, non_ascii);
      if (at_end()) return fail_here(eof_string);
      const char c = text_[pos_];
      out.append(text_.data() + run_start, pos_ - run_start);
      if (c == '"') {
        ++pos_;
        if (non_ascii && !is_valid_utf8(out)) return fail_here("invalid unicode code point");
        return true;
      }
      if (c == '\\') {
        ++pos_;
        if (!escape(out)) return false;
        run_start = pos_;
        continue;
      }
      ++pos_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
  }

  bool escape(std::string& out) {
    if (at_end()) return fail_here(eof_string);
    const char c = text_[pos_++];
    switch (c) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return unicode_escape(out);
      default:
        return fail_here("invalid escape");
    }
  }

  bool hex_escape(std::uint32_t& unit) {
    if (text_.size() - pos_ < 4) {
      pos_ = text_.size();
      return fail_here(eof_string);
    }
    unit = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit_value(text_[pos_ + static_cast<std::size_t>(i)]);
      valid &= digit >= 0;
      unit = unit * 16 + static_cast<std::uint32_t>(std::max(digit, 0));
    }
    pos_ += 4;
    return valid || fail_here("invalid escape");
  }

  // A surrogate must come as a leading-trailing pair of escapes.
  bool unicode_escape(std::string& out) {
    std::uint32_t unit = 0;
    if (!hex_escape(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (unit < 0xD800 || unit > 0xDBFF) {
      append_utf8(out, unit);
      return true;
    }
    for (char expected : {'\\', 'u'}) {
      if (at_end()) return fail_here(eof_string);
      if (text_[pos_++] != expected) return fail_here("unexpected end of hex escape");
    }
    std::uint32_t trailing = 0;
    if (!hex_escape(trailing)) return false;
    if (trailing < 0xDC00 || trailing > 0xDFFF)
      return fail_here("lone leading surrogate in hex escape");
    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00));
    return true;
  }

  // After the opening bracket.
  bool array(Json& out, std::size_t depth) {
    if (building_) out = Json::array();
    // Unbuilt, every element is read into one scalar that never holds more.
    Json unbuilt;
    skip_whitespace();
    if (at_end()) return fail_peek(eof_list);
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    for (std::size_t index = 0;; ++index) {
      Json* element = &unbuilt;
      if (building_) element = &out.get_ref<Json::array_t&>().emplace_back();
      if (options_.repeated_keys) path_.push_back(PathStep{nullptr, index});
      if (!value(*element, depth)) return false;
      if (options_.repeated_keys) path_.pop_back();
      skip_whitespace();
      if (at_end()) return fail_peek(eof_list);
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return fail_peek("expected `,` or `]`");
      ++pos_;
      skip_whitespace();
      if (at_end()) return fail_peek(eof_value);
      if (peek() == ']') return fail_peek("trailing comma");
    }
  }

  // After the opening brace. Members gather in a vector of movable pairs and
  // move once into the object, which keeps its keys const.
  bool object(Json& out, std::size_t depth) {
    if (building_) out = Json::object();
    skip_whitespace();
    if (at_end()) return fail_peek(eof_object);
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    std::vector<std::pair<std::string, Json>> members;
    bool sorted_unique = true;
    while (true) {
      if (peek() == '}') return fail_peek("trailing comma");
      if (peek() != '"') return fail_peek("key must be a string");
      ++pos_;
      std::string key;
      if (!string(key)) return false;
      skip_whitespace();
      if (at_end()) return fail_peek(eof_object);
      if (peek() != ':') return fail_peek("expected `:`");
      ++pos_;
      if (sorted_unique && !members.empty() && !(members.back().first < key)) sorted_unique = false;
      members.emplace_back(std::move(key), nullptr);
      if (options_.repeated_keys) path_.push_back(PathStep{&members.back().first, 0});
      if (!value(members.back().second, depth)) return false;
      if (options_.repeated_keys) path_.pop_back();
      skip_whitespace();
      if (at_end()) return fail_peek(eof_object);
      if (peek() == '}') {
        ++pos_;
        break;
      }
      if (peek() != ',') return fail_peek("expected `,` or `}`");
      ++pos_;
      skip_whitespace();
      if (at_end()) return fail_peek(eof_value);
    }
    if (!sorted_unique && options_.repeated_keys) note_repeated_keys(members);
    if (!building_) return true;
    if (!sorted_unique && !options_.document_order) sort_members(members);
    auto& object = out.get_ref<Json::object_t&>();
    object.reserve(members.size());
    for (auto& [key, member] : members) object.emplace_back(std::move(key), std::move(member));
    return true;
  }

  // "~" and "/" escaped as a JSON pointer spells them.
  static std::string pointer_token(std::string_view key) {
    std::string token;
    for (char c : key) {
      if (c == '~')
        token += "~0";
      else if (c == '/')
        token += "~1";
      else
        token += c;
    }
    return token;
  }

  void note_repeated_keys(const std::vector<std::pair<std::string, Json>>& members) {
    std::vector<std::string_view> keys;
    keys.reserve(members.size());
    for (const auto& member : members) keys.push_back(member.first);
    std::sort(keys.begin(), keys.end());
    std::string pointer;
    for (const PathStep& step : path_)
      pointer.append("/").append(step.key ? pointer_token(*step.key) : std::to_string(step.index));
    for (std::size_t i = 1; i < keys.size(); ++i) {
      if (keys[i] != keys[i - 1] || (i >= 2 && keys[i - 2] == keys[i])) continue;
      options_.repeated_keys->push_back(JsonRepeatedKey{pointer, std::string(keys[i])});
    }
  }

  // Byte order of the keys; of a repeated key only the last value stays.
  static void sort_members(std::vector<std::pair<std::string, Json>>& members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i].first == members[i + 1].first) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  }

  std::string_view text_;
  const JsonReadOptions& options_;
  std::size_t pos_ = 0;
  std::optional<JsonError> error_;
  // Off inside the value at options_.unbuilt_at.
  bool building_ = true;
  // The unbuilt strings' text, one buffer for all.
  std::string scratch_;
  // Where the value being read sits, when repeated keys are noted: a member's
  // key (alive while its value is read) or an element's index.
  struct PathStep {
    const std::string* key;
    std::size_t index;
  };
  std::vector<PathStep> path_;
};

}  // namespace

JsonError json_error_at(std::string message, std::string_view text, std::size_t index) {
  index = std::min(index, text.size());
  const std::string_view before = text.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  const auto lines_before = static_cast<std::size_t>(
      std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
  return JsonError{
      .message = std::move(message), .line = lines_before + 1, .column = index - line_start};
}

Result<Json, JsonError> read_json(std::string_view text, const JsonReadOptions& options) {
  return Reader(text, options).run();
}

Result<Json, JsonError> parse_json(std::string_view text) {
  return read_json(text, JsonReadOptions{});
}

}  // namespace core
