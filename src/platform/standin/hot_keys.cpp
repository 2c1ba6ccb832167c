// The hot-key port on the desktop model.
#include "src/platform/hot_keys.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/hot_key_model.h"
#include "src/platform/windowing.h"

namespace platform::standin {

namespace {

// The modifiers that count when two chords are compared. norepeat is left out, so registrations
// that differ only in norepeat claim the same keys.
constexpr std::uint32_t modifier_bits = mod::alt | mod::control | mod::shift | mod::win;

// One claimed chord. With a null hwnd it belongs to thread_id alone, and its wm_hotkey message is
// queued to that thread without a window.
struct HotKeyRegistration {
  Hwnd hwnd{};
  ThreadId thread_id = 0;
  ProcessId process_id = 0;
  std::int32_t id = 0;
  std::uint32_t modifiers = 0;  // mod:: with norepeat
  std::uint32_t virtual_key = 0;
};

// The registrations of one desktop. Every method takes the non-recursive mutex_, so none of them
// may call another.
class HotKeyModel final : public DesktopModule {
 public:
  // Drops what was bound to the window. Registrations made without a window stay until they are
  // removed or their process ends.
  void on_window_destroyed(Hwnd hwnd) override {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](const HotKeyRegistration& r) { return r.hwnd == hwnd; });
  }
  void on_process_ended(ProcessId process_id) override {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_,
                  [&](const HotKeyRegistration& r) { return r.process_id == process_id; });
  }

  Win32Result<void> add(HotKeyRegistration registration) {
    std::lock_guard lock(mutex_);
    for (const auto& r : registrations_) {
      // An id is unique per window, or per thread when there is no window: id 1 with a null hwnd
      // on threads 5 and 6 makes two slots.
      const bool same_slot = r.hwnd == registration.hwnd && r.id == registration.id &&
                             (registration.hwnd || r.thread_id == registration.thread_id);
      // The chord is compared across all windows, threads and processes, so one chord has one
      // owner.
      const bool same_keys =
          (r.modifiers & modifier_bits) == (registration.modifiers & modifier_bits) &&
          r.virtual_key == registration.virtual_key;
      // Either clash refuses the newcomer and leaves the table unchanged. To give an id new keys,
      // the caller has to remove it first.
      if (same_slot || same_keys)
        return std::unexpected(Win32Error{error_code::hotkey_already_registered});
    }
    registrations_.push_back(registration);
    return {};
  }

  // Uses the same slot rule as add, so at most one entry goes. thread_id matters only when hwnd is
  // null.
  Win32Result<void> remove(Hwnd hwnd, std::int32_t id, ThreadId thread_id) {
    std::lock_guard lock(mutex_);
    const auto removed = std::erase_if(registrations_, [&](const HotKeyRegistration& r) {
      return r.hwnd == hwnd && r.id == id && (hwnd || r.thread_id == thread_id);
    });
    if (removed == 0) return std::unexpected(Win32Error{error_code::hotkey_not_registered});
    return {};
  }

  // Returns a copy, which stays valid once the lock is released. The modifiers must be equal, not
  // just contained: Ctrl+Shift+K does not trigger a registration for Ctrl+K.
  std::optional<HotKeyRegistration> match(std::uint32_t modifiers, std::uint32_t virtual_key) {
    std::lock_guard lock(mutex_);
    for (const auto& r : registrations_) {
      if ((r.modifiers & modifier_bits) == modifiers && r.virtual_key == virtual_key) return r;
    }
    return std::nullopt;
  }

 private:
  // Guards registrations_.
  std::mutex mutex_;
  std::vector<HotKeyRegistration> registrations_;
};

// Makes the module on first use. The cast relies on the name "hotkeys" standing for this type
// alone.
HotKeyModel& hot_key_model(Desktop& desktop) {
  return static_cast<HotKeyModel&>(
      desktop.module("hotkeys", [](Desktop&) { return std::make_unique<HotKeyModel>(); }));
}

