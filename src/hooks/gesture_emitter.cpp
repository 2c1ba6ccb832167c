#include "src/hooks/gesture_emitter.h"

#include <exception>
#include <string>

#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {
constexpr std::string_view gesture_log_target = "velquist_lib::hooks::gesture_state_machine";
constexpr std::chrono::seconds idle_wait{3600};
}  // namespace

GestureEmitter::GestureEmitter(const core::Clock& clock, InputContinuity& continuity,
                               GestureStateMachines& machines,
                               const std::atomic<bool>& matching_paused, EventSink sink)
    : clock_(clock),
      continuity_(continuity),
      machines_(machines),
      matching_paused_(matching_paused),
      sink_(std::move(sink)) {}

void GestureEmitter::post(GestureDispatch dispatch) {
  {
    std::lock_guard lock(inbox_mutex_);
    if (stopped_) return;
    inbox_.push_back(std::move(dispatch));
  }
  inbox_changed_.notify_one();
}

void GestureEmitter::pump() {
  std::deque<GestureDispatch> arrived;
  {
    std::lock_guard lock(inbox_mutex_);
    arrived.swap(inbox_);
  }
  const auto now = clock_.monotonic();
  std::vector<GestureDispatch> due;
  {
    std::lock_guard lock(queue_mutex_);
    while (!queue_.empty() && queue_.top().due <= now) {
      due.push_back(queue_.top());
      queue_.pop();
    }
  }
  for (const auto& gesture : due) {
    if (machines_.generation(gesture.event.slot) == gesture.generation &&
        continuity_.is_current(gesture.event.input_epoch)) {
      emit(gesture.event);
    }
  }
  for (auto& dispatch : arrived) {
    if (dispatch.scheduled) {
      // A due time already past goes out on the next pass.
      std::lock_guard lock(queue_mutex_);
      queue_.push(std::move(dispatch));
    } else if (continuity_.is_current(dispatch.event.input_epoch)) {
      emit(dispatch.event);
    }
  }
}

void GestureEmitter::wake() {
  {
    std::lock_guard lock(inbox_mutex_);
    woken_ = true;
  }
  inbox_changed_.notify_one();
}

void GestureEmitter::run() {
  for (;;) {
    pump();
    std::chrono::nanoseconds wait = idle_wait;
    {
      std::lock_guard lock(queue_mutex_);
      if (!queue_.empty()) {
        const auto remaining = queue_.top().due - clock_.monotonic();
        wait = remaining.count() > 0
                   ? std::chrono::duration_cast<std::chrono::nanoseconds>(remaining)
                   : std::chrono::nanoseconds{0};
      }
    }
    std::unique_lock lock(inbox_mutex_);
    if (stopped_) return;
    inbox_changed_.wait_for(lock, wait, [this] { return stopped_ || woken_ || !inbox_.empty(); });
    woken_ = false;
    if (stopped_) return;
  }
}

void GestureEmitter::stop() {
  {
    std::lock_guard lock(inbox_mutex_);
    stopped_ = true;
    inbox_.clear();
  }
  inbox_changed_.notify_all();
}

std::size_t GestureEmitter::scheduled_count() const {
  std::lock_guard lock(queue_mutex_);
  return queue_.size();
}

void GestureEmitter::emit(const GestureEvent& event) {
  const std::string name =
      std::string(gesture_slot_text(event.slot)) + " " + std::string(gesture_kind_text(event.kind));
  if (matching_paused_.load()) {
    shell::log(shell::LogLevel::debug, gesture_log_target, "[gesture] paused, skip " + name);
    return;
  }
  shell::log(shell::LogLevel::trace, gesture_log_target, "[gesture] emit " + name);
  if (!sink_) return;
  try {
    sink_(gesture_event_name, to_json(event));
  } catch (const std::exception& fault) {
    shell::log(shell::LogLevel::error, gesture_log_target,
               std::string("[thread-panic] gesture-emitter.emit panicked; panic hook should have "
                           "written panic.log: ") +
                   fault.what());
  }
}

}  // namespace velquist_lib::hooks
