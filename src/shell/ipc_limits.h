#pragma once

#include <cstddef>
#include <string>

namespace shell {

// The largest message either way. A longer call is refused unread (only its
// leading id is looked for, to answer it), so one page cannot make the
// process parse and hold an arbitrarily large text; a longer answer is
// replaced by a failure of the same call, since the browser ends a page
// channel that is sent more than it takes.
inline constexpr std::size_t max_ipc_message_bytes = 32 * 1024 * 1024;

// "the message of {size} bytes is over the limit of {limit} bytes", for an
// event or channel message, which is not sent.
std::string message_over_limit_text(std::size_t size);

// "the answer of {size} bytes is over the limit of {limit} bytes".
std::string answer_over_limit_text(std::size_t size);

}  // namespace shell
