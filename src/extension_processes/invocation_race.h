#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <type_traits>

#include "src/extension_processes/process_handle.h"

// An operation raced against the closing of its invocation: each round the
// waiter listens to the invocation and to what the attempt waits for, then
// the two are looked at in a fresh random order.
namespace velquist_lib::extension_processes {

inline bool coin_flip() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  static_assert(std::is_trivially_destructible_v<decltype(generator)>);
  return (generator() & 1U) != 0;
}

// `attempt(waiter)` listens with the waiter and answers its result once it
// has one. None when the invocation closed first. `poll` bounds each wait.
template <class Attempt>
auto race_invocation_closing(InvocationRecord& invocation, Attempt attempt,
                             std::optional<std::chrono::milliseconds> poll = std::nullopt)
    -> decltype(attempt(std::declval<const std::shared_ptr<Waiter>&>())) {
  for (;;) {
    auto waiter = std::make_shared<Waiter>();
    invocation.closing.listen(waiter);
    const bool closed_first = coin_flip();
    if (closed_first && invocation.closed.load()) return std::nullopt;
    if (auto done = attempt(waiter)) return done;
    if (invocation.closed.load()) return std::nullopt;
    if (poll)
      waiter->wait(std::chrono::steady_clock::now() + *poll);
    else
      waiter->wait();
  }
}

}  // namespace velquist_lib::extension_processes
