#include "src/core/panic.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "src/core/fatal_panic.h"
#include "src/core/thread.h"

namespace core {
namespace {

struct HookSlot {
  std::mutex mutex;
  // Guarded by mutex; empty means the default hook.
  std::shared_ptr<const PanicHook> hook;
};

HookSlot& hook_slot() {
  static HookSlot slot;
  return slot;
}

std::atomic<bool> fatal_reported{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Set while this thread runs the hook, so a panic inside the hook cannot recurse.
thread_local bool reporting_panic = false;
static_assert(std::is_trivially_destructible_v<decltype(reporting_panic)>);

PanicLocation location_of(const std::source_location& where) {
  return PanicLocation{where.file_name(), where.line(), where.column()};
}

}  // namespace

std::string panic_location_text(const PanicLocation& location) {
  return fmt::format("{}:{}:{}", location.file, location.line, location.column);
}

void set_panic_hook(PanicHook hook) {
  auto installed = hook ? std::make_shared<const PanicHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(hook_slot().mutex);
  hook_slot().hook = std::move(installed);
}

PanicHook take_panic_hook() {
  std::shared_ptr<const PanicHook> taken;
  {
    std::lock_guard lock(hook_slot().mutex);
    taken = std::exchange(hook_slot().hook, nullptr);
  }
  if (!taken) return PanicHook(&default_panic_hook);
  return *taken;
}

void default_panic_hook(const PanicInfo& panic) {
  std::string text = fmt::format("thread '{}' panicked", panic.thread_name);
  if (panic.location) text += " at " + panic_location_text(*panic.location);
  text += ":\n" + panic.message + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void report_panic(const PanicInfo& panic) noexcept {
  try {
    std::shared_ptr<const PanicHook> hook;
    if (!reporting_panic) {
      std::lock_guard lock(hook_slot().mutex);
      hook = hook_slot().hook;
    }
    if (!hook) {
      default_panic_hook(panic);
      return;
    }
    reporting_panic = true;
    try {
      (*hook)(panic);
    } catch (...) {
      // The hook itself failed; the panic must still be seen.
      default_panic_hook(panic);
    }
    reporting_panic = false;
  } catch (...) {
    reporting_panic = false;
    std::fputs("panic could not be reported\n", stderr);
  }
}

PanicError::PanicError(std::string message, const std::source_location& where)
    : message_(std::move(message)), location_(location_of(where)) {}

void panic(std::string message, const std::source_location& where) {
  throw PanicError(std::move(message), where);
}

PanicInfo panic_info_for(const std::exception_ptr& error, std::string_view thread_name) {
  PanicInfo panic;
  panic.thread_name = thread_name.empty() ? current_thread_name() : std::string(thread_name);
  try {
    std::rethrow_exception(error);
  } catch (const PanicError& raised) {
    panic.message = raised.what();
    panic.location = raised.location();
  } catch (const std::exception& thrown) {
    panic.message = thrown.what();
  } catch (const std::string& text) {
    panic.message = text;
  } catch (const char* text) {
    panic.message = text ? text : std::string(non_string_panic_payload_text);
  } catch (...) {
    panic.message = std::string(non_string_panic_payload_text);
  }
  return panic;
}

Result<void, PanicInfo> run_in_panic_boundary(std::string_view thread_name,
                                              const std::function<void()>& body) {
  try {
    body();
    return {};
  } catch (...) {
    PanicInfo panic = panic_info_for(std::current_exception(), thread_name);
    report_panic(panic);
    return fail(std::move(panic));
  }
}

void check_failed(std::string_view condition, const std::source_location& where) noexcept {
  fatal_reported.store(true, std::memory_order_release);
  try {
    PanicInfo panic{current_thread_name(), fmt::format("check failed: {}", condition),
                    location_of(where)};
    report_panic(panic);
  } catch (...) {
    std::fputs("check failed\n", stderr);
  }
  std::abort();
}

void end_process_with_panic(const PanicInfo& panic) noexcept {
  fatal_reported.store(true, std::memory_order_release);
  report_panic(panic);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(panic_exit_code);
}

bool fatal_panic_reported() noexcept {
  return fatal_reported.load(std::memory_order_acquire);
}

void install_terminate_panic_report() {
  std::set_terminate([] {
    fatal_reported.store(true, std::memory_order_release);
    try {
      PanicInfo panic;
      if (const std::exception_ptr current = std::current_exception()) {
        panic = panic_info_for(current);
      } else {
        panic.thread_name = current_thread_name();
        panic.message = "terminate called without an active exception";
      }
      report_panic(panic);
    } catch (...) {
      std::fputs("terminate called\n", stderr);
    }
    std::abort();
  });
}

}  // namespace core
