#pragma once

#include <sys/un.h>

#include <string_view>

// The stand-in's Unix sockets between the user's own programs (the control
// channel, the window broker): whole writes and the peer's user.
namespace platform::standin {

// Sends all of text, going on after interruptions; false once the peer is
// gone or the socket fails. Never raises SIGPIPE.
bool send_all(int fd, std::string_view text);

// True when the connected peer runs as the user this program runs as.
bool peer_is_own_user(int fd);

// Binds listener at address with a socket file only this user may open
// (0600) without touching the process's file mask: every thread shares it,
// a program started meanwhile inherits it (the browser will not start with
// its folders made 0600), and two binds saving and restoring it at once can
// leave it changed for good. bind's result, errno set on failure.
int bind_for_own_user(int listener, const sockaddr_un& address);

}  // namespace platform::standin
