#include "src/runtime_logging/async_log_writer.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::runtime_logging {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::string_view writer_thread_name = "runtime-log-writer";
constexpr std::string_view summary_target = "runtime_logging";
constexpr std::string_view ellipsis = "\u2026";

struct QueuedRecord {
  LogLevel level = LogLevel::info;
  std::string target;
  std::optional<std::string> module_path;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::string message;
  std::int64_t unix_ms = 0;
  SteadyTime monotonic;
};

struct QueuedKeyboardCopyDebug {
  KeyboardCopyDebugEvent event;
  std::int64_t unix_ms = 0;
  SteadyTime monotonic;
};

using Ack = std::shared_ptr<std::promise<void>>;

struct FlushRequest {
  Ack ack;  // may be empty
};

struct ShutdownRequest {
  Ack ack;
};

using Message = std::variant<QueuedRecord, QueuedKeyboardCopyDebug, FlushRequest, ShutdownRequest>;

std::size_t admission_limit(LogLevel level) {
  switch (level) {
    case LogLevel::error:
    case LogLevel::warn: return log_queue_capacity;
    case LogLevel::info: return log_info_admission_limit;
    case LogLevel::debug:
    case LogLevel::trace: return log_debug_admission_limit;
  }
  return log_debug_admission_limit;
}

std::size_t dropped_index(LogLevel level) { return static_cast<std::size_t>(level) - 1; }  // error first

std::string_view flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string truncate_log_metadata_field(std::string_view text) {
  if (text.size() <= log_metadata_field_max_bytes) return std::string(text);
  std::size_t cut = log_metadata_field_max_bytes - ellipsis.size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out.append(ellipsis);
  return out;
}

std::string truncate_queued_log_message(std::string_view message) {
  if (message.size() <= log_message_max_bytes) return std::string(message);
  const std::string suffix = fmt::format("{} logMessageTruncated=true originalBytes={}", ellipsis, message.size());
  std::size_t cut = log_message_max_bytes - suffix.size();
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  std::string out(message.substr(0, cut));
  out.append(suffix);
  return out;
}

struct AsyncLogWriter::Shared {
  Shared(std::unique_ptr<LogOutputs> outputs_in, const core::Clock& clock_in)
      : outputs(std::move(outputs_in)), clock(clock_in) {}