bool is_modifier_key(std::uint32_t key) {
  return key == vk::shift || key == vk::control || key == vk::menu ||
         (key >= vk::lshift && key <= vk::rmenu) || key == vk::lwin || key == vk::rwin;
}

}  // namespace

// True when the press is used up and must not go on to a window. It locks state.mutex itself, so
// the caller must not hold it.
bool take_hot_key_press(DesktopState& state, std::uint32_t virtual_key, bool repeat) {
  // A modifier pressed alone only builds up a chord, so it is never looked up.
  if (is_modifier_key(virtual_key)) return false;
  auto* model = static_cast<HotKeyModel*>(state.owner.find_module("hotkeys"));
  if (model == nullptr) return false;
  std::uint32_t modifiers = 0;
  {
    std::lock_guard lock(state.mutex);
    // The generic entries already cover both sides of a key. The Windows keys have no generic
    // entry, so both are tested.
    if (state.async_down[vk::menu]) modifiers |= mod::alt;
    if (state.async_down[vk::control]) modifiers |= mod::control;
    if (state.async_down[vk::shift]) modifiers |= mod::shift;
    if (state.async_down[vk::lwin] || state.async_down[vk::rwin]) modifiers |= mod::win;
  }
  // state.mutex is released by now, so it is never held together with the model's own lock here.
  auto found = model->match(modifiers, virtual_key & 0xFF);
  if (!found) return false;
  // An auto-repeat of a norepeat chord is still used up, but posts nothing.
  if (repeat && (found->modifiers & mod::norepeat) != 0) return true;
  // The key goes in the high word and the modifiers in the low word. With the Windows values,
  // Ctrl+Shift+K gives 0x004B0006.
  const auto lparam = static_cast<LParam>((static_cast<std::uint32_t>(found->virtual_key) << 16) |
                                          (found->modifiers & modifier_bits));
  // The process the hot key goes to may set the foreground window until the
  // foreground next changes, as on Windows, where the press of a registered
  // hot key comes with that right (the chord's releases, which reach the
  // foreground window, do not take it back).
  {
    std::lock_guard lock(state.mutex);
    state.foreground_allowed.insert(found->process_id);
  }
  // The id goes through an unsigned 32-bit value, so -1 arrives as 0xFFFFFFFF and is not
  // sign-extended.
  Message message{
      found->hwnd, wm_hotkey, static_cast<WParam>(static_cast<std::uint32_t>(found->id)),
      lparam,      0,         {}};
  (void)post_to_thread_in(state, found->thread_id, message);
  return true;
}

}  // namespace platform::standin

namespace platform {

using standin::current_desktop;

Win32Result<void> register_hot_key(Hwnd hwnd, std::int32_t id, std::uint32_t modifiers,
                                   std::uint32_t virtual_key) {
  auto desktop = current_desktop();
  standin::HotKeyRegistration registration;
  registration.thread_id = desktop->current_thread();
  registration.process_id = desktop->thread_process(registration.thread_id);
  if (hwnd) {
    auto info = desktop->window_info(hwnd);
    if (!info) return std::unexpected(Win32Error{error_code::invalid_window_handle});
    // The chord's message goes to the calling thread's queue, so the window has to live on that
    // thread.
    if (info->thread_id != registration.thread_id) {
      return std::unexpected(Win32Error{error_code::window_of_other_thread});
    }
  }
  registration.hwnd = hwnd;
  registration.id = id;
  registration.modifiers = modifiers;
  // Masked just as take_hot_key_press masks the pressed key; otherwise the two could not be equal.
  registration.virtual_key = virtual_key & 0xFF;
  return standin::hot_key_model(*desktop).add(registration);
}

Win32Result<void> unregister_hot_key(Hwnd hwnd, std::int32_t id) {
  auto desktop = current_desktop();
  const ThreadId thread = desktop->current_thread();
  if (hwnd && !desktop->window_info(hwnd))
    return std::unexpected(Win32Error{error_code::invalid_window_handle});
  return standin::hot_key_model(*desktop).remove(hwnd, id, thread);
}

}  // namespace platform
