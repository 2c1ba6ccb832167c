#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // Texts for the caller's page that go just before the answer, in the same
  // message (Responder::Scope holds them).
  std::vector<std::string> leading_texts = {};
};

// Answers one call exactly once. Copies share the call: the first answer from
// any copy goes to the page, later ones are ignored and logged. When the last
// copy goes away unanswered, the call fails with "Command {} was dropped
// without an answer". Thread-safe; answering never blocks.
class Responder {
 public:
  using Deliver = std::function<void(Answer)>;
  struct State;  // the call's record the copies share; opaque

  Responder() = default;  // answers go nowhere
  // caller_webview: the label of the calling page, whose texts a Scope holds.
  Responder(std::string command, Deliver deliver, std::string caller_webview = {});

  // While it lives, the thread that made it runs the call's body: a text
  // for the calling page (an event the body sends with App::emit_with_answer)
  // waits to go with the answer, before it and in one message, instead of a
  // message of its own. The body answers before the scope ends (the rows
  // that return their answer), so nothing held outlives the scope.
  class Scope {
   public:
    explicit Scope(const Responder& responder);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    State* previous_;
  };

  // Keeps text for the answer of the call whose Scope this thread is in,
  // when text is for that call's page and the call is not yet answered;
  // false (text left to the caller) otherwise.
  static bool hold_for_answer(std::string_view webview_label, std::string& text);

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
  std::shared_ptr<State> state_;
};

}  // namespace shell