  // Raises queued by one while it is below the limit.
  bool reserve(std::size_t limit) {
    std::size_t current = queued.load(std::memory_order_relaxed);
    while (current < limit) {
      if (queued.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }

  // Sends a message whose slot is reserved; false once the writer has stopped.
  bool send(Message&& message) {
    bool wake = false;
    {
      std::lock_guard guard(lock);
      if (closed) return false;
      messages.push_back(std::move(message));
      wake = consumer_waiting;
    }
    if (wake) ready.notify_one();
    return true;
  }

  Message receive() {
    std::unique_lock guard(lock);
    consumer_waiting = true;
    ready.wait(guard, [&] { return !messages.empty(); });
    consumer_waiting = false;
    Message message = std::move(messages.front());
    messages.pop_front();
    return message;
  }

  // After Shutdown: later records are refused and counted, as are any that
  // slipped in behind the Shutdown. Flushes and shutdowns waiting behind it
  // are answered: everything before them has been written.
  void close() {
    std::lock_guard guard(lock);
    closed = true;
    for (const Message& left : messages) {
      if (const auto* record = std::get_if<QueuedRecord>(&left)) count_dropped(record->level);
      if (std::holds_alternative<QueuedKeyboardCopyDebug>(left)) count_dropped(LogLevel::debug);
      if (const auto* flush_request = std::get_if<FlushRequest>(&left); flush_request && flush_request->ack) {
        flush_request->ack->set_value();
      }
      if (const auto* shutdown_request = std::get_if<ShutdownRequest>(&left)) shutdown_request->ack->set_value();
    }
    queued.fetch_sub(messages.size(), std::memory_order_acq_rel);
    messages.clear();
  }

  void count_dropped(LogLevel level) { dropped[dropped_index(level)].fetch_add(1, std::memory_order_relaxed); }

  void emit_log_drop_summary(bool forced);
  void write_record(const LogRecord& record) {
    if (outputs->enabled(record.level, record.target)) outputs->write(record);
  }
  std::string delay_suffix(std::int64_t unix_ms, SteadyTime stamped) const;
  void run();

  std::unique_ptr<LogOutputs> outputs;
  const core::Clock& clock;
  std::atomic<std::size_t> queued{0};
  // Refused records since the last summary, error first.
  std::array<std::atomic<std::uint64_t>, 5> dropped{};
  std::atomic<bool> finished{false};

  // Guards messages, closed and consumer_waiting.
  std::mutex lock;
  std::condition_variable ready;
  std::deque<Message> messages;
  bool closed = false;
  bool consumer_waiting = false;

  // Writer thread only.
  std::optional<SteadyTime> last_summary;
};

void AsyncLogWriter::Shared::emit_log_drop_summary(bool forced) {
  const SteadyTime now = clock.monotonic();
  if (!forced && last_summary &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *last_summary) < log_drop_summary_interval_ms) {
    return;
  }
  std::array<std::uint64_t, 5> counts{};
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    counts[i] = dropped[i].exchange(0, std::memory_order_relaxed);
    total += counts[i];
  }
  if (total == 0) return;
  const std::string message = fmt::format(
      "semanticKind=degraded [logs] event=async-queue-overflow droppedTotal={} droppedTrace={} droppedDebug={} "
      "droppedInfo={} droppedWarn={} droppedError={} queueCapacity={}",
      total, counts[dropped_index(LogLevel::trace)], counts[dropped_index(LogLevel::debug)],
      counts[dropped_index(LogLevel::info)], counts[dropped_index(LogLevel::warn)],
      counts[dropped_index(LogLevel::error)], log_queue_capacity);
  LogRecord record;
  record.level = LogLevel::warn;
  record.target = summary_target;
  record.message = message;
  write_record(record);
  last_summary = now;
}

std::string AsyncLogWriter::Shared::delay_suffix(std::int64_t unix_ms, SteadyTime stamped) const {
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - stamped);
  if (waited < log_slow_queue_delay_ms) return {};
  return fmt::format(" logEventAtUnixMs={} logQueueDelayMs={}", unix_ms, waited.count());
}

void AsyncLogWriter::Shared::run() {
  for (;;) {
    Message message = receive();
    queued.fetch_sub(1, std::memory_order_acq_rel);
    if (auto* queued_record = std::get_if<QueuedRecord>(&message)) {
      emit_log_drop_summary(false);
      const std::string text = queued_record->message + delay_suffix(queued_record->unix_ms, queued_record->monotonic);
      LogRecord record;
      record.level = queued_record->level;
      record.target = queued_record->target;
      record.module_path = queued_record->module_path;
      record.file = queued_record->file;
      record.line = queued_record->line;
      record.message = text;
      write_record(record);
    } else if (auto* keyboard = std::get_if<QueuedKeyboardCopyDebug>(&message)) {
      emit_log_drop_summary(false);
      const KeyboardCopyDebugEvent& e = keyboard->event;
      const std::string text =
          fmt::format("semanticKind=step [kb-copy-debug] scope={} diagnosticId={} msg={} vk=0x{:X} scan=0x{:X} "
                      "flags=0x{:X} injected={} lowerIlInjected={} extended={} altDown={} up={} physical=ctrl={} "
                      "shift={} alt={} logical=ctrl={} shift={} alt={}",
                      e.scope, e.diagnostic_id, e.message_name, e.virtual_key, e.scan_code, e.flags, flag(e.injected),
                      flag(e.lower_il_injected), flag(e.extended), flag(e.alt_down), flag(e.up),
                      flag(e.physical_ctrl), flag(e.physical_shift), flag(e.physical_alt), flag(e.logical_ctrl),
                      flag(e.logical_shift), flag(e.logical_alt)) +
          delay_suffix(keyboard->unix_ms, keyboard->monotonic);
      LogRecord record;
      record.level = LogLevel::debug;
      record.target = summary_target;
      record.message = text;
      write_record(record);
    } else if (auto* flush_request = std::get_if<FlushRequest>(&message)) {
      emit_log_drop_summary(true);
      outputs->flush();
      if (flush_request->ack) flush_request->ack->set_value();
      continue;
    } else if (auto* shutdown_request = std::get_if<ShutdownRequest>(&message)) {
      emit_log_drop_summary(true);
      outputs->flush();
      close();
      shutdown_request->ack->set_value();
      return;
    }
    // Whole lines reach the file once the queue runs dry.
    if (queued.load(std::memory_order_acquire) == 0) outputs->flush();
  }
}

