#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/uia.h"

// The accessibility trees of the stand-in desktop, built from the model as it
// stands at each call: the desktop's root, an element per top-level window,
// and under a foreign application's window its Document (or Edit) element
// with Text/TextPattern2 over the window's document and its cell layout.
// Every call can be scripted through the desktop's faults under "UIA.<Call>"
// (e.g. "UIA.CurrentName", "UIA.GetSelection", "UIA.ElementFromPoint"): fail
// with an HRESULT, answer after a delay, hang until released, or (for the
// element and pattern calls) answer an empty pointer.
namespace platform::standin {

class UiaModel final : public DesktopModule {
 public:
  explicit UiaModel(Desktop& desktop);
  ~UiaModel() override;

  std::uint64_t add_handler(std::int32_t event_id, Hwnd scope, UiaEventHandler handler);
  bool remove_handler(std::uint64_t token);
  // Calls every matching handler from `thread_count` threads at once and
  // waits for them.
  void raise_event(std::int32_t event_id, Hwnd source, int thread_count);
  // The same without waiting, from one thread (the model's own changes).
  void raise_event_async(std::int32_t event_id, Hwnd source);
  // Waits until every handler call raised so far, and those they raise, has
  // returned. Never call it from a handler.
  void settle_events();

  // The element for a window (its document element when `document` and it
  // is a foreign application's window); the root for a null handle.
  std::shared_ptr<UiaElement> element_for(Hwnd hwnd, bool document);

  Desktop& desktop() { return desktop_; }

 private:
  struct Handler {
    std::int32_t event_id = 0;
    Hwnd scope;
    UiaEventHandler handler;
  };
  std::vector<UiaEventHandler> matching_handlers(std::int32_t event_id, Hwnd source);

  Desktop& desktop_;
  // Guards the members below.
  std::mutex mutex_;
  std::map<std::uint64_t, Handler> handlers_;
  std::uint64_t next_token_ = 1;
  std::vector<std::thread> event_threads_;
};

UiaModel& uia_model(Desktop& desktop);

// The stand-in's automation object over `desktop`.
std::shared_ptr<UiaAutomation> make_uia_automation(Desktop& desktop);

}  // namespace platform::standin
