#include "src/commands/window/light_window_animation_ipc.h"

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/window_behaviour/light_window_animation.h"
#include "src/window_behaviour/light_window_geometry.h"
#include "src/window_behaviour/ocr_highlight_session.h"
#include "src/window_behaviour/window_handle.h"
#include "src/platform/display.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;
namespace rl = runtime_logging;

namespace {

constexpr std::uint32_t position_step_flags = platform::swp::showwindow | platform::swp::noactivate;

std::string window_not_found(std::string_view label) { return fmt::format("Window '{}' not found", label); }

// The window's scale from its monitor's DPI.
core::Result<double> window_scale(platform::Hwnd hwnd) {
  const std::uint32_t dpi = platform::get_dpi_for_window(hwnd);
  if (dpi == 0) return core::fail(cw::windows_error_text(platform::Win32Error{platform::error_code::invalid_window_handle}));
  return double(dpi) / double(platform::default_dpi);
}

struct PositionArgs {
  std::string label;
  double from_x, from_y, to_x, to_y, width, height;
  std::uint64_t duration_ms;
  std::optional<std::uint64_t> highlight_session_id;
};

core::Result<PositionArgs, core::Json> decode_position_args(const shell::Invoke& call) {
  constexpr std::string_view command = "animate_light_window_position";
  PositionArgs args{};
  args.label = TRY(shell::decode_arg<std::string>(call, command, "label"));
  args.from_x = TRY(shell::decode_arg<double>(call, command, "fromX"));
  args.from_y = TRY(shell::decode_arg<double>(call, command, "fromY"));
  args.to_x = TRY(shell::decode_arg<double>(call, command, "toX"));
  args.to_y = TRY(shell::decode_arg<double>(call, command, "toY"));
  args.width = TRY(shell::decode_arg<double>(call, command, "width"));
  args.height = TRY(shell::decode_arg<double>(call, command, "height"));
  args.duration_ms = TRY(shell::decode_arg<std::uint64_t>(call, command, "durationMs"));
  args.highlight_session_id = TRY(shell::decode_optional_arg<std::uint64_t>(call, command, "highlightSessionId"));
  // Window-size diagnostics are not sampled by this animation.
  (void)TRY(shell::decode_optional_arg<core::Json>(call, command, "diagnostics"));
  return args;
}

}  // namespace

void animate_light_window_position(shell::Invoke call) {
  auto args = decode_position_args(call);
  if (!args) return call.responder.reject(std::move(args).error());
  shell::App& app = *call.app;
  if (!app.window(args->label)) return call.responder.reject(window_not_found(args->label));
  application_window_runtime::observe_window_visibility(app, args->label, true);
  auto& animation = app.state<cw::LightWindowPositionAnimation>();
  // Taken before anything can fail, so even a failing call stops the running one.
  const std::uint64_t generation = animation.generation.fetch_add(1) + 1;

  auto planned = [&]() -> core::Result<std::pair<platform::Hwnd, cw::PositionAnimationPlan>> {
    const platform::Hwnd hwnd = TRY(cw::window_handle(app, args->label));
    const double scale = TRY(window_scale(hwnd));
    const std::int32_t w = cw::round_to_physical(args->width * scale);
    const std::int32_t h = cw::round_to_physical(args->height * scale);
    const cw::PhysicalRect start = TRY(cw::client_rect_to_outer_rect(
        hwnd, {cw::round_to_physical(args->from_x * scale), cw::round_to_physical(args->from_y * scale), w, h}));
    const cw::PhysicalRect end = TRY(cw::client_rect_to_outer_rect(
        hwnd, {cw::round_to_physical(args->to_x * scale), cw::round_to_physical(args->to_y * scale), w, h}));
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::step,
                    "[light-window-anim] label={} scale={:.3f} logical_from=({:.1f},{:.1f}) logical_to=({:.1f},{:.1f}) "
                    "logical_size={:.1f}x{:.1f} physical_from=({},{}) physical_to=({},{}) duration_ms={}",
                    args->label, scale, args->from_x, args->from_y, args->to_x, args->to_y, args->width, args->height,
                    start.x, start.y, end.x, end.y, args->duration_ms);
    return std::pair{hwnd, cw::PositionAnimationPlan{generation, args->duration_ms, start, end.x, end.y}};
  }();
  if (!planned) return call.responder.reject(planned.error());

  cw::PositionAnimationHooks hooks;
  hooks.current = [&animation, session = args->highlight_session_id, sessions = app.try_state<cw::OcrHighlightSessionState>()](
                      std::uint64_t mine) {
    if (animation.generation.load() != mine) return false;
    if (!session) return true;
    return sessions != nullptr && cw::is_ocr_highlight_session_current(*sessions, *session);
  };
  hooks.place = [hwnd = planned->first](const cw::PhysicalRect& at) -> core::Status {
    auto placed = platform::set_window_pos(hwnd, platform::hwnd_topmost, at.x, at.y, at.width, at.height,
                                           position_step_flags);
    if (!placed) return core::fail(cw::windows_error_text(placed.error()));
    return {};
  };
  hooks.sleep = animation.sleep;
  // Each animation holds one blocking worker for its duration.
  app.runtime().spawn_blocking([plan = planned->second, hooks = std::move(hooks), responder = std::move(call.responder)]() mutable {
    auto finished = cw::run_position_animation(plan, hooks);
    if (!finished) return responder.reject(finished.error());
    responder.resolve(nullptr);
  });
}

