#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/core/json.h"
#include "src/core/result.h"

namespace shell {

// The one answer of an IPC call: success or failure with a JSON value.
struct Answer {
  bool ok = true;
  core::Json value;
  // A success's value already written as JSON text (large answers written
  // straight from their source); when set it is sent instead of `value`.
  std::optional<std::string> value_json = std::nullopt;
  // A success whose value is bytes, not JSON (a file read whole); the page
  // receives it as an ArrayBuffer. When set, `value` and `value_json` are unused.
  std::optional<std::string> raw_bytes = std::nullopt;
};

// Answers one call exactly once. Copies share the call: the first answer from
// any copy goes to the page, later ones are ignored and logged. When the last
// copy goes away unanswered, the call fails with "Command {} was dropped
// without an answer". Thread-safe; answering never blocks.
class Responder {
 public:
  using Deliver = std::function<void(Answer)>;

  Responder() = default;  // answers go nowhere
  Responder(std::string command, Deliver deliver);

  void resolve(core::Json value) const;
  void reject(core::Json error) const;
  // Success with a value that is already valid, compact JSON text.
  void resolve_json_text(std::string value_json) const;
  // Success with bytes as the answer's body.
  void resolve_bytes(std::string bytes) const;
  void respond(core::Result<core::Json, core::Json> outcome) const;
  void respond(Answer answer) const;

  // True once any copy has answered.
  bool answered() const;
  bool valid() const { return state_ != nullptr; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace shell
