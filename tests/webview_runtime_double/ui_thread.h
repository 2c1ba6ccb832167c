#pragma once

#include <functional>

// The runtime calls its handlers on the thread that made the environment,
// from that thread's message loop; the double does the same.
namespace webview_double {

// Binds the calling thread; later posts run there (the last bound thread
// wins: one environment at a time).
void bind_ui_thread();

// Runs task on the bound thread's message loop; from any thread, never inline.
void post_to_ui(std::function<void()> task);

}  // namespace webview_double
