#pragma once

// Windows of the user's other programs on the same desktop. Each process's
// model keeps only its own windows; the broker lets FindWindowW,
// SendMessage(Timeout)W and GetWindowThreadProcessId reach a top-level window
// of another process of the same stand-in root, as on Windows: every process
// with windows listens on a Unix socket (0600) under
// <stand-in root>/window-broker/<pid>.sock, and a foreign window is known here
// by a proxy handle. Messages that cross carry plain values, and WM_COPYDATA
// its bytes; the receiving process sends them to its window with the caller's
// flags and time-out, the sender's window standing as a proxy of the sender.

#include <cstdint>
#include <optional>
#include <string>

#include "src/platform/desktop_types.h"

namespace platform::standin {

// Starts this process's listener once (any thread); later calls do nothing.
void ensure_window_broker_listening();

// A top-level window of another live process with that class and title (an
// empty text matches any), as a proxy handle; null when none answers.
Hwnd find_foreign_window(const std::string& class_name, const std::string& title);

// A model numbers its windows above its process id shifted by this, so that
// a handle names one window among all the root's processes, as on Windows.
inline constexpr int window_handle_process_shift = 24;

// Whether the handle is a window of another process of the root (asked of
// that process the first time).
bool is_foreign_window(Hwnd hwnd);

struct ForeignWindow {
  ProcessId process_id = 0;
  ThreadId thread_id = 0;
  std::string class_name;
  std::string title;
};
std::optional<ForeignWindow> foreign_window(Hwnd hwnd);
// The foreign window's title as it is now (asked again each time).
std::optional<std::string> foreign_window_title(Hwnd hwnd);

// Sends to a proxy's window in its process and waits at most timeout_ms (none:
// without limit). Fails with error_code::timeout when the answer did not come,
// error_code::invalid_window_handle when the window or its process is gone.
Win32Result<LResult> send_to_foreign_window(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                            LParam lparam, std::uint32_t flags,
                                            std::optional<std::uint32_t> timeout_ms);

// AllowSetForegroundWindow for another process of the root: one desktop holds
// one foreground right, so the grant reaches that process's model. False when
// the process is not a live peer.
bool pass_foreground_right_to_peer(ProcessId process_id);

// Adds a program process of the stand-in root to this process's model (its
// image path and integrity, as it describes itself), as Windows lets any
// process be opened by id; false when no such peer answers.
bool learn_peer_process(ProcessId process_id);

}  // namespace platform::standin
