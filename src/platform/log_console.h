#pragma once

#include <string_view>

// The console the program's log lines go to besides the log file. Windows
// (a GUI program, started without a console): the handle the starter gave,
// else the console of the program that started it, else a console of its own
// only when asked (VELQUIST_LOG_CONSOLE=1); otherwise none, and log lines go
// to the file only. Stand-in: standard output. Colour escapes only where the
// terminal takes them: a Windows console that accepts virtual-terminal
// sequences, a POSIX terminal whose TERM is not "dumb".
namespace platform {

struct LogConsole {
  bool attached = false;
  bool colours = false;
};

// Decides on the first call (the entry function makes it, before any
// output); later calls answer that decision. A console found or made here
// also takes standard output and error, so what the special modes print
// reaches it. Thread-safe.
LogConsole open_log_console();

// Writes text (whole lines, UTF-8) to the console; nothing when none is
// attached. One writer thread at a time.
void write_log_console(std::string_view text);
void flush_log_console();

}  // namespace platform
