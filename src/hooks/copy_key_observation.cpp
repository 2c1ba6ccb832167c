#include "src/hooks/copy_key_observation.h"

#include "src/hooks/desktop_helpers.h"
#include "src/hooks/modifier_state.h"
#include "src/platform/windowing.h"

namespace velquist_lib::hooks {

namespace {

constexpr std::uint32_t vk_insert = 0x2D;
constexpr std::uint32_t vk_c = 0x43;
constexpr std::uint32_t insert_scan_code = 0x52;

bool is_copy_key(const platform::KbdLlHookStruct& info) {
  const std::uint32_t vk = info.vk_code;
  return vk == platform::vk::control || vk == platform::vk::lcontrol ||
         vk == platform::vk::rcontrol || vk == vk_insert || vk == vk_c ||
         info.scan_code == insert_scan_code;
}

std::string message_name(platform::WParam message) {
  switch (message) {
    case platform::wm::keydown:
      return "keydown";
    case platform::wm::keyup:
      return "keyup";
    case platform::wm::syskeydown:
      return "sys-keydown";
    case platform::wm::syskeyup:
      return "sys-keyup";
    default:
      return "other";
  }
}

}  // namespace

runtime_logging::KeyboardCopyDebugEvent keyboard_copy_debug_event(const CopyKeyRecord& record) {
  runtime_logging::KeyboardCopyDebugEvent event;
  event.scope = record.scope;
  event.diagnostic_id = record.diagnostic_id ? *record.diagnostic_id : std::string();
  event.message_name = record.message;
  event.virtual_key = record.vk;
  event.scan_code = record.scan_code;
  event.flags = record.flags;
  event.injected = (record.flags & platform::llkhf::injected) != 0;
  event.lower_il_injected = (record.flags & platform::llkhf::lower_il_injected) != 0;
  event.extended = (record.flags & platform::llkhf::extended) != 0;
  event.alt_down = (record.flags & platform::llkhf::altdown) != 0;
  event.up = (record.flags & platform::llkhf::up) != 0;
  event.physical_ctrl = record.cached_ctrl;
  event.physical_shift = record.cached_shift;
  event.physical_alt = record.cached_alt;
  event.logical_ctrl = record.async_ctrl;
  event.logical_shift = record.async_shift;
  event.logical_alt = record.async_alt;
  return event;
}

void CopyKeyObservation::arm(std::string scope, std::string diagnostic_id,
                             std::int64_t deadline_unix_ms) {
  std::lock_guard lock(mutex_);
  scope_ = std::move(scope);
  diagnostic_id_ = std::make_shared<const std::string>(std::move(diagnostic_id));
  deadline_unix_ms_ = deadline_unix_ms;
  quick_deadline_unix_ms_.store(deadline_unix_ms);
}

void CopyKeyObservation::disarm() {
  std::lock_guard lock(mutex_);
  scope_.clear();
  diagnostic_id_.reset();
  deadline_unix_ms_ = 0;
  quick_deadline_unix_ms_.store(0);
}

std::optional<CopyKeyRecord> CopyKeyObservation::observe(std::int64_t now_unix_ms,
                                                         platform::WParam message,
                                                         const platform::KbdLlHookStruct& info,
                                                         std::uint8_t cached_modifiers) {
  if (!is_copy_key(info)) return std::nullopt;
  if (now_unix_ms > quick_deadline_unix_ms_.load()) return std::nullopt;
  CopyKeyRecord record;
  {
    std::lock_guard lock(mutex_);
    if (scope_.empty() || now_unix_ms > deadline_unix_ms_) return std::nullopt;
    record.scope = scope_;
    record.diagnostic_id = diagnostic_id_;
  }
  record.message = message_name(message);
  record.unix_ms = now_unix_ms;
  record.vk = info.vk_code;
  record.scan_code = info.scan_code;
  record.flags = info.flags;
  record.cached_ctrl = (cached_modifiers & modifier_mask::ctrl) != 0;
  record.cached_shift = (cached_modifiers & modifier_mask::shift) != 0;
  record.cached_alt = (cached_modifiers & modifier_mask::alt) != 0;
  record.async_ctrl = is_ctrl_down();
  record.async_shift = is_shift_down();
  record.async_alt = is_alt_down();
  return record;
}

}  // namespace velquist_lib::hooks
