#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/platform/input.h"
#include "src/runtime_logging/async_log_writer.h"

// While a copy capture waits for its keys, the keyboard hook notes every
// event of the keys a copy is made of (Ctrl, Insert, C) with the modifier
// state it saw, so the capture's diagnostics can tell what the keyboard did.
// The capture arms it with a deadline; past it the hook looks no further.
namespace velquist_lib::hooks {

struct CopyKeyRecord {
  std::string scope;
  std::shared_ptr<const std::string> diagnostic_id;
  std::string message;  // "keydown", "keyup", "sys-keydown", "sys-keyup", "other"
  std::int64_t unix_ms = 0;
  std::uint32_t vk = 0;
  std::uint32_t scan_code = 0;
  std::uint32_t flags = 0;
  bool cached_ctrl = false;
  bool cached_shift = false;
  bool cached_alt = false;
  bool async_ctrl = false;
  bool async_shift = false;
  bool async_alt = false;
};
// The log writer's "[kb-copy-debug]" record: the cache as the physical
// modifiers, the key state as the logical ones, and the flag words of the
// event's LLKHF_* bits.
runtime_logging::KeyboardCopyDebugEvent keyboard_copy_debug_event(const CopyKeyRecord& record);

class CopyKeyObservation {
 public:
  // Any thread: observe until the deadline (ms since the Unix epoch).
  void arm(std::string scope, std::string diagnostic_id, std::int64_t deadline_unix_ms);
  void disarm();

  // The hook thread, for every key event: the record, when the key is one
  // of a copy's and an armed observation is not past its deadline.
  std::optional<CopyKeyRecord> observe(std::int64_t now_unix_ms, platform::WParam message,
                                       const platform::KbdLlHookStruct& info,
                                       std::uint8_t cached_modifiers);

 private:
  // Read without the lock first, so an unarmed hook pays one load.
  std::atomic<std::int64_t> quick_deadline_unix_ms_{0};
  // Guards the three below.
  std::mutex mutex_;
  std::string scope_;
  std::shared_ptr<const std::string> diagnostic_id_;
  std::int64_t deadline_unix_ms_ = 0;
};

}  // namespace velquist_lib::hooks