AsyncLogWriter::AsyncLogWriter(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

core::Result<std::unique_ptr<AsyncLogWriter>> AsyncLogWriter::start(std::unique_ptr<LogOutputs> outputs,
                                                                    const core::Clock& clock) {
  auto shared = std::make_shared<Shared>(std::move(outputs), clock);
  std::unique_ptr<AsyncLogWriter> writer(new AsyncLogWriter(shared));
  auto thread = core::spawn_named_thread(std::string(writer_thread_name), [shared] {
    shared->run();
    shared->finished.store(true, std::memory_order_release);
  });
  if (!thread) return core::fail("spawn async logger: " + thread.error().text());
  writer->thread_ = std::move(*thread);
  return writer;
}

AsyncLogWriter::~AsyncLogWriter() { shutdown(log_discard_shutdown_budget_ms); }

bool AsyncLogWriter::enabled(LogLevel level, std::string_view target) const {
  return shared_->outputs->enabled(level, target);
}

void AsyncLogWriter::log(const LogRecord& record) {
  Shared& shared = *shared_;
  if (!shared.outputs->enabled(record.level, record.target)) return;
  if (!shared.reserve(admission_limit(record.level))) {
    shared.count_dropped(record.level);
    return;
  }
  QueuedRecord queued;
  queued.level = record.level;
  queued.target = truncate_log_metadata_field(record.target);
  if (record.module_path) queued.module_path = truncate_log_metadata_field(*record.module_path);
  if (record.file) queued.file = truncate_log_metadata_field(*record.file);
  queued.line = record.line;
  queued.message = truncate_queued_log_message(record.message);
  queued.unix_ms = std::max<std::int64_t>(0, shared.clock.unix_ms());
  queued.monotonic = shared.clock.monotonic();
  const LogLevel level = record.level;
  if (!shared.send(std::move(queued))) {
    shared.queued.fetch_sub(1, std::memory_order_acq_rel);
    shared.count_dropped(level);
  }
}

void AsyncLogWriter::flush() {
  // The flush takes a slot like any message: the writer gives one back for
  // every message it takes.
  if (!shared_->reserve(log_queue_capacity)) return;
  if (!shared_->send(FlushRequest{})) shared_->queued.fetch_sub(1, std::memory_order_acq_rel);
}

void AsyncLogWriter::enqueue_keyboard_copy_debug(KeyboardCopyDebugEvent event) {
  Shared& shared = *shared_;
  if (!shared.reserve(log_debug_admission_limit)) {
    shared.count_dropped(LogLevel::debug);
    return;
  }
  QueuedKeyboardCopyDebug queued{std::move(event), std::max<std::int64_t>(0, shared.clock.unix_ms()),
                                 shared.clock.monotonic()};
  if (!shared.send(std::move(queued))) {
    shared.queued.fetch_sub(1, std::memory_order_acq_rel);
    shared.count_dropped(LogLevel::debug);
  }
}

namespace {

// Reserves a slot under the full capacity, retrying while the queue is full
// until the deadline.
bool reserve_until(AsyncLogWriter::Shared& shared, SteadyTime deadline);

}  // namespace

bool AsyncLogWriter::flush_and_wait(std::chrono::milliseconds budget) {
  const SteadyTime deadline = std::chrono::steady_clock::now() + budget;
  if (!reserve_until(*shared_, deadline)) return false;
  auto ack = std::make_shared<std::promise<void>>();
  std::future<void> done = ack->get_future();
  if (!shared_->send(FlushRequest{ack})) {
    shared_->queued.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  return done.wait_until(deadline) == std::future_status::ready;
}

void AsyncLogWriter::shutdown(std::chrono::milliseconds budget) {
  std::lock_guard guard(control_lock_);
  if (joined_ || !thread_.joinable()) return;
  if (shared_->finished.load(std::memory_order_acquire)) {
    (void)thread_.join();
    joined_ = true;
    return;
  }
  const SteadyTime deadline = std::chrono::steady_clock::now() + budget;
  if (!reserve_until(*shared_, deadline)) return;
  auto ack = std::make_shared<std::promise<void>>();
  std::future<void> done = ack->get_future();
  if (!shared_->send(ShutdownRequest{ack})) {
    shared_->queued.fetch_sub(1, std::memory_order_acq_rel);
  } else if (done.wait_until(deadline) != std::future_status::ready) {
    return;  // left running; a later shutdown may still join it
  }
  (void)thread_.join();
  joined_ = true;
}

std::size_t AsyncLogWriter::queued() const { return shared_->queued.load(std::memory_order_acquire); }

DroppedLogCounts AsyncLogWriter::pending_dropped() const {
  const auto& d = shared_->dropped;
  return {d[dropped_index(LogLevel::trace)].load(), d[dropped_index(LogLevel::debug)].load(),
          d[dropped_index(LogLevel::info)].load(), d[dropped_index(LogLevel::warn)].load(),
          d[dropped_index(LogLevel::error)].load()};
}

namespace {

bool reserve_until(AsyncLogWriter::Shared& shared, SteadyTime deadline) {
  for (;;) {
    if (shared.reserve(log_queue_capacity)) return true;
    const SteadyTime now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                               std::chrono::milliseconds(1)));
  }
}

std::atomic<AsyncLogWriter*> installed_writer{nullptr};

}  // namespace

