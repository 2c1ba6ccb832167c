#include "src/shell/responder.h"

#include <atomic>
#include <mutex>
#include <type_traits>

#include "src/shell/log.h"

namespace shell {

struct Responder::State {
  std::string command;
  Deliver deliver;
  std::string caller_webview;
  std::atomic<bool> answered{false};
  std::mutex held_mutex;
  std::vector<std::string> held;  // guarded by held_mutex

  std::vector<std::string> take_held() {
    std::lock_guard lock(held_mutex);
    return std::move(held);
  }

  ~State() {
    if (!answered.load() && deliver) {
      Answer dropped{false, "Command " + command + " was dropped without an answer"};
      dropped.leading_texts = take_held();
      deliver(std::move(dropped));
    }
  }
};

namespace {

// The call whose body this thread runs, while a Scope lives; a plain pointer,
// since a Scope outlives nothing it points at.
thread_local Responder::State* current_call = nullptr;
static_assert(std::is_trivially_destructible_v<Responder::State*>);

}  // namespace

Responder::Responder(std::string command, Deliver deliver, std::string caller_webview)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->deliver = std::move(deliver);
  state_->caller_webview = std::move(caller_webview);
}

Responder::Scope::Scope(const Responder& responder) : previous_(current_call) {
  current_call = responder.state_.get();
}

Responder::Scope::~Scope() {
  current_call = previous_;
}

bool Responder::hold_for_answer(std::string_view webview_label, std::string& text) {
  State* call = current_call;
  if (call == nullptr || !call->deliver || call->caller_webview.empty() ||
      call->caller_webview != webview_label) {
    return false;
  }
  std::lock_guard lock(call->held_mutex);
  // Checked under the lock: an answer takes what is held under it too.
  if (call->answered.load()) return false;
  call->held.push_back(std::move(text));
  return true;
}

void Responder::resolve(core::Json value) const {
  respond(Answer{true, std::move(value)});
}

void Responder::resolve_json_text(std::string value_json) const {
  respond(Answer{true, nullptr, std::move(value_json)});
}

void Responder::resolve_bytes(std::string bytes) const {
  respond(Answer{true, nullptr, std::nullopt, std::move(bytes)});
}

void Responder::reject(core::Json error) const {
  respond(Answer{false, std::move(error)});
}

void Responder::respond(core::Result<core::Json, core::Json> outcome) const {
  if (outcome) {
    respond(Answer{true, std::move(*outcome)});
  } else {
    respond(Answer{false, std::move(outcome.error())});
  }
}

void Responder::respond(Answer answer) const {
  if (!state_) {
    log(LogLevel::warn, "shell::ipc", "an answer without a call was ignored");
    return;
  }
  {
    // Under the hold's lock, so no text is held after the answer took them.
    std::lock_guard lock(state_->held_mutex);
    if (state_->answered.exchange(true)) {
      log(LogLevel::warn, "shell::ipc",
          "a second answer to command " + state_->command + " was ignored");
      return;
    }
    answer.leading_texts = std::move(state_->held);
  }
  if (state_->deliver) state_->deliver(std::move(answer));
}

bool Responder::answered() const {
  return state_ && state_->answered.load();
}

}  // namespace shell
