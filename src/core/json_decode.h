#pragma once

// Typed decoding of JSON values, worded as the product's messages quote the
// JSON reader: "invalid type: string \"x\", expected u32", "invalid value:
// integer `-5`, expected u64", "invalid length 2, expected struct Foo with 3
// elements", "missing field `id`", "unknown field `x`, expected `a` or `b`",
// "duplicate field `id`", "unknown variant `Copy`, expected one of `copy`, ...".
//
// A type T decodes when an overload
//   core::Result<T, core::JsonError> decode_json(const core::Json&, core::JsonTag<T>);
// is found by argument-dependent lookup: declare it next to T. This header
// brings them for std::string, bool, the integers, float, double, Json,
// std::optional (null is empty), std::vector, std::array and
// std::map<std::string, T>. A record's decoder reads:
//
//   struct Point { double x = 0; double y = 0; std::optional<std::string> label; };
//
//   core::Result<Point, core::JsonError> decode_json(const core::Json& json, core::JsonTag<Point>)
//   {
//     Point point;
//     TRY(core::decode_json_record(json, {.name = "Point"},
//                                  {{"x", point.x}, {"y", point.y}, {"label", point.label}}));
//     return point;
//   }
//
//   Point a = TRY(core::decode_json<Point>(args["point"]));  // a parsed value
//   Point b = TRY(core::decode_json_text<Point>(text));      // straight from text
//
// Decoding a parsed value gives errors without position (line 0). Decoding
// from text sees object members in document order, so a field given twice is
// "duplicate field `x`", and each error carries "at line L column C" where the
// reader stood when it found the fault (after the offending value).

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/json.h"

namespace core {

template <class T>
struct JsonTag {};

template <class T>
Result<T, JsonError> decode_json(const Json& json) {
  return decode_json(json, JsonTag<T>{});
}

Result<std::string, JsonError> decode_json(const Json& json, JsonTag<std::string>);
Result<bool, JsonError> decode_json(const Json& json, JsonTag<bool>);
Result<std::uint8_t, JsonError> decode_json(const Json& json, JsonTag<std::uint8_t>);
Result<std::uint16_t, JsonError> decode_json(const Json& json, JsonTag<std::uint16_t>);
Result<std::uint32_t, JsonError> decode_json(const Json& json, JsonTag<std::uint32_t>);
Result<std::uint64_t, JsonError> decode_json(const Json& json, JsonTag<std::uint64_t>);
Result<std::int8_t, JsonError> decode_json(const Json& json, JsonTag<std::int8_t>);
Result<std::int16_t, JsonError> decode_json(const Json& json, JsonTag<std::int16_t>);
Result<std::int32_t, JsonError> decode_json(const Json& json, JsonTag<std::int32_t>);
Result<std::int64_t, JsonError> decode_json(const Json& json, JsonTag<std::int64_t>);
Result<float, JsonError> decode_json(const Json& json, JsonTag<float>);
Result<double, JsonError> decode_json(const Json& json, JsonTag<double>);
// Any value, kept whole (keys byte-sorted, as a parsed value has them).
Result<Json, JsonError> decode_json(const Json& json, JsonTag<Json>);

// ---- Error texts, for decoders with rules of their own ----

// The value as the messages show what was found: "null", "boolean `true`",
// "integer `5`", "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_json(const Json& value);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string json_one_of(std::span<const std::string_view> names);

// "invalid type: {found}, expected {expected}".
JsonError json_invalid_type(const Json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}".
JsonError json_invalid_value(const Json& found, std::string_view expected);
// Any other message, placed after `at` when decoding from text.
JsonError json_error(std::string message, const Json& at);

// ---- Records ----

// What a member's absence means.
enum class JsonPresence {
  required,   // missing key: "missing field `x`"; array too short: invalid length
  optional,   // missing key leaves the target as it is; the array form still needs it
  defaulted,  // missing key or missing trailing array element leave the target as it is
};

namespace json_detail {
using MemberDecoder = Result<void, JsonError> (*)(const Json&, void* target, void (*reader)());

template <class T>
Result<void, JsonError> decode_member(const Json& json, void* target, void (*)()) {
  auto value = decode_json(json, JsonTag<T>{});
  if (!value) return std::unexpected(std::move(value).error());
  *static_cast<T*>(target) = std::move(*value);
  return {};
}

template <class T>
Result<void, JsonError> decode_member_with(const Json& json, void* target, void (*reader)()) {
  auto value = reinterpret_cast<Result<T, JsonError> (*)(const Json&)>(reader)(json);
  if (!value) return std::unexpected(std::move(value).error());
  *static_cast<T*>(target) = std::move(*value);
  return {};
}

template <class T>
inline constexpr JsonPresence default_presence = JsonPresence::required;
template <class T>
inline constexpr JsonPresence default_presence<std::optional<T>> = JsonPresence::optional;
}  // namespace json_detail

// One member of a record: its key, where its value goes and what its absence
// means (std::optional members are optional, others required).
struct JsonField {
  template <class T>
  JsonField(std::string_view key, T& target, JsonPresence rule = json_detail::default_presence<T>)
      : name(key), presence(rule), target_(&target), decoder_(&json_detail::decode_member<T>) {}

