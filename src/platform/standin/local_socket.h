#pragma once

#include <string_view>

// The stand-in's Unix sockets between the user's own programs (the control
// channel, the window broker): whole writes and the peer's user.
namespace platform::standin {

// Sends all of text, going on after interruptions; false once the peer is
// gone or the socket fails. Never raises SIGPIPE.
bool send_all(int fd, std::string_view text);

// True when the connected peer runs as the user this program runs as.
bool peer_is_own_user(int fd);

}  // namespace platform::standin
