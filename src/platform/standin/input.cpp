// The input port on the model: the hook chain, key state, cursor and capture.
#include "src/platform/input.h"

#include <algorithm>
#include <utility>

#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/windowing.h"

namespace platform {

using namespace standin;  // the model the port views

std::int16_t get_key_state(std::int32_t virtual_key) {
  DesktopState& state = model();
  const ThreadId caller = current_thread_of(state);
  std::lock_guard lock(state.mutex);
  const ThreadRecord* thread = state.find_thread_locked(caller);
  if (thread == nullptr || virtual_key < 0 || virtual_key > 255) return 0;
  auto bits = [&](std::size_t key) { return thread->key_state[key]; };
  std::uint8_t value = bits(static_cast<std::size_t>(virtual_key));
  // The generic modifier keys are down while either side is.
  if (virtual_key == vk::shift) value |= bits(vk::lshift) | bits(vk::rshift);
  if (virtual_key == vk::control) value |= bits(vk::lcontrol) | bits(vk::rcontrol);
  if (virtual_key == vk::menu) value |= bits(vk::lmenu) | bits(vk::rmenu);
  return static_cast<std::int16_t>(((value & 0x80) != 0 ? 0x8000 : 0) | (value & 0x01));
}

}  // namespace platform
