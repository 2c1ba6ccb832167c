#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "src/core/json.h"
#include "src/core/json_reader.h"
#include "src/shell/responder.h"

namespace shell {

class App;

// One admitted grant of a "plugin:" command, in the order admission resolved
// them; the service resolves its scope reference, if any.
struct Grant {
  std::optional<std::uint64_t> scope_id;
};

// A binary body sent by the page instead of JSON arguments.
struct RawBytes {
  std::string bytes;
};

using InvokeBody = std::variant<core::Json, RawBytes>;
using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

// Whether a command reads its JSON arguments from their text (no value tree
// is built for them).
using KeepsPayloadText = bool (*)(std::string_view command);

// One call of the renderer, as the shell hands it to a service command or to
// the application's command handler. Moved, not copied, into handlers.
struct Invoke {
  std::string command;
  // JSON: an object of arguments by key. Made empty from its kind: Json::object()
  // would cost every unit reading this header the initializer-list constructor.
  InvokeBody payload{std::in_place_index<0>, core::Json::value_t::object};
  std::string webview_label;
  std::string window_label;
  std::string origin;      // the calling document's origin, as the browser reports it
  std::string url;         // the calling document's URL
  bool main_frame = true;  // false when an embedded frame called
  RequestHeaders headers;
  // Keys given twice in one object of the JSON arguments, by the object's
  // pointer from the arguments' root; the arguments keep the last value.
  std::vector<core::JsonRepeatedKey> repeated_keys;
  // The JSON arguments' text, checked by the reader's rules, for a command
  // that reads them from text; `payload` is then empty.
  std::optional<std::string> payload_text;
  std::vector<Grant> grants;  // "plugin:" commands only
  Responder responder;
  App* app = nullptr;  // outlives every call: the app drains its tasks before it ends

  // The JSON arguments, or null when the page sent bytes.
  const core::Json* arguments() const { return std::get_if<core::Json>(&payload); }
  const RawBytes* bytes() const { return std::get_if<RawBytes>(&payload); }
  // The header's value; names compare without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

}  // namespace shell
