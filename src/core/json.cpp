#include "src/core/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <system_error>
#include <vector>

#include "src/core/json_pretty.h"
#include "src/core/json_reader.h"
#include "src/core/json_string_scan.h"
#include "src/core/json_text.h"
#include "src/core/utf.h"

namespace core {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// 0: written as is; 'u': \u00XX; otherwise the letter after the backslash.
constexpr auto escape_table = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// Room past the string for what usually follows it (a few closing brackets
// or the next short member), so a large string is not copied again by the
// next small append.
constexpr std::size_t string_tail_room = 64;

// Whether the text holds a byte of 0x80 or more.
bool append_escaped(std::string& out, std::string_view text) {
  // One growth for a large string instead of its run, its closing quote and
  // what follows each doubling the buffer (a copy of everything so far).
  if (const std::size_t needed = out.size() + text.size() + 2; needed > out.capacity()) {
    out.reserve(std::max(needed + string_tail_room, 2 * out.capacity()));
  }
  out.push_back('"');
  std::size_t run_start = 0;
  bool non_ascii = false;
  for (std::size_t i = json_plain_run_end(text, 0, non_ascii); i < text.size();
       i = json_plain_run_end(text, i + 1, non_ascii)) {
    const char escape = escape_table[static_cast<unsigned char>(text[i])];
    out.append(text.data() + run_start, i - run_start);
    out.push_back('\\');
    out.push_back(escape);
    if (escape == 'u') {
      const auto c = static_cast<unsigned char>(text[i]);
      out.append("00");
      out.push_back(hex_digits[c >> 4]);
      out.push_back(hex_digits[c & 0xF]);
    }
    run_start = i + 1;
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out.push_back('"');
  return non_ascii;
}

// A string that is not UTF-8 (only possible for values built in code) is
// written with U+FFFD in place of the bad bytes, so the reader takes it back.
void append_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  // ASCII is UTF-8: only a text the escaping found other bytes in is checked.
  if (!append_escaped(out, text) || is_valid_utf8(text)) return;
  out.resize(start);
  append_escaped(out, utf8_lossy(text));
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Shortest round-trip digits laid out as the product's files show them:
// positional notation while the decimal exponent stays in a small window
// (1.0, 1024.0, 0.001, 1000000000000000.0), otherwise d.ddde-x (1e20, 1.5e-7).
void append_finite_double(std::string& out, double value) {
  if (value == 0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e_at = text.find('e');
  std::string_view mantissa = text.substr(0, e_at);
  int exponent = 0;
  std::from_chars(text.data() + e_at + (text[e_at + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  char digits[20];
  std::size_t length = 0;
  for (char c : mantissa)
    if (c != '.') digits[length++] = c;
  const std::string_view all(digits, length);
  const int digit_count = static_cast<int>(length);
  const int k = exponent - (digit_count - 1);  // power of ten of the last digit
  const int kk = exponent + 1;                 // digits before the decimal point
  if (k >= 0 && kk <= 16) {
    out.append(all);
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= 16) {
    out.append(all.substr(0, static_cast<std::size_t>(kk)));
    out.push_back('.');
    out.append(all.substr(static_cast<std::size_t>(kk)));
  } else if (kk > -5 && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(all);
  } else {
    out.push_back(all.front());
    if (length > 1) {
      out.push_back('.');
      out.append(all.substr(1));
    }
    out.push_back('e');
    append_integer(out, kk - 1);
  }
}

void append_scalar(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out.append("null");
      break;
    case Json::value_t::boolean:
      out.append(value.get_ref<const Json::boolean_t&>() ? "true" : "false");
      break;
    case Json::value_t::number_unsigned:
      append_integer(out, value.get_ref<const Json::number_unsigned_t&>());
      break;
    case Json::value_t::number_integer:
      append_integer(out, value.get_ref<const Json::number_integer_t&>());
      break;
    case Json::value_t::number_float: {
      const double number = value.get_ref<const Json::number_float_t&>();
      if (std::isfinite(number)) {
        append_finite_double(out, number);
      } else {
        out.append("null");
      }
      break;
    }
    case Json::value_t::string:
      append_string(out, value.get_ref<const Json::string_t&>());
      break;
    case Json::value_t::binary: {
      // Bytes travel as an array of numbers.
      out.push_back('[');
      bool first = true;
      for (std::uint8_t byte : value.get_ref<const Json::binary_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_integer(out, byte);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::array:
    case Json::value_t::object:
      break;
  }
}

void append_compact(std::string& out, const Json& value) {
  if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const Json& element : value.get_ref<const Json::array_t&>()) {
      if (!first) out.push_back(',');
      first = false;
      append_compact(out, element);
    }
    out.push_back(']');
  } else if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
      if (!first) out.push_back(',');
      first = false;
      append_string(out, key);
      out.push_back(':');
      append_compact(out, member);
    }
    out.push_back('}');
  } else {
    append_scalar(out, value);
  }
}

void append_indent(std::string& out, std::size_t level) {
  out.push_back('\n');
  out.append(level * 2, ' ');
}

using ObjectMember = Json::object_t::value_type;

// Sorted by key bytes; parsed objects come sorted already, values built in
// code may not.
std::vector<const ObjectMember*> members_by_key(const Json::object_t& object) {
  std::vector<const ObjectMember*> members;
  members.reserve(object.size());
  for (const auto& member : object) members.push_back(&member);
  auto by_key = [](const ObjectMember* a, const ObjectMember* b) { return a->first < b->first; };
  if (!std::is_sorted(members.begin(), members.end(), by_key)) {
    std::stable_sort(members.begin(), members.end(), by_key);
  }
  return members;
}

}  // namespace

void append_json_pretty(std::string& out, const Json& value, std::size_t level,
                        JsonMemberOrder order) {
  if (value.is_array()) {
    const auto& elements = value.get_ref<const Json::array_t&>();
    out.push_back('[');
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (i > 0) out.push_back(',');
      append_indent(out, level + 1);
      append_json_pretty(out, elements[i], level + 1, order);
    }
    if (!elements.empty()) append_indent(out, level);
    out.push_back(']');
  } else if (value.is_object()) {
    const auto& object = value.get_ref<const Json::object_t&>();
    bool first = true;
    auto append_member = [&](const ObjectMember& member) {
      if (!first) out.push_back(',');
      first = false;
      append_indent(out, level + 1);
      append_string(out, member.first);
      out.append(": ");
      append_json_pretty(out, member.second, level + 1, order);
    };
    out.push_back('{');
    if (order == JsonMemberOrder::by_key_bytes) {
      for (const ObjectMember* member : members_by_key(object)) append_member(*member);
    } else {
      for (const ObjectMember& member : object) append_member(member);
    }
    if (!object.empty()) append_indent(out, level);
    out.push_back('}');
  } else {
    append_scalar(out, value);
  }
}

std::string JsonError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void append_json_utf8_string(std::string& out, std::string_view valid_utf8) {
  (void)append_escaped(out, valid_utf8);
}

void append_json_integer(std::string& out, std::int64_t value) {
  append_integer(out, value);
}

void append_json_double(std::string& out, double value) {
  if (std::isfinite(value)) {
    append_finite_double(out, value);
  } else {
    out.append("null");
  }
}

std::string write_json(const Json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

std::string write_json_pretty(const Json& value) {
  std::string out;
  append_json_pretty(out, value, 0, JsonMemberOrder::as_stored);
  return out;
}

std::string json_double_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  append_finite_double(out, value);
  return out;
}

void sort_json_members(Json::object_t& members) {
  auto& entries = static_cast<Json::object_t::Container&>(members);
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].first < entries[b].first;
  });
  Json::object_t sorted;
  sorted.reserve(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && entries[order[i]].first == entries[order[i + 1]].first) continue;
    sorted.emplace_back(entries[order[i]].first, std::move(entries[order[i]].second));
  }
  members.swap(sorted);
}

Json json_sorted(Json value) {
  if (value.is_array()) {
    for (Json& element : value.get_ref<Json::array_t&>()) element = json_sorted(std::move(element));
  } else if (value.is_object()) {
    auto& members = value.get_ref<Json::object_t&>();
    for (auto& member : members) member.second = json_sorted(std::move(member.second));
    sort_json_members(members);
  }
  return value;
}

}  // namespace core
