#include "src/core/thread.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <type_traits>
#include <utility>

#include "src/core/fatal_panic.h"

namespace core {
namespace {

std::atomic<ThreadNameSetter> name_setter{nullptr};

// Static initialisation runs on the main thread, before main().
const std::thread::id main_thread_id = std::this_thread::get_id();

// A plain array, not a string: a thread-local with a destructor can crash the
// Windows build's threads as they end (its storage may be freed before the
// destructor runs), and a crash handler may neither allocate nor lock.
thread_local char this_thread_name_text[128] = {};
static_assert(std::is_trivially_destructible_v<decltype(this_thread_name_text)>);

}  // namespace

void set_thread_name_setter(ThreadNameSetter setter) {
  name_setter.store(setter, std::memory_order_release);
}

void name_current_thread(std::string_view name) {
  const std::size_t kept = std::min(name.size(), sizeof(this_thread_name_text) - 1);
  name.copy(this_thread_name_text, kept);
  this_thread_name_text[kept] = '\0';
  if (ThreadNameSetter setter = name_setter.load(std::memory_order_acquire)) setter(name);
}

std::string current_thread_name() {
  return current_thread_name_for_crash();
}

const char* current_thread_name_for_crash() noexcept {
  if (this_thread_name_text[0] != '\0') return this_thread_name_text;
  return std::this_thread::get_id() == main_thread_id ? "main" : "<unnamed>";
}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.detach();
    name_ = std::move(other.name_);
    thread_ = std::move(other.thread_);
    outcome_ = std::move(other.outcome_);
  }
  return *this;
}

NamedThread::~NamedThread() {
  if (thread_.joinable()) thread_.detach();
}

std::uint64_t current_thread_number() {
  static std::atomic<std::uint64_t> next_number{1};
  thread_local const std::uint64_t number = next_number.fetch_add(1, std::memory_order_relaxed);
  static_assert(std::is_trivially_destructible_v<decltype(number)>);
  return number;
}

Result<void, PanicInfo> NamedThread::join() {
  VQ_CHECK(thread_.joinable());
  VQ_CHECK(thread_.get_id() != std::this_thread::get_id());
  thread_.join();
  return *outcome_;
}

Result<NamedThread, OsError> spawn_named_thread(std::string name, std::function<void()> body) {
  NamedThread handle;
  handle.name_ = name;
  handle.outcome_ = std::make_shared<NamedThread::Outcome>();
  try {
    handle.thread_ =
        std::thread([name = std::move(name), body = std::move(body), outcome = handle.outcome_] {
          *outcome = run_in_panic_boundary(name, [&] {
            name_current_thread(name);
            body();
          });
        });
  } catch (const std::system_error& refused) {
    return fail(OsError{refused.code().value(), refused.code().message()});
  }
  return handle;
}

}  // namespace core
