#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

// What ends a connection's running statement early: an interrupt from
// another thread (the exit), the caller's cancel, or the statement's own
// time limit. SQLite's progress and busy handlers ask should_stop() while a
// statement runs.
namespace velquist_lib::client_sqlite {

enum class StatementStop { none, interrupted, cancelled, time_limit };

class StatementWatch {
 public:
  // Any thread; holds for every statement from now on.
  void interrupt() { interrupted_.store(true, std::memory_order_relaxed); }
  bool interrupted() const { return interrupted_.load(std::memory_order_relaxed); }

  // The owner's thread only, as the rest below.
  void set_cancel(std::stop_token cancel) { cancel_ = std::move(cancel); }

  // A statement starts, with its limit when it has one.
  void begin(std::optional<std::chrono::milliseconds> time_limit);
  void end() {
    deadline_.reset();
    stopped_by_ = StatementStop::none;
  }

  // Whether the running statement must stop; the first reason found stays
  // until end().
  bool should_stop();
  StatementStop stopped_by() const { return stopped_by_; }

  // "interrupted: ..." for the error of a statement that was stopped.
  std::string stop_text() const;

 private:
  std::atomic<bool> interrupted_{false};
  std::stop_token cancel_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::chrono::milliseconds time_limit_{0};
  StatementStop stopped_by_ = StatementStop::none;
};

}  // namespace velquist_lib::client_sqlite
