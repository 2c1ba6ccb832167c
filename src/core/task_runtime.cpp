#include "src/core/task_runtime.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/core/panic.h"
#include "src/core/thread.h"

namespace core {
namespace {

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

struct TimerState {
  std::mutex mutex;
  // Guarded by mutex. The timer is touched only under the lock, so cancel()
  // may come from any thread.
  bool cancelled = false;
  std::optional<boost::asio::steady_timer> timer;
  std::function<void()> task;
};

// Set on the runtime's own threads, so shutdown() can refuse to join itself.
thread_local const void* current_runtime = nullptr;
static_assert(std::is_trivially_destructible_v<decltype(current_runtime)>);

std::size_t async_thread_count(std::size_t requested) {
  if (requested != 0) return requested;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

constexpr std::size_t default_blocking_threads = 8;

}  // namespace

void TimerHandle::cancel() {
  if (!state_) return;
  auto state = std::static_pointer_cast<TimerState>(state_);
  std::function<void()> dropped;
  std::lock_guard lock(state->mutex);
  state->cancelled = true;
  dropped = std::move(state->task);
  if (state->timer) state->timer->cancel();
}

struct TaskRuntime::Impl {
  explicit Impl(Options chosen) : options(std::move(chosen)) {}

  Options options;
  // Destroyed explicitly by ~TaskRuntime while the rest is intact, since
  // dropping a queued task may run code that calls back into the runtime.
  std::optional<boost::asio::io_context> async_context{std::in_place};
  std::optional<boost::asio::io_context> blocking_context{std::in_place};
  std::stop_source stop;
  // Set before the contexts stop. A stopped context on Windows (the I/O
  // completion port) still hands out the handlers queued ahead of its stop
  // notice, so every task checks this before it runs.
  std::atomic<bool> dropping{false};

  std::mutex shutdown_mutex;  // held for a whole shutdown(), so a second caller waits for it
  std::mutex mutex;
  // Guarded by mutex.
  bool accepting = true;
  std::optional<WorkGuard> async_work;
  std::optional<WorkGuard> blocking_work;
  std::vector<NamedThread> threads;
  std::map<std::uint64_t, std::weak_ptr<TimerState>> timers;
  std::uint64_t next_timer_id = 0;

  Status start_threads(boost::asio::io_context& context, std::size_t count,
                       const std::string& name) {
    for (std::size_t i = 0; i < count; ++i) {
      auto started = spawn_named_thread(name, [this, &context] {
        current_runtime = this;
        context.run();
      });
      if (!started)
        return fail("start task runtime thread " + name + ": " + started.error().text());
      threads.push_back(std::move(*started));
    }
    return {};
  }

  void post(boost::asio::io_context& context, const std::string& thread_name,
            std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (!accepting) return;
    boost::asio::post(context, [this, task = std::move(task), &thread_name] {
      if (dropping.load()) return;
      (void)run_in_panic_boundary(thread_name, task);
    });
  }

  void finish_timer(std::uint64_t id) {
    std::lock_guard lock(mutex);
    timers.erase(id);
  }
};

TaskRuntime::TaskRuntime() : TaskRuntime(Options{}) {}

TaskRuntime::TaskRuntime(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->async_work.emplace(impl_->async_context->get_executor());
  impl_->blocking_work.emplace(impl_->blocking_context->get_executor());
  Status started;
  {
    std::lock_guard lock(impl_->mutex);
    started = impl_->start_threads(*impl_->async_context,
                                   async_thread_count(impl_->options.async_threads),
                                   impl_->options.async_thread_name);
    if (started) {
      started = impl_->start_threads(*impl_->blocking_context,
                                     impl_->options.blocking_threads != 0
                                         ? impl_->options.blocking_threads
                                         : default_blocking_threads,
                                     impl_->options.blocking_thread_name);
    }
  }
  if (!started) {
    // A runtime without its threads cannot do its work; the ones started are joined first.
    shutdown();
    panic(started.error());
  }
}

TaskRuntime::~TaskRuntime() {
  shutdown();
  impl_->async_context.reset();
  impl_->blocking_context.reset();
}

void TaskRuntime::spawn(std::function<void()> task) {
  impl_->post(*impl_->async_context, impl_->options.async_thread_name, std::move(task));
}

void TaskRuntime::spawn_blocking(std::function<void()> task) {
  impl_->post(*impl_->blocking_context, impl_->options.blocking_thread_name, std::move(task));
}

TimerHandle TaskRuntime::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto state = std::make_shared<TimerState>();
  state->task = std::move(task);
  std::lock_guard lock(impl_->mutex);
  if (!impl_->accepting) {
    state->cancelled = true;
    state->task = nullptr;
    return TimerHandle(state);
  }
  const std::uint64_t id = impl_->next_timer_id++;
  impl_->timers.emplace(id, state);
  std::lock_guard timer_lock(state->mutex);
  state->timer.emplace(*impl_->async_context, std::max(delay, std::chrono::milliseconds::zero()));
  state->timer->async_wait([impl = impl_.get(), id, state](const boost::system::error_code&) {
    std::function<void()> due;
    {
      std::lock_guard fired_lock(state->mutex);
      if (!state->cancelled && !impl->dropping.load()) due = std::move(state->task);
      state->timer.reset();
    }
    impl->finish_timer(id);
    if (due) (void)run_in_panic_boundary(impl->options.async_thread_name, due);
  });
  return TimerHandle(state);
}

boost::asio::io_context& TaskRuntime::io_context() {
  return *impl_->async_context;
}

std::stop_token TaskRuntime::stop_token() const {
  return impl_->stop.get_token();
}

void TaskRuntime::shutdown() {
  VQ_CHECK(current_runtime != impl_.get());
  std::lock_guard shutting_down(impl_->shutdown_mutex);
  std::vector<NamedThread> threads;
  std::map<std::uint64_t, std::weak_ptr<TimerState>> timers;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->accepting) return;
    impl_->accepting = false;
    impl_->dropping = true;
    impl_->async_work.reset();
    impl_->blocking_work.reset();
    // Stopped contexts run no further handler: queued work stays unrun.
    impl_->async_context->stop();
    impl_->blocking_context->stop();
    threads = std::move(impl_->threads);
  }
  impl_->stop.request_stop();
  for (auto& thread : threads) (void)thread.join();
  {
    std::lock_guard lock(impl_->mutex);
    timers = std::move(impl_->timers);
  }
  // The timers go before their context does; a later cancel() only sets the flag.
  for (auto& [id, weak] : timers) {
    if (auto state = weak.lock()) {
      std::function<void()> dropped;
      std::lock_guard lock(state->mutex);
      state->cancelled = true;
      dropped = std::move(state->task);
      state->timer.reset();
    }
  }
}

}  // namespace core
