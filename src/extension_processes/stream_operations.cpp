#include <fmt/format.h>

#include "src/core/deadline_stop.h"
#include "src/core/thread.h"
#include "src/extension_processes/invocation_race.h"
#include "src/extension_processes/process_log.h"
#include "src/extension_processes/process_operations.h"
#include "src/platform/pipe_write.h"

namespace velquist_lib::extension_processes {

namespace {

ExtensionProcessError closed_while(std::string_view doing) {
  return {ExtensionProcessErrorKind::invocation_closed,
          std::string("invocation closed while ") + std::string(doing)};
}

ProcessStatus fail_if_closed(const InvocationRecord& invocation) {
  if (invocation.closed.load())
    return process_failure(ExtensionProcessErrorKind::invocation_closed,
                           std::string(invocation_is_closed_text));
  return {};
}

// Starts the pipe write of `bytes` on a thread of its own, given up at the
// registry's write limit so a process that never reads cannot hold it (nor
// the write that waits for it).
std::shared_ptr<StdinHandOff> hand_off(const RegistryOptions& options,
                                       std::shared_ptr<platform::PipeEnd> pipe, std::string bytes) {
  auto handoff = std::make_shared<StdinHandOff>();
  auto finish = [handoff](bool ok) {
    {
      std::lock_guard lock(handoff->mutex);
      handoff->done = true;
      handoff->succeeded = ok;
    }
    handoff->finished.notify_all();
  };
  auto thread = core::spawn_named_thread(
      "vq-process-stdin", [pipe = std::move(pipe), bytes = std::move(bytes), finish,
                           now = options.now, limit = options.timings.stdin_write_limit] {
        core::DeadlineStop deadline(now, now() + limit);
        finish(
            static_cast<bool>(platform::write_pipe_until_stopped(*pipe, bytes, deadline.token())));
      });
  if (!thread) finish(false);  // a lost worker fails like a failed write
  return handoff;
}

}  // namespace

core::Json to_json(const ExitStatus& status) {
  core::Json json;
  json["exitCode"] = status.exit_code ? core::Json(*status.exit_code) : core::Json(nullptr);
  json["signal"] = status.signal ? core::Json(*status.signal) : core::Json(nullptr);
  return json;
}

ProcessResult<std::optional<std::string>> read_extension_process_output(
    ExtensionProcessRegistry& registry, const ExtensionProcessReadInput& input,
    OutputStream stream) {
  const std::uint64_t limit = input.max_bytes.value_or(default_read_bytes);
  if (limit < 1 || limit > max_read_bytes)
    return process_failure(ExtensionProcessErrorKind::invalid_options,
                           "maxBytes must be between 1 and 262144");
  const auto found = TRY(lookup_extension_process(registry, input.operation));
  TRY(fail_if_closed(*found.invocation));
  auto& buffer = stream == OutputStream::stdout_stream ? *found.handle->stdout_buffer
                                                       : *found.handle->stderr_buffer;
  using Outcome = ProcessResult<std::optional<std::string>>;
  auto outcome = race_invocation_closing(
      *found.invocation, [&](const std::shared_ptr<Waiter>& waiter) -> std::optional<Outcome> {
        buffer.data.listen(waiter);
        auto taken = buffer.take(static_cast<std::size_t>(limit));
        switch (taken.outcome) {
          case OutputBuffer::Take::bytes:
            return Outcome(std::optional<std::string>(std::move(taken.bytes)));
          case OutputBuffer::Take::failed:
            return Outcome(process_failure(ExtensionProcessErrorKind::io_failed,
                                           "process output stream failed"));
          case OutputBuffer::Take::ended:
            return Outcome(std::optional<std::string>());
          case OutputBuffer::Take::empty:
            break;
        }
        return std::nullopt;
      });
  if (!outcome) return std::unexpected(closed_while("reading process output"));
  return std::move(*outcome);
}

ProcessStatus write_extension_process_stdin(ExtensionProcessRegistry& registry,
                                            const ExtensionProcessWriteInput& input) {
  if (input.bytes.size() > max_stdin_write_bytes)
    return process_failure(ExtensionProcessErrorKind::invalid_options,
                           "stdin write must not exceed 262144 bytes");
  const auto found = TRY(lookup_extension_process(registry, input.operation));
  TRY(fail_if_closed(*found.invocation));
  auto& handle = *found.handle;
  const std::uint64_t ticket = handle.stdin_lock.take();
  bool have_turn = false;
  // This call's own hand-off: the write answers once its bytes are in the
  // pipe, or fails when they could not all go there.
  std::shared_ptr<StdinHandOff> own;
  const auto failed_write = [] {
    return ProcessStatus(
        process_failure(ExtensionProcessErrorKind::io_failed, "failed to write process stdin"));
  };
  auto outcome = race_invocation_closing(
      *found.invocation,
      [&](const std::shared_ptr<Waiter>& waiter) -> std::optional<ProcessStatus> {
        if (!have_turn) {
          handle.stdin_lock.turn.listen(waiter);
          if (!handle.stdin_lock.is_turn(ticket)) return std::nullopt;
          have_turn = true;
        }
        std::lock_guard slot(handle.stdin_mutex);
        if (!own) {
          if (!handle.stdin_writer)
            return ProcessStatus(process_failure(ExtensionProcessErrorKind::stdin_closed,
                                                 "process stdin is closed"));
          auto& writer = *handle.stdin_writer;
          if (input.bytes.empty()) {
            handle.latest_write->record(input.operation.invocation_id);
            return ProcessStatus{};
          }
          // A hand-off still running is one whose write was given up when
          // its invocation closed.
          if (writer.last) {
            writer.last->finished.listen(waiter);
            std::lock_guard done(writer.last->mutex);
            if (!writer.last->done) return std::nullopt;
            const bool succeeded = writer.last->succeeded;
            writer.last.reset();
            if (!succeeded) return failed_write();
          }
          own = hand_off(registry.options(), writer.pipe,
                         std::string(input.bytes.begin(), input.bytes.end()));
          writer.last = own;
        }
        own->finished.listen(waiter);
        bool succeeded = false;
        {
          std::lock_guard done(own->mutex);
          if (!own->done) return std::nullopt;
          succeeded = own->succeeded;
        }
        // Its outcome is this call's answer, told to nobody else.
        if (handle.stdin_writer && handle.stdin_writer->last == own)
          handle.stdin_writer->last.reset();
        if (!succeeded) return failed_write();
        handle.latest_write->record(input.operation.invocation_id);
        return ProcessStatus{};
      });
  handle.stdin_lock.release(ticket);
  if (!outcome) {
    forget_invocation_latest_write(*handle.latest_write, input.operation.invocation_id);
    return std::unexpected(closed_while("writing process stdin"));
  }
  if (!*outcome)
    forget_invocation_latest_write(*handle.latest_write, input.operation.invocation_id);
  return std::move(*outcome);
}

ProcessStatus close_extension_process_stdin(ExtensionProcessRegistry& registry,
                                            const ExtensionProcessOperationInput& input) {
  const auto found = TRY(lookup_extension_process(registry, input));
  TRY(fail_if_closed(*found.invocation));
  auto& handle = *found.handle;
  const std::uint64_t ticket = handle.stdin_lock.take();
  auto outcome = race_invocation_closing(
      *found.invocation, [&](const std::shared_ptr<Waiter>& waiter) -> std::optional<bool> {
        handle.stdin_lock.turn.listen(waiter);
        if (!handle.stdin_lock.is_turn(ticket)) return std::nullopt;
        std::optional<StdinWriter> dropped;
        {
          std::lock_guard slot(handle.stdin_mutex);
          dropped = std::move(handle.stdin_writer);
          handle.stdin_writer.reset();
        }
        return true;
      });
  handle.stdin_lock.release(ticket);
  if (!outcome) return std::unexpected(closed_while("closing process stdin"));
  return {};
}

ProcessResult<ExitStatus> wait_extension_process(ExtensionProcessRegistry& registry,
                                                 const ExtensionProcessOperationInput& input) {
  const auto found = TRY(lookup_extension_process(registry, input));
  TRY(fail_if_closed(*found.invocation));
  const auto started = std::chrono::steady_clock::now();
  using Outcome = ProcessResult<ExitStatus>;
  auto outcome = race_invocation_closing(
      *found.invocation,
      [&](const std::shared_ptr<Waiter>&) -> std::optional<Outcome> {
        auto status = query_extension_process_exit_status(*found.handle);
        if (!status) return Outcome(std::unexpected(status.error()));
        if (*status) return Outcome(**status);
        return std::nullopt;
      },
      registry.options().timings.wait_poll);
  if (!outcome) return std::unexpected(closed_while("waiting for process"));
  if (*outcome && process_step_logging_enabled()) {
    log_process_step(fmt::format("event=wait_complete elapsed_ms={}",
                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count()));
  }
  return std::move(*outcome);
}

}  // namespace velquist_lib::extension_processes
