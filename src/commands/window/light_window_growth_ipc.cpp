#include "src/commands/window/light_window_growth_ipc.h"

#include <fmt/format.h>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/window_behaviour/diagnostics_clock.h"
#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/guarded_window_dispatch.h"
#include "src/window_behaviour/lifecycle_arguments.h"
#include "src/window_behaviour/light_window_growth.h"
#include "src/window_behaviour/ocr_highlight_session.h"
#include "src/core/channel.h"
#include "src/core/uuid.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;

namespace {

constexpr cw::GuardedOperation mutate_guarded_window{"mutate guarded window", false};

core::Result<cw::LogicalFrame, core::Json> decode_geometry(const shell::Invoke& call, std::string_view key) {
  const core::Json value = TRY(shell::decode_arg<core::Json>(call, call.command, key));
  auto frame = cw::read_light_window_geometry(value);
  if (!frame) return core::fail(shell::invalid_args(call.command, key, frame.error()));
  return *frame;
}

struct GrowthArgs {
  std::string label;
  std::string operation_id;
  cw::LogicalFrame from;
  cw::LogicalFrame target;
  std::uint64_t duration_ms = 0;
  cw::ExpectedLifecycle expected;
  std::optional<std::uint64_t> highlight_session_id;
};

core::Result<GrowthArgs, core::Json> decode_growth_args(const shell::Invoke& call) {
  GrowthArgs args;
  args.label = TRY(shell::decode_arg<std::string>(call, call.command, "label"));
  args.operation_id = TRY(shell::decode_arg<std::string>(call, call.command, "operationId"));
  args.from = TRY(decode_geometry(call, "from"));
  args.target = TRY(decode_geometry(call, "target"));
  args.duration_ms = TRY(shell::decode_arg<std::uint64_t>(call, call.command, "durationMs"));
  args.expected = TRY(decode_expected_lifecycle(call));
  args.highlight_session_id = TRY(shell::decode_optional_arg<std::uint64_t>(call, call.command, "highlightSessionId"));
  auto diagnostics = TRY(shell::decode_optional_arg<core::Json>(call, call.command, "diagnostics"));
  if (diagnostics) {
    if (auto checked = cw::check_diagnostics_context(*diagnostics); !checked) {
      return core::fail(shell::invalid_args(call.command, "diagnostics", checked.error()));
    }
  }
  return args;
}

const core::Clock& dispatch_clock(shell::App& app) {
  return app.state<application_window_runtime::ApplicationWindowRuntime>().clock();
}

// One frame on the window thread, its outcome back through a one-answer
// channel; a frame dropped unrun closes the channel without a value.
core::Result<cw::GrowthFrameOutcome> send_growth_frame(shell::App& app, const GrowthArgs& args,
                                                       const cw::LogicalFrame& frame, std::uint64_t revision,
                                                       bool final_frame) {
  auto [sender, receiver] = core::channel<core::Result<cw::GrowthFrameOutcome>>();
  auto handed = app.run_on_main_thread_checked(
      [&app, args, frame, revision, final_frame, sender = std::move(sender)]() mutable {
        std::function<core::Result<cw::GrowthFrameOutcome>(shell::App&)> body =
            [&args, frame, revision, final_frame](shell::App& on) {
              return cw::apply_growth_frame_on_window_thread(on, args.label, args.operation_id, frame, revision,
                                                             final_frame, args.expected);
            };
        auto outcome = cw::dispatch_guarded_window_operation<core::Result<cw::GrowthFrameOutcome>>(
            app, mutate_guarded_window, std::move(body), dispatch_clock(app));
        if (!outcome) {
          (void)sender.send(core::fail(outcome.error()));
        } else {
          (void)sender.send(std::move(*outcome));
        }
      });
  if (!handed) return core::fail(std::string(cw::growth_dispatch_prefix) + handed.error());
  auto received = receiver.recv();
  if (!received) return core::fail(std::string(cw::growth_no_ack_text));
  return std::move(*received);
}

}  // namespace

