#include "src/shell/event_hub.h"

#include <algorithm>

namespace shell {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_' || c == '.';
  });
}

std::string invalid_event_name_text(std::string_view name) {
  return "invalid event name: " + std::string(name) + " (letters, digits and - / : _ . only)";
}

std::uint64_t EventHub::listen_page(std::string webview_label, std::string event) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  page_[std::move(event)][std::move(webview_label)].push_back(id);
  return id;
}

bool EventHub::unlisten_page(std::string_view webview_label, std::string_view event,
                             std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto by_event = page_.find(event);
  if (by_event == page_.end()) return false;
  auto by_webview = by_event->second.find(webview_label);
  if (by_webview == by_event->second.end()) return false;
  auto& ids = by_webview->second;
  auto found = std::find(ids.begin(), ids.end(), id);
  if (found == ids.end()) return false;
  ids.erase(found);
  if (ids.empty()) by_event->second.erase(by_webview);
  if (by_event->second.empty()) page_.erase(by_event);
  return true;
}

void EventHub::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  for (auto it = page_.begin(); it != page_.end();) {
    if (auto found = it->second.find(webview_label); found != it->second.end()) {
      it->second.erase(found);
    }
    it = it->second.empty() ? page_.erase(it) : std::next(it);
  }
}

std::vector<EventHub::PageListeners> EventHub::page_listeners(std::string_view event) const {
  std::vector<PageListeners> out;
  std::lock_guard lock(mutex_);
  auto by_event = page_.find(event);
  if (by_event == page_.end()) return out;
  for (const auto& [label, ids] : by_event->second) out.push_back(PageListeners{label, ids});
  return out;
}

std::uint64_t EventHub::listen_native(std::string event, EventListener listener) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  native_.emplace(id, std::make_pair(std::move(event), std::move(listener)));
  return id;
}

bool EventHub::unlisten_native(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  return native_.erase(id) > 0;
}

std::vector<EventListener> EventHub::native_listeners(std::string_view event) const {
  std::vector<EventListener> out;
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : native_) {
    if (entry.first == event) out.push_back(entry.second);
  }
  return out;
}

}  // namespace shell
