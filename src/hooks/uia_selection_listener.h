#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "src/platform/desktop_types.h"
#include "src/platform/uia.h"

// The "uia-selection-listener" thread: it holds a TextSelectionChanged
// registration on the desktop root for as long as the input hooks run, so
// selections made by any means in any application that reports them reach
// the handler. The handler runs on the automation's own threads.
namespace velquist_lib::hooks {

inline constexpr std::chrono::milliseconds uia_listener_park_limit_ms{1000};
inline constexpr std::string_view uia_log_target = "velquist_lib::hooks::uia";

// The listener's switches and the place its thread parks. Start and stop
// write them; the thread reads enabled and clears alive as its last step.
class UiaListenerControl {
 public:
  std::atomic<bool>& enabled() { return enabled_; }
  std::atomic<bool>& alive() { return alive_; }
  // True while the thread holds its registration.
  bool registered() const { return registered_.load(); }
  void set_registered(bool registered) { registered_.store(registered); }
  // Clears enabled and wakes the thread; a thread started before this call
  // ends even when a new start sets enabled again at once.
  void request_stop();
  std::uint64_t stops() const { return stops_.load(); }
  // Waits until `limit` has passed or unpark() was called since the last park.
  void park(std::chrono::milliseconds limit);
  void unpark();

 private:
  std::atomic<bool> enabled_{false};
  std::atomic<bool> alive_{false};
  std::atomic<bool> registered_{false};
  std::atomic<std::uint64_t> stops_{0};
  // Guards unparked_.
  std::mutex mutex_;
  std::condition_variable woken_;
  bool unparked_ = false;
};

// Where the registration's events go. Shared with the registered handler,
// so an event the automation delivers late finds a slot, never a freed owner.
class UiaHandlerSlot {
 public:
  void set(platform::UiaEventHandler handler);
  void deliver(std::shared_ptr<platform::UiaElement> sender, std::int32_t event_id);

 private:
  // Guards handler_.
  std::mutex mutex_;
  platform::UiaEventHandler handler_;
};

// Thread body: registers `handler` for TextSelectionChanged on the root's
// subtree, parks while enabled and no stop came after `stops_at_start` (read
// by the starter before it spawned the thread), then unregisters. A failed
// set-up step clears enabled, so a later start can try again. Clears alive
// on exit.
void run_uia_selection_listener_thread(UiaListenerControl& control, std::uint64_t stops_at_start,
                                       platform::UiaEventHandler handler);

}  // namespace velquist_lib::hooks