void animate_light_window_growth_if_lifecycle_current(shell::Invoke call) {
  auto args = decode_growth_args(call);
  if (!args) return call.responder.reject(std::move(args).error());
  for (const cw::LogicalFrame* geometry : {&args->from, &args->target}) {
    if (auto valid = cw::validate_light_window_growth_request(args->label, args->operation_id, *geometry); !valid) {
      return call.responder.reject(valid.error());
    }
  }
  if (args->duration_ms > cw::max_growth_duration_ms) return call.responder.reject(std::string(cw::growth_duration_text));
  shell::App& app = *call.app;
  if (!app.window(args->label)) return call.responder.reject(fmt::format("Window '{}' not found", args->label));
  app.runtime().spawn_blocking([&app, args = std::move(*args), responder = std::move(call.responder)]() mutable {
    std::function<core::Result<bool>(shell::App&)> begin = [&args](shell::App& on) {
      return cw::begin_growth_on_window_thread(on, args.label, args.operation_id, args.target, args.expected);
    };
    auto begun = cw::dispatch_guarded_window_operation<core::Result<bool>>(app, mutate_guarded_window,
                                                                          std::move(begin), dispatch_clock(app));
    if (!begun) return responder.reject(begun.error());
    if (!*begun) return responder.reject(begun->error());
    if (!**begun) return responder.resolve(nullptr);

    const LightWindowGrowthPacing& pacing = app.state<LightWindowGrowthPacing>();
    cw::GrowthLoopHooks hooks;
    hooks.now = pacing.now;
    hooks.sleep_until = pacing.sleep_until;
    hooks.current = [&app, &args, sessions = app.try_state<cw::OcrHighlightSessionState>()] {
      if (!cw::is_window_lifecycle_current(app, args.label, args.expected.version, args.expected.hiding)) return false;
      if (!args.highlight_session_id) return true;
      return sessions != nullptr && cw::is_ocr_highlight_session_current(*sessions, *args.highlight_session_id);
    };
    hooks.send_frame = [&app, &args](const cw::LogicalFrame& frame, std::uint64_t revision, bool final_frame) {
      return send_growth_frame(app, args, frame, revision, final_frame);
    };
    auto ended = cw::run_growth_loop(app.state<cw::LightWindowGrowthState>(),
                                     cw::GrowthRun{args.operation_id, args.from, args.duration_ms}, hooks);
    if (!ended) return responder.reject(ended.error());
    if (!*ended) return responder.resolve(nullptr);
    responder.resolve(cw::light_window_geometry_json(**ended));
  });
}

void retarget_light_window_growth_if_current(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  auto operation_id = shell::decode_arg<std::string>(call, call.command, "operationId");
  if (!operation_id) return call.responder.reject(operation_id.error());
  auto target = decode_geometry(call, "target");
  if (!target) return call.responder.reject(target.error());
  auto expected = decode_expected_lifecycle(call);
  if (!expected) return call.responder.reject(expected.error());
  auto retargeted = cw::retarget_light_window_growth(*call.app, *label, *operation_id, *target, *expected);
  if (!retargeted) return call.responder.reject(retargeted.error());
  call.responder.resolve(*retargeted);
}

void cancel_light_window_growth(shell::Invoke call) {
  auto operation_id = shell::decode_arg<std::string>(call, call.command, "operationId");
  if (!operation_id) return call.responder.reject(operation_id.error());
  auto cancelled = cw::cancel_light_window_growth(call.app->state<cw::LightWindowGrowthState>(), *operation_id);
  if (!cancelled) return call.responder.reject(cancelled.error());
  call.responder.resolve(*cancelled);
}

void get_mini_growth_native_clock(shell::Invoke call) {
  const double received_ms = cw::diagnostics_clock_ms();
  // Fixed for the life of the process.
  static const std::string clock_id = core::new_uuid_v4_text();
  core::Json answer = core::Json::object();
  answer["available"] = false;
  answer["clockId"] = clock_id;
  answer["receivedMs"] = received_ms;
  answer["sentMs"] = cw::diagnostics_clock_ms();
  call.responder.resolve(std::move(answer));
}

}  // namespace velquist_lib::command_wrappers
