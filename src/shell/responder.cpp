#include "src/shell/responder.h"

#include <atomic>
#include <mutex>
#include <type_traits>

#include "src/shell/answer_companions.h"
#include "src/shell/log.h"

namespace shell {

struct Responder::State {
  std::string command;
  Deliver deliver;
  std::string caller_webview;
  std::atomic<bool> answered{false};
  std::mutex held_mutex;
  std::vector<std::string> held;                    // guarded by held_mutex
  std::vector<std::function<void()>> after_answer;  // guarded by held_mutex

  ~State() {
    if (!answered.load() && deliver) {
      Answer dropped{false, "Command " + command + " was dropped without an answer"};
      std::vector<std::function<void()>> after;
      {
        std::lock_guard lock(held_mutex);
        dropped.leading_texts = std::move(held);
        after = std::move(after_answer);
      }
      deliver(std::move(dropped));
      for (auto& post : after) post();
    }
  }
};

namespace {

// The call whose body this thread runs, while a Scope lives; a plain pointer,
// since a Scope outlives nothing it points at.
thread_local Responder::State* current_call = nullptr;
static_assert(std::is_trivially_destructible_v<Responder::State*>);

}  // namespace

bool defer_past_answer(std::function<void()> post) {
  Responder::State* call = current_call;
  if (call == nullptr || !call->deliver || call->caller_webview.empty()) return false;
  std::lock_guard lock(call->held_mutex);
  if (call->answered.load()) return false;
  call->after_answer.push_back(std::move(post));
  return true;
}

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
  std::vector<std::function<void()>> after;
  {
    // Under the hold's lock, so no text is held after the answer took them.
    std::lock_guard lock(state_->held_mutex);
    if (state_->answered.exchange(true)) {
      log(LogLevel::warn, "shell::ipc",
          "a second answer to command " + state_->command + " was ignored");
      return;
    }
    answer.leading_texts = std::move(state_->held);
    after = std::move(state_->after_answer);
  }
  if (state_->deliver) state_->deliver(std::move(answer));
  for (auto& post : after) post();
}

bool Responder::answered() const {
  return state_ && state_->answered.load();
}

}  // namespace shell
