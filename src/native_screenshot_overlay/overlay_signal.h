#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "src/core/poison_mutex.h"

// Stopping the screenshot overlay's thread from another thread (the exit,
// the session's cancel): its cancel flag is raised and, once the thread has
// told its id, a thread message wakes it. One overlay session at a time is
// remembered, process-wide; a late clear of an old session leaves a newer one.
namespace velquist_lib::native_screenshot_overlay {

// WM_APP + 0x13.
inline constexpr std::uint32_t overlay_cancel_message = 0x8013;

// What another thread needs to stop one overlay session; the flags are
// shared with the overlay thread.
struct NativeOverlaySignalHandle {
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // 0 until the overlay thread stored its own id.
  std::shared_ptr<std::atomic<std::uint32_t>> thread_id =
      std::make_shared<std::atomic<std::uint32_t>>(0);
  // Set by the overlay thread as its very last act.
  std::shared_ptr<std::atomic<bool>> exited = std::make_shared<std::atomic<bool>>(false);
  // How far its start-up got (NativeOverlayProgress); only ever raised.
  std::shared_ptr<std::atomic<std::uint8_t>> progress =
      std::make_shared<std::atomic<std::uint8_t>>(0);
  std::uint64_t session_id = 0;
};

// The remembered session; empty at start.
core::PoisonMutex<std::optional<NativeOverlaySignalHandle>>& active_overlay_slot();

// Any thread. The flag stays raised; the message is posted each time the
// thread's id is known, and a failed post is left to the flag.
void signal_native_screenshot_overlay(const NativeOverlaySignalHandle& handle,
                                      std::string_view reason);

// Empties the slot when it holds this session; a poisoned slot is logged and left.
void clear_native_overlay_active_session(std::uint64_t session_id);

// The exit's stop: the remembered session, if any, signalled "application_shutdown".
void signal_active_overlay_at_exit();

}  // namespace velquist_lib::native_screenshot_overlay