  // A member with a rule of its own, read by `reader`.
  template <class T>
  JsonField(std::string_view key, T& target, Result<T, JsonError> (*reader)(const Json&),
            JsonPresence rule = json_detail::default_presence<T>)
      : name(key),
        presence(rule),
        target_(&target),
        decoder_(&json_detail::decode_member_with<T>),
        reader_(reinterpret_cast<void (*)()>(reader)) {}

  Result<void, JsonError> decode(const Json& json) const {
    return decoder_(json, target_, reader_);
  }

  std::string_view name;
  JsonPresence presence;

 private:
  void* target_;
  json_detail::MemberDecoder decoder_;
  void (*reader_)() = nullptr;
};

struct JsonRecord {
  std::string_view name;               // "struct {name}" in the messages
  bool accepts_array = true;           // also the members in order, as an array
  bool denies_unknown_fields = false;  // an unlisted key is "unknown field"
};

// Reads an object member by member in its order (the first failing value
// ends it), then reports the first missing required field in `fields` order.
// An array is read by position; one that ends early is "invalid length {i},
// expected struct {name} with {n} elements", one with extra elements "invalid
// length {size}, expected fewer elements in array". Anything else is
// "invalid type: ..., expected struct {name}".
Result<void, JsonError> decode_json_record(const Json& json, const JsonRecord& record,
                                           std::initializer_list<JsonField> fields);

// ---- Unit-like enumerations ----

// Index of the variant a value names: a string, or an object whose single key
// is the name with a null value. Otherwise "unknown variant `{}`, expected
// {one of}", "invalid value: map, expected map with a single key", "invalid
// type: {}, expected unit" or "invalid type: {}, expected string or map".
Result<std::size_t, JsonError> decode_json_variant(const Json& json,
                                                   std::span<const std::string_view> names);

// The same over an enumeration's table of wire texts.
template <class E, std::size_t N>
Result<E, JsonError> decode_json_enum(const Json& json,
                                      const std::array<std::pair<E, std::string_view>, N>& table) {
  std::array<std::string_view, N> names;
  for (std::size_t i = 0; i < N; ++i) names[i] = table[i].second;
  auto index = decode_json_variant(json, names);
  if (!index) return std::unexpected(std::move(index).error());
  return table[*index].first;
}

// ---- Containers ----

template <class T>
Result<std::optional<T>, JsonError> decode_json(const Json& json, JsonTag<std::optional<T>>) {
  if (json.is_null()) return std::optional<T>();
  auto value = decode_json(json, JsonTag<T>{});
  if (!value) return std::unexpected(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

template <class T>
Result<std::vector<T>, JsonError> decode_json(const Json& json, JsonTag<std::vector<T>>) {
  if (!json.is_array()) return std::unexpected(json_invalid_type(json, "a sequence"));
  std::vector<T> out;
  out.reserve(json.size());
  for (const Json& element : json.get_ref<const Json::array_t&>()) {
    auto value = decode_json(element, JsonTag<T>{});
    if (!value) return std::unexpected(std::move(value).error());
    out.push_back(std::move(*value));
  }
  return out;
}

template <class T>
Result<std::map<std::string, T>, JsonError> decode_json(const Json& json,
                                                        JsonTag<std::map<std::string, T>>) {
  if (!json.is_object()) return std::unexpected(json_invalid_type(json, "a map"));
  std::map<std::string, T> out;
  for (const auto& [key, member] : json.get_ref<const Json::object_t&>()) {
    auto value = decode_json(member, JsonTag<T>{});
    if (!value) return std::unexpected(std::move(value).error());
    out.insert_or_assign(key, std::move(*value));
  }
  return out;
}

namespace json_detail {
// Checks an array against a fixed length N: "invalid type: ..., expected an
// array of length N", "invalid length ..." for too few or too many elements.
Result<void, JsonError> check_fixed_array(const Json& json, std::size_t length);
}  // namespace json_detail

template <class T, std::size_t N>
Result<std::array<T, N>, JsonError> decode_json(const Json& json, JsonTag<std::array<T, N>>) {
  std::array<T, N> out{};
  if (json.is_array()) {
    // Elements come first; the length is judged after them, as the reader does.
    for (std::size_t i = 0; i < N && i < json.size(); ++i) {
      auto value = decode_json(json[i], JsonTag<T>{});
      if (!value) return std::unexpected(std::move(value).error());
      out[i] = std::move(*value);
    }
  }
  auto shape = json_detail::check_fixed_array(json, N);
  if (!shape) return std::unexpected(std::move(shape).error());
  return out;
}

// ---- From text ----

namespace json_detail {
using TextDecoder = Result<void, JsonError> (*)(const Json&, void* out);
Result<void, JsonError> decode_text(std::string_view text, TextDecoder decoder, void* out);

template <class T>
Result<void, JsonError> decode_text_into(const Json& json, void* out) {
  auto value = decode_json(json, JsonTag<T>{});
  if (!value) return std::unexpected(std::move(value).error());
  static_cast<std::optional<T>*>(out)->emplace(std::move(*value));
  return {};
}
}  // namespace json_detail

// Reads the text with the strict reader's rules and decodes it as T; every
// error carries its position.
template <class T>
Result<T, JsonError> decode_json_text(std::string_view text) {
  std::optional<T> out;
  auto status = json_detail::decode_text(text, &json_detail::decode_text_into<T>, &out);
  if (!status) return std::unexpected(std::move(status).error());
  return std::move(*out);
}

}  // namespace core
