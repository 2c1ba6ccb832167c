#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"

// A store file in memory and its text form.
namespace velquist_lib::client_kv_store {

// The top-level members of one store file: data keys and reserved keys alike.
// std::map with std::string keys orders them by unsigned bytes, which is the
// order the text form writes. Owned by the operation that read it.
using StoreDocument = std::map<std::string, core::Json, std::less<>>;

// Parses store text: one JSON object, white space around it only. Fails with
// the JSON reader's description (message, line and column).
core::Result<StoreDocument> parse_store_text(std::string_view text);

// The text form every write produces: members sorted by key bytes at every
// level, two-blank indentation, "key": value, {} and [] when empty, no final
// line break. Fails only on a value the writer cannot express (invalid UTF-8).
core::Result<std::string> serialize_store_document(const StoreDocument& document);

}  // namespace velquist_lib::client_kv_store
