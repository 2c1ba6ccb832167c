#include "src/extension_processes/output_buffer.h"

#include <fmt/format.h>

#include <vector>

#include "src/core/thread.h"
#include "src/extension_processes/process_log.h"

namespace velquist_lib::extension_processes {

std::optional<std::size_t> OutputBuffer::wait_for_room(std::string_view stream) {
  std::optional<std::chrono::steady_clock::time_point> stall_start;
  for (;;) {
    auto waiter = std::make_shared<Waiter>();
    space.listen(waiter);
    bool closed = false;
    std::optional<std::size_t> room;
    std::optional<std::uint64_t> stalled_at;
    {
      std::lock_guard lock(mutex_);
      if (ended_ || failed_) {
        closed = true;
      } else if (buffered_ < output_buffer_limit_bytes) {
        room = static_cast<std::size_t>(output_buffer_limit_bytes - buffered_);
      } else if (!stall_start && !back_pressure_.exchange(true)) {
        stall_start = std::chrono::steady_clock::now();
        stalled_at = buffered_;
      }
    }
    if (stalled_at) {
      log_process_step(
          fmt::format("event=stream_backpressure stream={} state=blocked buffered_bytes={}", stream,
                      *stalled_at));
    }
    const auto since_stall = [&] {
      return whole_ms(std::chrono::steady_clock::now() - *stall_start);
    };
    if (closed) {
      if (stall_start)
        log_process_step(
            fmt::format("event=stream_backpressure stream={} state=closed elapsed_ms={}", stream,
                        since_stall()));
      return std::nullopt;
    }
    if (room) {
      if (stall_start)
        log_process_step(
            fmt::format("event=stream_backpressure stream={} state=resumed elapsed_ms={}", stream,
                        since_stall()));
      return room;
    }
    waiter->wait();
  }
}

void OutputBuffer::push(std::string chunk) {
  {
    std::lock_guard lock(mutex_);
    buffered_ += chunk.size();
    chunks_.push_back(std::move(chunk));
  }
  data.notify_all();
}

void OutputBuffer::mark_ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  data.notify_all();
  space.notify_all();
}

void OutputBuffer::mark_failed() {
  {
    std::lock_guard lock(mutex_);
    failed_ = true;
  }
  data.notify_all();
  space.notify_all();
}

OutputBuffer::Taken OutputBuffer::take(std::size_t limit) {
  Taken taken;
  {
    std::lock_guard lock(mutex_);
    if (buffered_ == 0) {
      taken.outcome = failed_ ? Take::failed : ended_ ? Take::ended : Take::empty;
      return taken;
    }
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffered_, limit));
    taken.bytes.reserve(wanted);
    while (taken.bytes.size() < wanted && !chunks_.empty()) {
      std::string& front = chunks_.front();
      const std::size_t needed = wanted - taken.bytes.size();
      if (front.size() <= needed) {
        taken.bytes += front;
        chunks_.pop_front();
      } else {
        // The rest of a split chunk stays at the front for the next read.
        taken.bytes.append(front, 0, needed);
        front.erase(0, needed);
      }
    }
    buffered_ -= taken.bytes.size();
    taken.outcome = Take::bytes;
  }
  space.notify_all();
  return taken;
}

std::uint64_t OutputBuffer::buffered_bytes() {
  std::lock_guard lock(mutex_);
  return buffered_;
}

void LatestWriteRecord::record(const std::string& invocation_id) {
  const std::uint64_t sequence = counter_.fetch_add(1) + 1;
  {
    std::lock_guard lock(mutex_);
    invocation_id_ = invocation_id;
    written_at_ = std::chrono::steady_clock::now();
    sequence_ = sequence;
  }
  present_.store(true);
}

void LatestWriteRecord::forget(std::string_view invocation_id) {
  std::lock_guard lock(mutex_);
  if (invocation_id_ && *invocation_id_ == invocation_id) {
    invocation_id_.reset();
    present_.store(false);
  }
}

std::optional<LatestWriteRecord::Observation> LatestWriteRecord::take_observation() {
  if (!present_.exchange(false)) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!invocation_id_) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  return Observation{*invocation_id_, sequence_,
                     now > written_at_ ? now - written_at_ : std::chrono::steady_clock::duration{}};
}

std::shared_ptr<OutputPump> OutputPump::start(std::string process_id, platform::PipeEnd pipe,
                                              std::shared_ptr<OutputBuffer> buffer,
                                              std::string stream,
                                              std::shared_ptr<LatestWriteRecord> latest_write) {
  auto pump = std::make_shared<OutputPump>();
  auto body = [pump, process_id = std::move(process_id),
               pipe = std::make_shared<platform::PipeEnd>(std::move(pipe)),
               buffer = std::move(buffer), stream = std::move(stream),
               latest_write = std::move(latest_write)] {
    std::vector<char> scratch;
    for (;;) {
      if (pump->stopped()) break;
      const auto room = buffer->wait_for_room(stream);
      if (!room || pump->stopped()) break;
      scratch.resize(std::min(*room, largest_pipe_read_bytes));
      auto got = platform::read_pipe(*pipe, scratch.data(), scratch.size());
      if (pump->stopped()) break;
      if (!got) {
        buffer->mark_failed();
        break;
      }
      if (*got == 0) {
        buffer->mark_ended();
        break;
      }
      if (latest_write) {
        if (auto observed = latest_write->take_observation()) {
          const auto elapsed = whole_ms(observed->elapsed);
          if (elapsed >= answer_threshold_ms.count()) {
            log_process_step(fmt::format(
                "event=stdout_observed_after_stdin_write process_id={} "
                "correlation=latest_successful_write invocation_id={} sequence={} elapsed_ms={} "
                "bytes={}",
                loggable_identifier(process_id), loggable_identifier(observed->invocation_id),
                observed->sequence, elapsed, *got));
          }
        }
      }
      buffer->push(std::string(scratch.data(), *got));
    }
    pipe->close();
  };
  auto thread = core::spawn_named_thread("vq-process-pump", std::move(body));
  if (!thread) buffer->mark_failed();
  return pump;
}

void OutputPump::stop() {
  stopped_.store(true);
}

}  // namespace velquist_lib::extension_processes
