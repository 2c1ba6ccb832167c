#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/extension_processes/wake_signal.h"
#include "src/platform/child_process.h"

// What a process writes on one of its output streams, held in memory for the
// readers: at most 1 MiB, after which its pump stops reading the pipe until
// a reader has made room, so a fast writer is slowed by its own full pipe.
namespace velquist_lib::extension_processes {

inline constexpr std::uint64_t output_buffer_limit_bytes = 1048576;
inline constexpr std::size_t largest_pipe_read_bytes = 65536;
inline constexpr std::chrono::milliseconds answer_threshold_ms{5};

class OutputBuffer {
 public:
  WakeSignal data;   // a chunk came, or the stream ended or failed
  WakeSignal space;  // a reader took bytes

  // Room below the limit (at least 1), or none once the stream has ended or
  // failed. Waits while the buffer is full; logs its first stall.
  std::optional<std::size_t> wait_for_room(std::string_view stream);
  void push(std::string chunk);
  void mark_ended();
  void mark_failed();

  enum class Take { bytes, ended, failed, empty };
  struct Taken {
    Take outcome = Take::empty;
    std::string bytes;
  };
  // Up to `limit` of the oldest bytes, else what ends the stream, else empty.
  Taken take(std::size_t limit);

  std::uint64_t buffered_bytes();

 private:
  std::mutex mutex_;
  // Guarded by mutex_.
  std::deque<std::string> chunks_;
  std::uint64_t buffered_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  // Set at the first stall in the buffer's life, never cleared.
  std::atomic<bool> back_pressure_{false};
};

// The note each successful standard-input write leaves, for the output pump
// to time the answer that follows it.
class LatestWriteRecord {
 public:
  struct Observation {
    std::string invocation_id;
    std::uint64_t sequence = 0;
    std::chrono::steady_clock::duration elapsed{};
  };
  void record(const std::string& invocation_id);
  // Empties the record when it names `invocation_id`.
  void forget(std::string_view invocation_id);
  // The write the next chunk answers, taken once.
  std::optional<Observation> take_observation();

 private:
  std::atomic<std::uint64_t> counter_{0};
  std::atomic<bool> present_{false};
  std::mutex mutex_;
  // Guarded by mutex_.
  std::optional<std::string> invocation_id_;
  std::chrono::steady_clock::time_point written_at_{};
  std::uint64_t sequence_ = 0;
};

// The pump of one stream: a thread that copies the pipe into the buffer until
// the stream ends or fails, or it is stopped (then a chunk it still reads is
// dropped). `latest_write` only for standard output.
class OutputPump {
 public:
  static std::shared_ptr<OutputPump> start(std::string process_id, platform::PipeEnd pipe,
                                           std::shared_ptr<OutputBuffer> buffer, std::string stream,
                                           std::shared_ptr<LatestWriteRecord> latest_write);
  void stop();
  bool stopped() const { return stopped_.load(); }

 private:
  std::atomic<bool> stopped_{false};
};

}  // namespace velquist_lib::extension_processes
