#pragma once

#include <cstddef>

namespace shell {

// The largest call message read: a longer one is refused unread (only its
// leading id is looked for, to answer it), so one page cannot make the
// process parse and hold an arbitrarily large text.
inline constexpr std::size_t max_ipc_message_bytes = 32 * 1024 * 1024;

}  // namespace shell
