#include "src/commands/extension_process_ipc.h"

#include <string>
#include <utility>

#include "src/core/thread.h"
#include "src/extension_processes/extension_process_state.h"

namespace velquist_lib::commands::extension_process {

namespace {

namespace ep = extension_processes;

using Answer = core::Result<core::Json, core::Json>;

template <class Input>
struct InputArgs {
  Input input;
};

template <class Input>
shell::ArgStatus read_args(const shell::ArgReader& in, InputArgs<Input>& args) {
  if (auto repeated = in.refuse_repeated_members("input"); !repeated) return repeated;
  return in.read({{"input", args.input}});
}

using SessionArgs = InputArgs<ep::ExtensionProcessSessionInput>;
using InstanceArgs = InputArgs<ep::ExtensionProcessInstanceInput>;
using InvocationArgs = InputArgs<ep::ExtensionProcessInvocationInput>;
using OperationArgs = InputArgs<ep::ExtensionProcessOperationInput>;
using ReadArgs = InputArgs<ep::ExtensionProcessReadInput>;
using WriteArgs = InputArgs<ep::ExtensionProcessWriteInput>;
using SpawnArgs = InputArgs<ep::ExtensionProcessSpawnInput>;

Answer answer_of(const ep::ProcessStatus& done) {
  if (!done) return core::fail(ep::to_json(done.error()));
  return core::Json(nullptr);
}

Answer answer_of(ep::ProcessResult<core::Json> done) {
  if (!done) return core::fail(ep::to_json(done.error()));
  return std::move(*done);
}

Answer answer_of(const ep::ProcessResult<std::optional<std::string>>& done) {
  if (!done) return core::fail(ep::to_json(done.error()));
  if (!*done) return core::Json(nullptr);
  core::Json bytes = core::Json::array();
  for (char byte : **done) bytes.push_back(static_cast<unsigned char>(byte));
  return bytes;
}

Answer answer_of(const ep::ProcessResult<ep::ExitStatus>& done) {
  if (!done) return core::fail(ep::to_json(done.error()));
  return ep::to_json(*done);
}

// Runs `work` on a thread of its own, which answers when it is done.
template <class Work>
void answer_on_own_thread(ep::ExtensionProcessState& state, Work work, shell::Reply reply) {
  auto registry = state.registry;
  auto thread = core::spawn_named_thread("vq-process-call",
                                         [registry, work = std::move(work), reply]() mutable {
                                           reply.respond(answer_of(work(*registry)));
                                         });
  if (!thread) {
    reply.respond(core::fail(ep::to_json(ep::ExtensionProcessError{
        ep::ExtensionProcessErrorKind::io_failed, "extension process command could not start"})));
  }
}

}  // namespace

shell::CommandFamily command_family() {
  using State = ep::ExtensionProcessState;
  constexpr auto on = shell::RunsOn::runtime;
  return shell::Family<State>("extension_process")
      .later_row<SessionArgs>(
          "extension_process_register_session", on,
          [](State& state, SessionArgs args, shell::Reply reply) {
            answer_on_own_thread(
                state,
                [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                  return ep::register_renderer_session(r, input);
                },
                std::move(reply));
          })
      .later_row<SessionArgs>(
          "extension_process_heartbeat_session", on,
          [](State& state, SessionArgs args, shell::Reply reply) {
            answer_on_own_thread(
                state,
                [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                  return ep::heartbeat_renderer_session(r, input);
                },
                std::move(reply));
          })
      .later_row<SessionArgs>(
          "extension_process_close_session", on,
          [](State& state, SessionArgs args, shell::Reply reply) {
            answer_on_own_thread(
                state,
                [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                  return ep::close_renderer_session(r, input);
                },
                std::move(reply));
          })
      .later_row<SpawnArgs>("extension_process_spawn", on,
                            [](State& state, SpawnArgs args, shell::Reply reply) {
                              answer_on_own_thread(
                                  state,
                                  [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                                    return ep::spawn_extension_process_command(r, input);
                                  },
                                  std::move(reply));
                            })
      .later_row<ReadArgs>("extension_process_read_stdout", on,
                           [](State& state, ReadArgs args, shell::Reply reply) {
                             answer_on_own_thread(
                                 state,
                                 [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                                   return ep::read_extension_process_output(
                                       r, input, ep::OutputStream::stdout_stream);
                                 },
                                 std::move(reply));
                           })
      .later_row<ReadArgs>("extension_process_read_stderr", on,
                           [](State& state, ReadArgs args, shell::Reply reply) {
                             answer_on_own_thread(
                                 state,
                                 [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                                   return ep::read_extension_process_output(
                                       r, input, ep::OutputStream::stderr_stream);
                                 },
                                 std::move(reply));
                           })
      .later_row<WriteArgs>("extension_process_stdin_write", on,
                            [](State& state, WriteArgs args, shell::Reply reply) {
                              answer_on_own_thread(
                                  state,
                                  [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                                    return ep::write_extension_process_stdin(r, input);
                                  },
                                  std::move(reply));
                            })
      .later_row<OperationArgs>(
          "extension_process_stdin_close", on,
          [](State& state, OperationArgs args, shell::Reply reply) {
            answer_on_own_thread(
                state,
                [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                  return ep::close_extension_process_stdin(r, input);
                },
                std::move(reply));
          })
      .later_row<OperationArgs>(
          "extension_process_wait", on,
          [](State& state, OperationArgs args, shell::Reply reply) {
            answer_on_own_thread(
                state,
                [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                  return ep::wait_extension_process(r, input);
                },
                std::move(reply));
          })
      .later_row<OperationArgs>(
          "extension_process_terminate", on,
          [](State& state, OperationArgs args, shell::Reply reply) {
            answer_on_own_thread(
                state,
                [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                  return ep::terminate_extension_process(r, input);
                },
                std::move(reply));
          })
      .later_row<InvocationArgs>(
          "extension_process_close_invocation", on,
          [](State& state, InvocationArgs args, shell::Reply reply) {
            answer_on_own_thread(
                state,
                [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                  return ep::close_extension_process_invocation(r, input);
                },
                std::move(reply));
          })
      .later_row<InstanceArgs>(
          "extension_process_close_instance", on,
          [](State& state, InstanceArgs args, shell::Reply reply) {
            answer_on_own_thread(
                state,
                [input = std::move(args.input)](ep::ExtensionProcessRegistry& r) {
                  return ep::close_extension_process_instance(r, input);
                },
                std::move(reply));
          })
      .done();
}

}  // namespace velquist_lib::commands::extension_process
