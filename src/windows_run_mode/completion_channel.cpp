#include "src/windows_run_mode/completion_channel.h"

#include "src/platform/loopback_socket.h"
#include "src/windows_run_mode/run_mode_protocol.h"

namespace velquist_lib::windows_run_mode {

struct CompletionReceiver::Impl {
  platform::LoopbackListener listener;
};

CompletionReceiver::CompletionReceiver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompletionReceiver::~CompletionReceiver() = default;

core::Result<std::unique_ptr<CompletionReceiver>> CompletionReceiver::open() {
  auto listener = platform::LoopbackListener::listen();
  if (!listener)
    return core::fail("bind secondary completion receiver: " + listener.error().text());
  auto impl = std::make_unique<Impl>();
  impl->listener = std::move(*listener);
  return std::unique_ptr<CompletionReceiver>(new CompletionReceiver(std::move(impl)));
}

std::uint16_t CompletionReceiver::port() const {
  return impl_->listener.port();
}

std::optional<core::Result<core::Json>> CompletionReceiver::accept_message() {
  auto accepted = impl_->listener.try_accept();
  if (!accepted)
    return core::Result<core::Json>(
        core::fail("accept primary completion reply: " + accepted.error().text()));
  if (!*accepted) return std::nullopt;
  platform::LoopbackSocket connection = std::move(**accepted);
  if (auto limited = connection.set_receive_timeout(completion_socket_limit_ms); !limited)
    return core::Result<core::Json>(
        core::fail("configure primary completion reply: " + limited.error().text()));
  // The run-mode protocol's own reader, so the line limit holds wherever the
  // line feed falls.
  auto line = read_run_mode_protocol_line(connection);
  if (!line) return core::Result<core::Json>(core::fail(line.error()));
  auto parsed = core::parse_json(*line);
  if (!parsed) return core::Result<core::Json>(core::fail(parse_failure(parsed.error().text())));
  return core::Result<core::Json>(std::move(*parsed));
}

core::Status send_protocol_message(std::uint16_t port, const core::Json& message) {
  auto connected = platform::LoopbackSocket::connect(port, completion_socket_limit_ms);
  if (!connected)
    return core::fail("connect secondary completion receiver: " + connected.error().text());
  if (auto limited = connected->set_send_timeout(completion_socket_limit_ms); !limited)
    return core::fail("configure secondary completion reply: " + limited.error().text());
  return write_run_mode_protocol_message(*connected, message);
}

}  // namespace velquist_lib::windows_run_mode
