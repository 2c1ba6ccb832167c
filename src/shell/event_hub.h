#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/json.h"

namespace shell {

// Where an event may go: a webview and the window hosting it.
struct EventTarget {
  std::string_view webview_label;
  std::string_view window_label;
};

using EventFilter = std::function<bool(const EventTarget&)>;

// An event as native listeners see it.
struct Event {
  std::string name;
  core::Json payload;
  std::string source_webview;  // empty when native code emitted it
};

using EventListener = std::function<void(const Event&)>;

// Event names the renderer may use: letters, digits and "-", "/", ":", "_", ".".
bool is_valid_event_name(std::string_view name);
// Why name is refused.
std::string invalid_event_name_text(std::string_view name);

// Who listens to which event: pages (by webview label, with the ids the page
// keeps its handlers under) and native listeners. Only the tables live here;
// the app delivers. Thread-safe; no callback runs under its lock.
class EventHub {
 public:
  std::uint64_t listen_page(std::string webview_label, std::string event);
  bool unlisten_page(std::string_view webview_label, std::string_view event, std::uint64_t id);
  // A webview closed or loaded a new document: its handlers are gone.
  void forget_webview(std::string_view webview_label);

  struct PageListeners {
    std::string webview_label;
    std::vector<std::uint64_t> ids;
  };
  std::vector<PageListeners> page_listeners(std::string_view event) const;

  std::uint64_t listen_native(std::string event, EventListener listener);
  bool unlisten_native(std::uint64_t id);
  std::vector<EventListener> native_listeners(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::map<std::string, std::vector<std::uint64_t>, std::less<>>, std::less<>>
      page_;  // event -> webview label -> ids
  std::map<std::uint64_t, std::pair<std::string, EventListener>> native_;
};

}  // namespace shell
