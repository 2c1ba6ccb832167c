#include "src/platform/native_crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "src/core/fatal_panic.h"
#include "src/core/thread.h"
#include "src/platform/native_crash_record.h"

namespace platform {
namespace {

constexpr int max_frames = 64;

// Everything the handler needs, made at installation.
struct CrashSetup {
  char panic_log[4096] = {};
  char panic_log_old[4096] = {};
  char logs_dir[4096] = {};
  int wake_write = -1;
  int done_read = -1;
  int budget_ms = 0;
};

// What the handler saw, for the watcher thread.
struct CrashFacts {
  int signal_number = 0;
  std::uint64_t fault_address = 0;
  char thread_name[64] = {};
  void* frames[max_frames] = {};
  int frame_count = 0;
};

CrashSetup setup;
CrashFacts facts;
std::atomic<bool> crash_seen{false};
std::atomic<bool> crash_handler_installed{false};

constexpr int handled_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

bool copy_path(char (&target)[4096], const std::string& source) {
  if (source.size() >= sizeof(target)) return false;
  std::memcpy(target, source.c_str(), source.size() + 1);
  return true;
}

void write_crash_bytes(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void append_record(const CrashFacts& seen) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  static char record[16384];
  const std::size_t size = format_native_crash_record(
      NativeCrashRecordFacts{now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec),
                             seen.thread_name, signal_name(seen.signal_number), seen.fault_address,
                             seen.frames, seen.frame_count},
      record, sizeof record);
  (void)::mkdir(setup.logs_dir, 0700);
  struct stat existing {};
  if (::stat(setup.panic_log, &existing) == 0 &&
      static_cast<std::uint64_t>(existing.st_size) > panic_log_rotation_limit_bytes) {
    (void)::rename(setup.panic_log, setup.panic_log_old);
  }
  const int fd = ::open(setup.panic_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_crash_bytes(fd, record, size);
  (void)::close(fd);
}

// Waits for the watcher's report, at most the budget.
void wait_for_report() {
  if (setup.wake_write < 0) return;
  const char wake = 1;
  write_crash_bytes(setup.wake_write, &wake, 1);
  pollfd done{setup.done_read, POLLIN, 0};
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long spent =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1'000'000LL;
    if (spent >= setup.budget_ms) return;
    const int ready = ::poll(&done, 1, static_cast<int>(setup.budget_ms - spent));
    if (ready < 0 && errno == EINTR) continue;
    return;
  }
}

void on_crash_signal(int signal_number, siginfo_t* info, void*) {
  // A fault while one is being handled (or a check that already reported
  // itself and now aborts) ends at once with the default action.
  const bool reported = signal_number == SIGABRT && core::fatal_panic_reported();
  if (!crash_seen.exchange(true) && !reported) {
    facts.signal_number = signal_number;
    facts.fault_address = info != nullptr ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    const char* name = core::current_thread_name_for_crash();
    const std::size_t length = ::strnlen(name, sizeof(facts.thread_name) - 1);
    std::memcpy(facts.thread_name, name, length);
    facts.thread_name[length] = '\0';
    facts.frame_count = ::backtrace(facts.frames, max_frames);
    append_record(facts);
    wait_for_report();
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

std::string backtrace_text(const CrashFacts& seen) {
  std::string text;
  for (int i = 0; i < seen.frame_count; ++i) {
    if (!text.empty()) text += '\n';
    text += fmt::format("#{} [0x{:016x}]", i, reinterpret_cast<std::uintptr_t>(seen.frames[i]));
  }
  return text;
}

}  // namespace

core::Status install_native_crash_handler(NativeCrashHandlerOptions options) {
  if (crash_handler_installed.exchange(true))
    return core::fail("native crash handler already installed");
  if (!copy_path(setup.panic_log, options.panic_log.string()) ||
      !copy_path(setup.panic_log_old, options.panic_log.string() + ".old") ||
      !copy_path(setup.logs_dir, options.panic_log.parent_path().string())) {
    return core::fail("native crash handler: panic log path too long");
  }
  setup.budget_ms = static_cast<int>(options.report_budget.count());
  // The first backtrace loads what it needs; the handler's must not.
  void* warm[1];
  (void)::backtrace(warm, 1);
  int wake[2];
  int done[2];
  if (::pipe2(wake, O_CLOEXEC) != 0)
    return core::fail(std::string("native crash handler pipe: ") + std::strerror(errno));
  if (::pipe2(done, O_CLOEXEC) != 0) {
    ::close(wake[0]);
    ::close(wake[1]);
    return core::fail(std::string("native crash handler pipe: ") + std::strerror(errno));
  }
  setup.wake_write = wake[1];
  setup.done_read = done[0];
  std::thread([read_end = wake[0], done_write = done[1], report = std::move(options.report)] {
    core::name_current_thread("crash-watch");
    for (;;) {
      char byte = 0;
      const ssize_t got = ::read(read_end, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1) return;
      if (report) {
        try {
          report(NativeCrash{signal_name(facts.signal_number), facts.fault_address,
                             facts.thread_name, backtrace_text(facts)});
        } catch (...) {
          // The record is on disk; a failed report changes nothing.
        }
      }
      write_crash_bytes(done_write, &byte, 1);
    }
  }).detach();
  struct sigaction action {};
  action.sa_sigaction = &on_crash_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  for (const int signal_number : handled_signals) ::sigaction(signal_number, &action, nullptr);
  return {};
}

}  // namespace platform
