#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"

namespace core {

// Where a value sits in the text: byte offsets, end one past its last byte.
struct JsonSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A key given more than once in one object: the object's JSON pointer
// ("" for the root, "/a/0" for the first element of member a) and the key.
struct JsonRepeatedKey {
  std::string object_pointer;
  std::string key;
  bool operator==(const JsonRepeatedKey&) const = default;
};

struct JsonReadOptions {
  // Keeps object members in document order, repeated keys included, as a
  // reader that decodes straight from text sees them. Off: byte-sorted keys,
  // the last of a repeated key kept.
  bool document_order = false;
  // When set, receives the span of every value in pre-order (a container
  // before its members).
  std::vector<JsonSpan>* spans = nullptr;
  // When set, receives each key given twice or more in one object, once, in
  // the order the objects end.
  std::vector<JsonRepeatedKey>* repeated_keys = nullptr;
  // When set, the value that starts at this byte offset (after whitespace) is
  // checked by every rule but not built: it comes out as null. Its repeated
  // keys are still noted; a reader of its own takes it from the text.
  std::size_t unbuilt_at = static_cast<std::size_t>(-1);
};

// The strict reader behind parse_json().
Result<Json, JsonError> read_json(std::string_view text, const JsonReadOptions& options);

// Puts the members in byte order of their keys; of a repeated key only the
// last value stays.
void sort_json_members(Json::object_t& members);

// An error placed at a byte index the way the reader counts: line 1-based,
// column the number of bytes between the line's start and the index.
JsonError json_error_at(std::string message, std::string_view text, std::size_t index);

}  // namespace core