core::Status start_runtime_log_writer_with(std::unique_ptr<LogOutputs> outputs, const core::Clock& clock) {
  std::unique_ptr<AsyncLogWriter> writer = TRY(AsyncLogWriter::start(std::move(outputs), clock));
  if (auto attached = install_logger(*writer); !attached) {
    writer->shutdown(log_discard_shutdown_budget_ms);
    return core::fail("attach async logger: " + attached.error());
  }
  set_max_log_level(LogLevelFilter::trace);
  // Installed loggers live until exit.
  AsyncLogWriter* expected = nullptr;
  AsyncLogWriter* kept = writer.release();
  if (!installed_writer.compare_exchange_strong(expected, kept)) {
    kept->shutdown(log_discard_shutdown_budget_ms);
    return core::fail("async logger control already installed");
  }
  log_semantic_event(SemanticLogKind::lifecycle,
                     fmt::format("[logs] event=async-writer-started queueCapacity={} debugAdmissionLimit={} "
                                 "infoAdmissionLimit={} messageMaxBytes={} metadataFieldMaxBytes={} "
                                 "dropSummaryIntervalMs={}",
                                 log_queue_capacity, log_debug_admission_limit, log_info_admission_limit,
                                 log_message_max_bytes, log_metadata_field_max_bytes,
                                 log_drop_summary_interval_ms.count()));
  return {};
}

core::Status start_runtime_log_writer(const std::filesystem::path& log_dir, const RuntimeLogState& state) {
  LogFileSinkOptions file;
  file.folder = log_dir;
  return start_runtime_log_writer_with(
      std::make_unique<RuntimeLogOutputs>(state, std::move(file), core::system_clock(), true), core::system_clock());
}

AsyncLogWriter* runtime_log_writer() { return installed_writer.load(std::memory_order_acquire); }

void shutdown_runtime_log_writer(std::chrono::milliseconds budget) {
  if (AsyncLogWriter* writer = runtime_log_writer()) writer->shutdown(budget);
}

void flush_runtime_log(std::chrono::milliseconds budget) {
  if (AsyncLogWriter* writer = runtime_log_writer()) (void)writer->flush_and_wait(budget);
}

void queue_keyboard_copy_debug(KeyboardCopyDebugEvent event) {
  AsyncLogWriter* writer = runtime_log_writer();
  if (writer == nullptr || !log_enabled(LogLevel::debug, summary_target)) return;
  writer->enqueue_keyboard_copy_debug(std::move(event));
}

}  // namespace velquist_lib::runtime_logging
