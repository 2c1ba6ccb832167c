#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/ocr_window/ocr_window_host.h"

// The host's ports as a script: a virtual clock that the host's waits move,
// a window that exists or not, becomes valid after a delay (or never), and
// answers its show as told. What the host did is kept as a list of words.
namespace velquist_lib::ocr_window::testing {

class ScriptedHostPorts final : public OcrHostPorts {
 public:
  // Per window made: ms after its making until its handle is valid; none: never.
  std::deque<std::optional<int>> ready_after_ms;
  std::optional<int> ready_after_default = 0;
  // Answers of the show, in order; an empty queue shows.
  std::deque<core::Status> show_answers;
  // ms after a destroy until the window is gone; none: never.
  std::optional<int> gone_after_ms = 0;
  bool lease_refused = false;
  std::string not_ready_text = "the underlying handle is not available";

  bool exists = false;
  std::vector<std::string> done;
  std::set<std::uint64_t> active_leases;
  std::vector<std::string> lease_reasons;

  bool window_exists() override {
    if (destroyed_at && gone_after_ms && elapsed(*destroyed_at) >= *gone_after_ms) {
      exists = false;
      destroyed_at.reset();
    }
    return exists;
  }
  core::Result<bool> build_or_adopt() override {
    if (window_exists()) {
      done.push_back("adopt");
      return false;
    }
    done.push_back("build");
    exists = true;
    made_at = clock;
    if (!ready_after_ms.empty()) {
      ready_after = ready_after_ms.front();
      ready_after_ms.pop_front();
    } else {
      ready_after = ready_after_default;
    }
    return true;
  }
  core::Status validate_hwnd() override {
    if (exists && ready_after && elapsed(made_at) >= *ready_after) return {};
    return core::fail(not_ready_text);
  }
  core::Status read_native_handle() override { return validate_hwnd(); }
  core::Status apply_native_material() override {
    done.push_back("material");
    return {};
  }
  core::Status bind_host() override {
    done.push_back("bind");
    return {};
  }
  void clear_host_binding() override { done.push_back("unbind"); }
  void install_focus_handler() override { done.push_back("focus-handler"); }
  core::Status destroy_window() override {
    done.push_back("destroy");
    destroyed_at = clock;
    return {};
  }
  core::Status show_with_lifecycle(std::string_view reveal_intent) override {
    done.push_back("show " + std::string(reveal_intent));
    if (show_answers.empty()) return {};
    core::Status answer = show_answers.front();
    show_answers.pop_front();
    return answer;
  }
  void forget_after_failed_show() override { done.push_back("forget"); }
  core::Result<std::uint64_t> begin_activity_lease(std::string_view reason) override {
    if (lease_refused) return core::fail("application window runtime state poisoned");
    lease_reasons.emplace_back(reason);
    active_leases.insert(next_lease);
    return next_lease++;
  }
  core::Status finish_activity_lease(std::uint64_t lease_id) override {
    done.push_back("finish " + std::to_string(lease_id));
    active_leases.erase(lease_id);
    return {};
  }
  void record_memory_phase(std::string_view phase) override {
    done.push_back("phase " + std::string(phase));
  }
  void schedule_memory_phase(std::string phase, std::chrono::milliseconds delay) override {
    done.push_back("phase later " + phase + " " + std::to_string(delay.count()));
  }
  std::chrono::steady_clock::time_point now() override { return clock; }
  void sleep_for(std::chrono::milliseconds duration) override { clock += duration; }

  std::chrono::steady_clock::time_point clock{};
  std::uint64_t next_lease = 1;

  // How many times the host touched a window (made, adopted, destroyed or showed it).
  int window_operations() const {
    int count = 0;
    for (const auto& word : done) {
      if (word == "build" || word == "adopt" || word == "destroy" || word.starts_with("show "))
        ++count;
    }
    return count;
  }

 private:
  long long elapsed(std::chrono::steady_clock::time_point since) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock - since).count();
  }

  std::chrono::steady_clock::time_point made_at{};
  std::optional<std::chrono::steady_clock::time_point> destroyed_at;
  std::optional<int> ready_after;
};

}  // namespace velquist_lib::ocr_window::testing
