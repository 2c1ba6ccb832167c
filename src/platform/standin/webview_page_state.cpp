/*
 * Follows the browser's events about one page's frames and script contexts, and uses them to say
 * which document a message came from. track() keeps the maps that message_from() and bulk_call()
 * read. For the bulk road, a token is tied to one context, and open exchanges and held texts
 * belong to that context and go when it goes. mutex_ guards this state; a thread waiting for a
 * reply blocks on its exchange's own mutex instead. Free functions at the end read requests and
 * evaluation results from DevTools JSON.
 */
#include "src/platform/standin/webview_page_state.h"

#include "src/platform/standin/cdp_base64.h"

namespace platform::standin {

namespace {

// A missing field or one of another kind reads as an empty object, so lookups can be chained
// without checks. The result is a reference into `object` or to the shared empty one, so `object`
// must outlive it.
const nlohmann::json& object_field(const nlohmann::json& object, std::string_view key) {
  static const nlohmann::json empty = nlohmann::json::object();
  if (!object.is_object()) return empty;
  auto found = object.find(key);
  return found != object.end() && found->is_object() ? *found : empty;
}

// Missing or not an integer gives 0, which message_of_context() takes as no context.
std::int64_t integer_field(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  auto found = object.find(key);
  return found != object.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

}  // namespace

std::string string_field(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string page_origin(std::string_view context_origin) {
  const auto separator = context_origin.find("://");
  if (separator == std::string_view::npos || separator == 0 ||
      separator + 3 >= context_origin.size())
    return "null";
  return std::string(context_origin);
}

bool PageState::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// Setting closed_ and emptying the map under one lock leaves no gap: bulk_call() opens no exchange
// afterwards, and each one open before gets its empty reply, which frees the thread in wait().
void PageState::mark_closed() {
  std::map<std::uint64_t, OpenExchange> exchanges;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    exchanges.swap(exchanges_);
  }
  for (auto& [number, open] : exchanges) open.exchange->reply(std::nullopt);
}

// The first reply wins; later ones return false and change nothing. So an exchange may be ended
// from several places without agreeing who does it.
bool BulkExchange::reply(std::optional<BulkText> text) {
  {
    std::lock_guard lock(mutex_);
    if (done_) return false;
    done_ = true;
    text_ = std::move(text);
  }
  replied_.notify_all();
  return true;
}

std::optional<BulkText> BulkExchange::wait() {
  std::unique_lock lock(mutex_);
  // The condition is checked before sleeping, so a reply that came before the wait is not missed.
  // The text is moved out, so an exchange serves one waiter.
  replied_.wait(lock, [&] { return done_; });
  return std::move(text_);
}

std::optional<std::int64_t> PageState::window_id() const {
  std::lock_guard lock(mutex_);
  return window_id_;
}

void PageState::set_window_id(std::int64_t id) {
  std::lock_guard lock(mutex_);
  window_id_ = id;
}

void PageState::track(std::string_view method, const nlohmann::json& params) {
  std::lock_guard lock(mutex_);
  if (method == "Runtime.executionContextCreated") {
    const auto& context = object_field(params, "context");
    const std::string frame_id = string_field(object_field(context, "auxData"), "frameId");
    // The main frame's id is the page target's.
    if (string_field(context, "name") == page_frame_world_name) {
      // A context of the recorder's world in a subframe is passed over. None of that world's
      // contexts enters contexts_, so a message from one would get the origin "null".
      if (frame_id == target_id) frame_world_context_ = integer_field(context, "id");
      return;
    }
    contexts_[integer_field(context, "id")] =
        Context{page_origin(string_field(context, "origin")), frame_id};
  } else if (method == "Runtime.executionContextDestroyed") {
    const std::int64_t id = integer_field(params, "executionContextId");
    if (frame_world_context_ == id) frame_world_context_.reset();
    contexts_.erase(id);
    forget_bulk_context(id);
  } else if (method == "Runtime.executionContextsCleared") {
    // Everything tied to a context goes, while frames_ stays, as it describes frames and not their
    // scripts. Replying with mutex_ held is possible because reply() takes only the exchange's own
    // mutex.
    contexts_.clear();
    frame_world_context_.reset();
    bulk_tokens_.clear();
    held_texts_.clear();
    for (auto& [number, open] : exchanges_) open.exchange->reply(std::nullopt);
    exchanges_.clear();
  } else if (method == "Page.frameNavigated") {
    const auto& frame = object_field(params, "frame");
    // A top frame has no parentId, which reads as an empty string; message_of_context() tells the
    // main frame by that.
    frames_[string_field(frame, "id")] =
        Frame{string_field(frame, "url"), string_field(frame, "parentId")};
  } else if (method == "Page.navigatedWithinDocument") {
    frames_[string_field(params, "frameId")].url = string_field(params, "url");
  } else if (method == "Page.frameDetached") {
    frames_.erase(string_field(params, "frameId"));
  }
}

std::optional<std::int64_t> PageState::frame_world_context() const {
  std::lock_guard lock(mutex_);
  return frame_world_context_;
}

PageMessage PageState::message_from(const nlohmann::json& params) const {
  const std::int64_t context_id = integer_field(params, "executionContextId");
  std::lock_guard lock(mutex_);
  PageMessage message = message_of_context(context_id);
  message.text = string_field(params, "payload");
  return message;
}

// Reads contexts_ and frames_ without locking, so the caller must hold mutex_.
PageMessage PageState::message_of_context(std::int64_t context_id) const {
  PageMessage message;
  if (context_id != 0) message.document = std::to_string(context_id);
  auto context = contexts_.find(context_id);
  if (context == contexts_.end()) {
    // A context the browser never announced: nothing vouches for its origin.
    message.origin = "null";
    message.main_frame = false;
    return message;
  }
  message.origin = context->second.origin;
  if (auto frame = frames_.find(context->second.frame_id); frame != frames_.end()) {
    message.url = frame->second.url;
    message.main_frame = frame->second.parent_id.empty();
  } else {
    // A context can be known before its frame's navigation was seen. The frame's id then decides,
    // and the url stays unset.
    message.main_frame = context->second.frame_id == target_id;
  }
  return message;
}

// The caller holds mutex_. Exchanges are answered with nothing before they are erased, or the
// connection thread waiting on one would stay blocked.
void PageState::forget_bulk_context(std::int64_t context_id) {
  std::erase_if(bulk_tokens_, [&](const auto& entry) { return entry.second == context_id; });
  std::erase_if(held_texts_,
                [&](const auto& entry) { return entry.second.context_id == context_id; });
  std::erase_if(exchanges_, [&](const auto& entry) {
    if (entry.second.context_id != context_id) return false;
    entry.second.exchange->reply(std::nullopt);
    return true;
  });
}

// Accepts a token only from a main-frame context of the application origin. A context gets one
// token and a token one context: a second try on either side returns false and leaves the first in
// place.
bool PageState::register_bulk_document(std::string_view token, std::int64_t context_id) {
  std::lock_guard lock(mutex_);
  const auto context = contexts_.find(context_id);
  if (context == contexts_.end() || context->second.origin != application_origin ||
      context->second.frame_id != target_id) {
    return false;
  }
  for (const auto& [known, owner] : bulk_tokens_) {
    if (owner == context_id) return false;
  }
  return bulk_tokens_.emplace(std::string(token), context_id).second;
}

// Opens the exchange before the message is handed out, so a quick reply finds it. The message's
// document carries both numbers: exchange 7 of context 12 is "12:7".
std::optional<PageState::BulkCall> PageState::bulk_call(std::string_view token, std::string text,
                                                        std::optional<std::string> bytes) {
  std::lock_guard lock(mutex_);
  const auto owner = bulk_tokens_.find(token);
  if (closed_ || owner == bulk_tokens_.end()) return std::nullopt;
  BulkCall call{message_of_context(owner->second), std::make_shared<BulkExchange>()};
  // Exchanges and held texts draw from the same counter, so a number stands for one or the other,
  // not both.
  const std::uint64_t number = next_held_number_++;
  exchanges_.emplace(number, OpenExchange{owner->second, call.exchange});
  call.message.document += ":" + std::to_string(number);
  call.message.text = std::move(text);
  call.message.bytes = std::move(bytes);
  return call;
}

// The exchange leaves the map under the lock and is answered after it, so a second reply or end
// finds nothing. When the number is not open, `text` is not moved from and the caller can still
// send it another way.
bool PageState::reply_bulk_exchange(std::uint64_t number, BulkText&& text) {
  std::shared_ptr<BulkExchange> exchange;
  {
    std::lock_guard lock(mutex_);
    auto open = exchanges_.find(number);
    if (open == exchanges_.end()) return false;
    exchange = std::move(open->second.exchange);
    exchanges_.erase(open);
  }
  return exchange->reply(std::move(text));
}

void PageState::end_bulk_exchange(std::uint64_t number) {
  std::shared_ptr<BulkExchange> exchange;
  {
    std::lock_guard lock(mutex_);
    auto open = exchanges_.find(number);
    if (open == exchanges_.end()) return;
    exchange = std::move(open->second.exchange);
    exchanges_.erase(open);
  }
  exchange->reply(std::nullopt);
}

// A context that has registered no token could not fetch the text, so nothing is held for it and
// no number is given.
std::optional<std::uint64_t> PageState::hold_bulk_text(std::int64_t context_id, BulkText text) {
  std::lock_guard lock(mutex_);
  for (const auto& [token, owner] : bulk_tokens_) {
    if (owner != context_id) continue;
    const std::uint64_t number = next_held_number_++;
    held_texts_.emplace(number, HeldText{context_id, std::move(text)});
    return number;
  }
  return std::nullopt;
}

// The token's context must be the one the text was held for. Another document's token gets none,
// and the text stays held for its owner.
std::optional<BulkText> PageState::take_bulk_text(std::string_view token, std::uint64_t number) {
  std::lock_guard lock(mutex_);
  const auto owner = bulk_tokens_.find(token);
  const auto held = held_texts_.find(number);
  if (owner == bulk_tokens_.end() || held == held_texts_.end() ||
      held->second.context_id != owner->second) {
    return std::nullopt;
  }
  BulkText text = std::move(held->second.text);
  held_texts_.erase(held);
  return text;
}

PageRequest page_request_from(const nlohmann::json& params) {
  const auto& request = object_field(params, "request");
  PageRequest out;
  out.method = string_field(request, "method");
  out.url = string_field(request, "url");
  for (const auto& [name, value] : object_field(request, "headers").items()) {
    if (value.is_string()) out.headers.emplace_back(name, value.get<std::string>());
  }
  // The entries are preferred when present: each holds a base64 piece, and the decoded pieces are
  // joined in order. The plain postData text is used only without them.
  if (auto entries = request.find("postDataEntries");
      entries != request.end() && entries->is_array()) {
    for (const auto& entry : *entries) {
      if (auto bytes = base64_decode(string_field(entry, "bytes"))) out.body += *bytes;
    }
  } else {
    out.body = string_field(request, "postData");
  }
  return out;
}

// A failed script gives the exception's own description, else the shorter text beside it, else a
// fixed message, so the error is not empty.
core::Result<std::string> evaluation_result(const nlohmann::json& result) {
  if (auto details = result.find("exceptionDetails");
      details != result.end() && details->is_object()) {
    std::string description = string_field(object_field(*details, "exception"), "description");
    if (description.empty()) description = string_field(*details, "text");
    return core::fail(description.empty() ? std::string("script failed") : description);
  }
  const auto& value = object_field(result, "result");
  if (auto found = value.find("value"); found != value.end()) {
    // The value comes back as compact JSON text, so a string keeps its quotes. Bytes that are not
    // valid UTF-8 become the replacement character instead of making dump() throw.
    return found->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return std::string("null");  // undefined, or a value JSON cannot hold (NaN, a BigInt)
}

}  // namespace platform::standin
