#include "src/commands/window/light_window_animation_ipc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/platform/display.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/window_behaviour/light_window_animation.h"
#include "src/window_behaviour/light_window_geometry.h"
#include "src/window_behaviour/ocr_highlight_session.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::window::light_window_animation {

namespace {

namespace cw = commands::window;
namespace rl = runtime_logging;

constexpr std::uint32_t position_step_flags = platform::swp::showwindow | platform::swp::noactivate;

// The running position animation's generation and pacing, the highlight
// sessions an animation may be bound to, the app for the windows.
struct LightWindowAnimationContext {
  shell::App& app;
  cw::LightWindowPositionAnimation& animation;
  // Null without highlight sessions: an animation bound to one never starts.
  cw::OcrHighlightSessionState* sessions = nullptr;
};

std::string window_not_found(std::string_view label) {
  return fmt::format("Window '{}' not found", label);
}

// The window's scale from its monitor's DPI.
core::Result<double> window_scale(platform::Hwnd hwnd) {
  const std::uint32_t dpi = platform::get_dpi_for_window(hwnd);
  if (dpi == 0)
    return core::fail(
        cw::windows_error_text(platform::Win32Error{platform::error_code::invalid_window_handle}));
  return double(dpi) / double(platform::default_dpi);
}

// Window-size diagnostics ("diagnostics") are not sampled by this animation.
struct PositionArgs {
  std::string label;
  double from_x = 0, from_y = 0, to_x = 0, to_y = 0, width = 0, height = 0;
  std::uint64_t duration_ms = 0;
  std::optional<std::uint64_t> highlight_session_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, PositionArgs& args) {
  return in.read({{"label", args.label},
                  {"fromX", args.from_x},
                  {"fromY", args.from_y},
                  {"toX", args.to_x},
                  {"toY", args.to_y},
                  {"width", args.width},
                  {"height", args.height},
                  {"durationMs", args.duration_ms},
                  {"highlightSessionId", args.highlight_session_id}});
}

struct SizeArgs {
  std::string label;
  double to_width = 0;
  double to_height = 0;
  std::uint64_t duration_ms = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, SizeArgs& args) {
  return in.read({{"label", args.label},
                  {"toWidth", args.to_width},
                  {"toHeight", args.to_height},
                  {"durationMs", args.duration_ms}});
}

struct HeightArgs {
  std::string label;
  double to_height = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, HeightArgs& args) {
  return in.read({{"label", args.label}, {"toHeight", args.to_height}});
}

using Context = LightWindowAnimationContext;

core::Result<cw::PositionAnimationPlan> plan_position_animation(platform::Hwnd hwnd,
                                                                const PositionArgs& args,
                                                                std::uint64_t generation) {
  const double scale = TRY(window_scale(hwnd));
  const std::int32_t w = cw::round_to_physical(args.width * scale);
  const std::int32_t h = cw::round_to_physical(args.height * scale);
  const cw::PhysicalRect start =
      TRY(cw::client_rect_to_outer_rect(hwnd, {cw::round_to_physical(args.from_x * scale),
                                               cw::round_to_physical(args.from_y * scale), w, h}));
  const cw::PhysicalRect end =
      TRY(cw::client_rect_to_outer_rect(hwnd, {cw::round_to_physical(args.to_x * scale),
                                               cw::round_to_physical(args.to_y * scale), w, h}));
  VQ_LOG_SEMANTIC(
      rl::SemanticLogKind::step,
      "[light-window-anim] label={} scale={:.3f} logical_from=({:.1f},{:.1f}) "
      "logical_to=({:.1f},{:.1f}) "
      "logical_size={:.1f}x{:.1f} physical_from=({},{}) physical_to=({},{}) duration_ms={}",
      args.label, scale, args.from_x, args.from_y, args.to_x, args.to_y, args.width, args.height,
      start.x, start.y, end.x, end.y, args.duration_ms);
  return cw::PositionAnimationPlan{generation, args.duration_ms, start, end.x, end.y};
}

core::Result<core::Json> animate_position(Context& context, PositionArgs args) {
  shell::App& app = context.app;
  if (!app.window(args.label)) return core::fail(window_not_found(args.label));
  application_window_runtime::observe_window_visibility(app, args.label, true);
  cw::LightWindowPositionAnimation& animation = context.animation;
  // Taken before anything can fail, so even a failing call stops the running one.
  const std::uint64_t generation = animation.generation.fetch_add(1) + 1;
  const platform::Hwnd hwnd = TRY(cw::window_handle(app, args.label));
  const cw::PositionAnimationPlan plan = TRY(plan_position_animation(hwnd, args, generation));

  cw::PositionAnimationHooks hooks;
  hooks.current = [&animation, session = args.highlight_session_id,
                   sessions = context.sessions](std::uint64_t mine) {
    if (animation.generation.load() != mine) return false;
    if (!session) return true;
    return sessions != nullptr && cw::is_ocr_highlight_session_current(*sessions, *session);
  };
  hooks.place = [hwnd](const cw::PhysicalRect& at) -> core::Status {
    auto placed = platform::set_window_pos(hwnd, platform::hwnd_topmost, at.x, at.y, at.width,
                                           at.height, position_step_flags);
    if (!placed) return core::fail(cw::windows_error_text(placed.error()));
    return {};
  };
  hooks.clock = animation.clock;
  TRY(cw::run_position_animation(plan, hooks));
  return core::Json(nullptr);
}

core::Result<core::Json> animate_size(Context& context, SizeArgs args) {
  shell::App& app = context.app;
  auto window = app.window(args.label);
  if (!window) return core::fail(window_not_found(args.label));
  const platform::Hwnd hwnd = TRY(cw::window_handle(app, args.label));
  const double s = TRY(window_scale(hwnd));
  const auto sizes = cw::size_animation_steps(window->size.width / s, window->size.height / s,
                                              args.to_width, args.to_height, args.duration_ms);
  // Queued at once; the main thread applies them in order. A failed step is skipped.
  for (const auto& [w, h] : sizes) {
    const shell::Size physical{
        static_cast<std::uint32_t>(std::max(0, cw::round_to_physical(w * s))),
        static_cast<std::uint32_t>(std::max(0, cw::round_to_physical(h * s)))};
    app.post_to_main_thread(
        [&app, target = args.label, physical] { (void)app.set_window_size(target, physical); });
  }
  return core::Json(nullptr);
}

core::Result<core::Json> resize_height(Context& context, HeightArgs args) {
  shell::App& app = context.app;
  auto window = app.window(args.label);
  if (!window) return core::fail(window_not_found(args.label));
  const platform::Hwnd hwnd = TRY(cw::window_handle(app, args.label));
  const double scale = TRY(window_scale(hwnd));
  const shell::Size size{
      window->size.width,
      static_cast<std::uint32_t>(std::max(0, cw::round_to_physical(args.to_height * scale)))};
  TRY(app.set_window_size(args.label, size));
  return core::Json(nullptr);
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("light_window_animation")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        return Context{
            .app = app,
            .animation = *TRY(shell::registered<cw::LightWindowPositionAnimation>(app)),
            .sessions = shell::registered<cw::OcrHighlightSessionState>(app).value_or(nullptr),
        };
      })
      // Each animation holds one blocking worker for its duration.
      .row<PositionArgs>("animate_light_window_position", shell::RunsOn::blocking_pool,
                         [](Context& context, PositionArgs args) {
                           return animate_position(context, std::move(args));
                         })
      .row<SizeArgs>(
          "animate_window_size", shell::RunsOn::runtime,
          [](Context& context, SizeArgs args) { return animate_size(context, std::move(args)); })
      .row<HeightArgs>(
          "auto_resize_height", shell::RunsOn::arrival,
          [](Context& context, HeightArgs args) { return resize_height(context, std::move(args)); })
      .done();
}

}  // namespace velquist_lib::commands::window::light_window_animation
