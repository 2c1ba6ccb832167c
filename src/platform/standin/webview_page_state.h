#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/core/result.h"
#include "src/platform/standin/webview_page_frame.h"
#include "src/platform/webview.h"

// What the stand-in knows of one page target: its handlers and, from the
// browser's own events, the origin and URL of each document in it.
namespace platform::standin {

// A text for a document over the bulk road, with bytes beside it or not.
struct BulkText {
  std::string text;
  std::optional<std::string> bytes;
};

// A call a document sent over the bulk road, waiting for its answer, which
// goes back as the reply to the same request. Thread-safe.
class BulkExchange {
 public:
  // The first reply counts; false for later ones.
  bool reply(std::optional<BulkText> text);
  // Blocks until replied: the text, or none when the document went first.
  std::optional<BulkText> wait();

 private:
  std::mutex mutex_;
  std::condition_variable replied_;
  // Guarded by mutex_.
  bool done_ = false;
  std::optional<BulkText> text_;
};

class PageState {
 public:
  // Written before the page is shared.
  std::string label;
  std::string target_id;
  std::string session_id;
  // A second session that only takes pictures: it emulates nothing, so a
  // capture leaves the page's view as it is. A capture on an emulating
  // session resizes the view and restores the size it saw at its start,
  // which undid another client's capture overlapping it and left the page
  // at that capture's clip.
  std::string picture_session_id;
  PageRequestHandler on_page_request;
  PageMessageHandler on_message;
  bool on_message_never_blocks = false;
  PageLoadHandler on_page_load;
  NavigationStartingHandler on_navigation_starting;
  FileDropHandler on_file_drop;

  bool is_closed() const;
  void mark_closed();

  // The browser window of the target, once asked for (it never changes).
  std::optional<std::int64_t> window_id() const;
  void set_window_id(std::int64_t id);

  // Follows execution contexts and frames from Runtime.* and Page.* events.
  void track(std::string_view method, const nlohmann::json& params);

  // The main frame's context of the frame-change recorder's world, once made.
  std::optional<std::int64_t> frame_world_context() const;

  // The page's last picture on screen.
  PageFrame picture;
  // Whether the page's browser window is up (not minimised), so that a
  // picture of it can be taken: Chromium answers a capture of a minimised
  // page only at the call's time limit, which held every capture of the
  // screen that long. Written only with `picture_taking` held, which a
  // picture is taken under, so the window is never minimised under one.
  std::mutex picture_taking;
  bool window_up = false;  // guarded by picture_taking

  // A hidden page's browser window stays up off every screen a while before
  // it is minimised (see hidden_page_drawing_ms): whether it is there now,
  // and how many times the page was hidden, so that a minimise planned at a
  // hide the page was shown again after does nothing. The window queue's
  // thread and the parking thread change the window under `parking`.
  std::mutex parking;
  bool parked = false;      // guarded by parking
  std::uint64_t hides = 0;  // guarded by parking

  // The size last given to the page's browser window and the metrics last
  // pinned on its view: a show that changes neither resizes nothing, so it
  // waits for no new size and pins nothing again. Only the window queue's
  // one thread, which makes every such change, touches them.
  std::optional<std::pair<std::int32_t, std::int32_t>> window_size;
  std::optional<nlohmann::json> pinned_metrics;

  // The message of a Runtime.bindingCalled event, with the calling document's
  // origin and URL as last tracked.
  PageMessage message_from(const nlohmann::json& params) const;

  // The bulk road (webview_bulk_road.h). Written before the page is shared:
  // the page's secret and its number on the road.
  std::string bulk_secret;
  std::uint64_t bulk_index = 0;
  // A document's own token for the road, as its binding call named it: taken
  // only from a main-frame document of the application origin, once per document.
  bool register_bulk_document(std::string_view token, std::int64_t context_id);
  // The message a document sent over the road, as message_from would make it
  // but for its document, "<context>:<exchange>", whose first post_message_to
  // is the exchange's reply when it is large (a small one goes by DevTools
  // and ends the exchange with nothing); none for a token no live document
  // registered.
  struct BulkCall {
    PageMessage message;
    std::shared_ptr<BulkExchange> exchange;
  };
  std::optional<BulkCall> bulk_call(std::string_view token, std::string text,
                                    std::optional<std::string> bytes = std::nullopt);
  // Replies to the exchange of that number; false when there is none
  // waiting (the text, then left as it was, goes to the document by DevTools).
  bool reply_bulk_exchange(std::uint64_t number, BulkText&& text);
  // Ends the exchange of that number with no text, its reply sent otherwise.
  void end_bulk_exchange(std::uint64_t number);
  // Keeps a large text for the document to take over the road; its number,
  // or none when the document has no token (the text then goes by DevTools).
  std::optional<std::uint64_t> hold_bulk_text(std::int64_t context_id, BulkText text);
  // The kept text, once, for the document that owns the token.
  std::optional<BulkText> take_bulk_text(std::string_view token, std::uint64_t number);

 private:
  struct Context {
    std::string origin;
    std::string frame_id;
  };
  struct Frame {
    std::string url;
    std::string parent_id;
  };

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::int64_t, Context> contexts_;
  std::map<std::string, Frame> frames_;
  bool closed_ = false;
  std::optional<std::int64_t> window_id_;
  std::optional<std::int64_t> frame_world_context_;
  std::map<std::string, std::int64_t, std::less<>> bulk_tokens_;  // token -> context
  struct HeldText {
    std::int64_t context_id = 0;
    BulkText text;
  };
  std::map<std::uint64_t, HeldText> held_texts_;
  struct OpenExchange {
    std::int64_t context_id = 0;
    std::shared_ptr<BulkExchange> exchange;
  };
  std::map<std::uint64_t, OpenExchange> exchanges_;
  std::uint64_t next_held_number_ = 1;
  void forget_bulk_context(std::int64_t context_id);              // mutex_ held
  PageMessage message_of_context(std::int64_t context_id) const;  // mutex_ held
};

// The string at key, or empty.
std::string string_field(const nlohmann::json& object, std::string_view key);

// An execution context's origin as the product compares it: "scheme://host[:port]",
// or "null" for opaque origins (data:, about:blank, sandboxed frames).
std::string page_origin(std::string_view context_origin);

// The request of a Fetch.requestPaused event; a body sent inline is decoded.
PageRequest page_request_from(const nlohmann::json& params);

// A Runtime.evaluate result as JSON text, or the thrown error's description.
core::Result<std::string> evaluation_result(const nlohmann::json& result);

}  // namespace platform::standin