void animate_window_size(shell::Invoke call) {
  constexpr std::string_view command = "animate_window_size";
  auto label = shell::decode_arg<std::string>(call, command, "label");
  if (!label) return call.responder.reject(std::move(label).error());
  auto to_width = shell::decode_arg<double>(call, command, "toWidth");
  if (!to_width) return call.responder.reject(std::move(to_width).error());
  auto to_height = shell::decode_arg<double>(call, command, "toHeight");
  if (!to_height) return call.responder.reject(std::move(to_height).error());
  auto duration_ms = shell::decode_arg<std::uint64_t>(call, command, "durationMs");
  if (!duration_ms) return call.responder.reject(std::move(duration_ms).error());
  shell::App& app = *call.app;
  auto window = app.window(*label);
  if (!window) return call.responder.reject(window_not_found(*label));
  auto hwnd = cw::window_handle(app, *label);
  if (!hwnd) return call.responder.reject(hwnd.error());
  auto scale = window_scale(*hwnd);
  if (!scale) return call.responder.reject(scale.error());
  const double s = *scale;
  const auto sizes = cw::size_animation_steps(window->size.width / s, window->size.height / s, *to_width,
                                              *to_height, *duration_ms);
  // Queued at once; the main thread applies them in order. A failed step is skipped.
  for (const auto& [w, h] : sizes) {
    const shell::Size physical{static_cast<std::uint32_t>(std::max(0, cw::round_to_physical(w * s))),
                               static_cast<std::uint32_t>(std::max(0, cw::round_to_physical(h * s)))};
    app.post_to_main_thread([&app, target = *label, physical] { (void)app.set_window_size(target, physical); });
  }
  call.responder.resolve(nullptr);
}

void auto_resize_height(shell::Invoke call) {
  constexpr std::string_view command = "auto_resize_height";
  auto label = shell::decode_arg<std::string>(call, command, "label");
  if (!label) return call.responder.reject(std::move(label).error());
  auto to_height = shell::decode_arg<double>(call, command, "toHeight");
  if (!to_height) return call.responder.reject(std::move(to_height).error());
  shell::App& app = *call.app;
  auto window = app.window(*label);
  if (!window) return call.responder.reject(window_not_found(*label));
  auto hwnd = cw::window_handle(app, *label);
  if (!hwnd) return call.responder.reject(hwnd.error());
  auto scale = window_scale(*hwnd);
  if (!scale) return call.responder.reject(scale.error());
  const shell::Size size{window->size.width,
                         static_cast<std::uint32_t>(std::max(0, cw::round_to_physical(*to_height * *scale)))};
  if (auto set = app.set_window_size(*label, size); !set) return call.responder.reject(set.error());
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
