#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/core/result.h"

namespace core {

// The one JSON value type. Numbers keep their kind (unsigned 64, signed 64,
// double). Objects keep insertion order, so records written with to_json come
// out in declared member order; the parser and json_sorted() give byte-sorted
// keys, as maps and parsed documents are written.
using Json = nlohmann::ordered_json;

// A reader failure: the reader's message and where it happened (1-based).
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{message} at line {line} column {column}", or just the message when the
  // error has no position (decoding an already-parsed value).
  std::string text() const;
};

// Strict reader: refuses a byte-order mark, nesting deeper than 128 and
// trailing data. Object keys come out byte-sorted; a repeated key keeps the
// last value.
Result<Json, JsonError> parse_json(std::string_view text);

// Compact writer (no spaces).
std::string write_json(const Json& value);

// Pretty writer: two-space indent, "key": value, as the store files are written.
std::string write_json_pretty(const Json& value);

// The value with every object's keys byte-sorted, recursively.
Json json_sorted(Json value);

}  // namespace core
