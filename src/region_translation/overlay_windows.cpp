#include "src/region_translation/overlay_windows.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "src/platform/hresult_error_text.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"

namespace velquist_lib::region_translation {

namespace {

constexpr std::uint32_t visual_ex_style = platform::ws_ex::noactivate | platform::ws_ex::layered |
                                          platform::ws_ex::toolwindow |
                                          platform::ws_ex::transparent | platform::ws_ex::topmost;
constexpr std::uint32_t input_ex_style = platform::ws_ex::noactivate | platform::ws_ex::layered |
                                         platform::ws_ex::toolwindow | platform::ws_ex::topmost;
constexpr auto command_wait = std::chrono::milliseconds(16);

std::int32_t native_code(platform::Win32Error error) {
  return error.code == 0 ? 0 : platform::hresult_from_win32(error.code);
}

RegionTranslationError call_failed(std::string_view stage, std::string_view operation,
                                   platform::Win32Error error) {
  const std::int32_t code = native_code(error);
  return RegionTranslationError{
      RegionTranslationErrorKind::overlay_failed, std::string(stage),
      fmt::format("{} failed: {}", operation, platform::hresult_error_text(code)), code};
}

RegionTranslationError thread_error(std::string_view step) {
  return RegionTranslationError{RegionTranslationErrorKind::overlay_failed, "overlay-thread",
                                std::string(step) + ": overlay thread unavailable", std::nullopt};
}

}  // namespace

OverlayReply<void> register_region_translation_overlay_class() {
  platform::WindowClass window_class;
  window_class.name = std::string(region_translation_overlay_class);
  window_class.procedure = region_translation_overlay_wnd_proc;
  window_class.cursor = platform::load_cursor(platform::idc::arrow);
  auto registered = platform::register_class(window_class);
  if (!registered && registered.error().code != platform::error_code::class_already_exists) {
    return std::unexpected(call_failed("overlay-class", "RegisterClassExW", registered.error()));
  }
  return {};
}

namespace {

std::int32_t native_extent(std::uint32_t value) {
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

core::Result<platform::Hwnd, platform::Win32Error> create_overlay_window(
    const PhysicalRect& bounds, std::uint32_t ex_style, std::intptr_t create_param) {
  platform::CreateWindowParams params;
  params.ex_style = ex_style;
  params.class_name = std::string(region_translation_overlay_class);
  params.style = platform::ws::popup;
  params.x = bounds.x;
  params.y = bounds.y;
  params.width = native_extent(bounds.width);
  params.height = native_extent(bounds.height);
  params.create_param = create_param;
  return platform::create_window_ex(params);
}

OverlayReply<void> exclude_from_capture(platform::Hwnd window) {
  if (auto set = platform::set_window_display_affinity(window, platform::wda::excludefromcapture);
      !set) {
    const std::int32_t code = native_code(set.error());
    return std::unexpected(RegionTranslationError{
        RegionTranslationErrorKind::capture_exclusion_failed, "overlay-exclusion",
        fmt::format("SetWindowDisplayAffinity failed (nativeErrorCode={:#010x})",
                    static_cast<std::uint32_t>(code)),
        code});
  }
  return {};
}

void destroy_quietly(platform::Hwnd window) {
  if (window == platform::null_hwnd) return;
  platform::show_window(window, platform::sw::hide);
  (void)platform::destroy_window(window);
}

// Both drawings of a pair with the input region between them; the visual
// window's crowded sessions.
OverlayReply<std::vector<std::string>> draw_pair(RegionTranslationOverlayWindowEntry& entry,
                                                 const RegionTranslationOverlayWindowPlan& plan,
                                                 const RegionTranslationPatchCache& patches) {
  auto crowded = TRY(render_region_translation_overlay(entry.surface, entry.visual_window, plan,
                                                       OverlayLayer::content, patches));
  TRY(apply_region_translation_overlay_input_region(entry.input_window, plan));
  TRY(render_region_translation_overlay(entry.surface, entry.input_window, plan,
                                        OverlayLayer::placeholders, patches));
  return crowded;
}

OverlayReply<std::vector<std::string>> create_pair(const OverlayIntentEmitter& emit,
                                                   RegionTranslationOverlayWindowMap& windows,
                                                   const RegionTranslationPatchCache& patches,
                                                   RegionTranslationOverlayWindowPlan plan) {
  RegionTranslationOverlayWindowEntry entry;
  entry.state = std::make_unique<RegionTranslationOverlayWindowState>();
  entry.state->emit = emit;
  const PhysicalRect bounds = plan.bounds;
  *entry.state->plan.lock() = std::move(plan);
  auto visual = create_overlay_window(bounds, visual_ex_style, 0);
  if (!visual)
    return std::unexpected(call_failed("overlay-create", "CreateWindowExW", visual.error()));
  entry.visual_window = *visual;
  if (auto excluded = exclude_from_capture(entry.visual_window); !excluded) {
    destroy_quietly(entry.visual_window);
    return std::unexpected(excluded.error());
  }
  auto input = create_overlay_window(bounds, input_ex_style,
                                     reinterpret_cast<std::intptr_t>(entry.state.get()));
  if (!input) {
    destroy_quietly(entry.visual_window);
    return std::unexpected(call_failed("overlay-create", "CreateWindowExW", input.error()));
  }
  entry.input_window = *input;
  auto undo_windows = [&] {
    destroy_quietly(entry.input_window);
    destroy_quietly(entry.visual_window);
  };
  if (auto excluded = exclude_from_capture(entry.input_window); !excluded) {
    undo_windows();
    return std::unexpected(excluded.error());
  }
  auto surface = create_region_translation_overlay_render_surface(bounds.width, bounds.height);
  if (!surface) {
    undo_windows();
    return std::unexpected(surface.error());
  }
  entry.surface = std::move(*surface);
  std::vector<std::string> crowded;
  std::string key;
  {
    auto stored = entry.state->plan.lock();
    if (stored.poisoned()) {
      undo_windows();
      drop_region_translation_overlay_render_surface(entry.surface);
      return std::unexpected(thread_error("read initial window plan"));
    }
    auto drawn = draw_pair(entry, *stored, patches);
    if (!drawn) {
      stored.unique_lock().unlock();
      undo_windows();
      drop_region_translation_overlay_render_surface(entry.surface);
      return std::unexpected(drawn.error());
    }
    crowded = std::move(*drawn);
    key = stored->monitor_id;
  }
  platform::show_window(entry.visual_window, platform::sw::shownoactivate);
  platform::show_window(entry.input_window, platform::sw::shownoactivate);
  windows.insert_or_assign(key, std::move(entry));
  return crowded;
}

void destroy_all(RegionTranslationOverlayWindowMap& windows) {
  for (auto& [id, entry] : windows) destroy_region_translation_overlay_windows(entry);
  windows.clear();
}

}  // namespace

void destroy_region_translation_overlay_windows(RegionTranslationOverlayWindowEntry& entry) {
  if (entry.input_window != platform::null_hwnd)
    platform::show_window(entry.input_window, platform::sw::hide);
  if (entry.visual_window != platform::null_hwnd)
    platform::show_window(entry.visual_window, platform::sw::hide);
  if (entry.input_window != platform::null_hwnd) (void)platform::destroy_window(entry.input_window);
  if (entry.visual_window != platform::null_hwnd)
    (void)platform::destroy_window(entry.visual_window);
  entry.input_window = platform::null_hwnd;
  entry.visual_window = platform::null_hwnd;
  // The input window is gone, so its procedure can no longer reach the state.
  entry.state.reset();
  drop_region_translation_overlay_render_surface(entry.surface);
}

OverlayReply<void> apply_region_translation_overlay_input_region(
    platform::Hwnd input_window, const RegionTranslationOverlayWindowPlan& plan) {
  platform::Region region;
  if (plan.bounds.width != 0 && plan.bounds.height != 0) {
    for (const RegionTranslationOverlayElement& element : plan.elements) {
      if (!element.placeholder || element.placeholder->width == 0 ||
          element.placeholder->height == 0)
        continue;
      const PhysicalRect& grip = *element.placeholder;
      const std::int64_t left = std::max<std::int64_t>(grip.x, plan.bounds.x);
      const std::int64_t top = std::max<std::int64_t>(grip.y, plan.bounds.y);
      const std::int64_t right = std::min<std::int64_t>(
          std::int64_t{grip.x} + grip.width, std::int64_t{plan.bounds.x} + plan.bounds.width);
      const std::int64_t bottom = std::min<std::int64_t>(
          std::int64_t{grip.y} + grip.height, std::int64_t{plan.bounds.y} + plan.bounds.height);
      if (right <= left || bottom <= top) continue;
      auto local = [](std::int64_t value) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
      };
      region.rects.push_back({local(left - plan.bounds.x), local(top - plan.bounds.y),
                              local(right - plan.bounds.x), local(bottom - plan.bounds.y)});
    }
  }
  if (auto set = platform::set_window_rgn(input_window, std::move(region), true); !set) {
    return std::unexpected(region_translation_overlay_call_error("SetWindowRgn handle input",
                                                                 native_code(set.error())));
  }
  return {};
}

OverlayReply<RegionTranslationOverlayUpdateResult> apply_region_translation_overlay_snapshot(
    const OverlayIntentEmitter& emit, RegionTranslationOverlayWindowMap& windows,
    RegionTranslationPatchCache& patches, const RegionTranslationOverlaySnapshot& snapshot) {
  estimate_region_translation_background_patch(snapshot, patches);
  std::optional<RegionTranslationToolbarPlacement> placement =
      compute_region_translation_toolbar_placement(snapshot, system_drag_threshold());
  std::vector<RegionTranslationOverlayWindowPlan> plans = build_region_translation_window_plans(
      snapshot.monitors, snapshot.sessions, snapshot.active_session_id,
      placement ? std::optional(placement->rect) : std::nullopt);
  std::set<std::string> wanted;
  for (const auto& plan : plans) wanted.insert(plan.monitor_id);
  std::set<std::string> crowded;
  for (RegionTranslationOverlayWindowPlan& plan : plans) {
    auto found = windows.find(plan.monitor_id);
    if (found != windows.end()) {
      bool rebuild = false;
      {
        auto stored = found->second.state->plan.lock();
        rebuild = stored.poisoned() || !(stored->bounds == plan.bounds);
      }
      if (rebuild) {
        destroy_region_translation_overlay_windows(found->second);
        windows.erase(found);
        found = windows.end();
      }
    }
    if (found != windows.end()) {
      RegionTranslationOverlayWindowEntry& entry = found->second;
      auto drawn = TRY(draw_pair(entry, plan, patches));
      crowded.insert(drawn.begin(), drawn.end());
      auto stored = entry.state->plan.lock();
      if (stored.poisoned()) return std::unexpected(thread_error("lock window plan"));
      *stored = std::move(plan);
      continue;
    }
    auto drawn = TRY(create_pair(emit, windows, patches, std::move(plan)));
    crowded.insert(drawn.begin(), drawn.end());
  }
  for (auto it = windows.begin(); it != windows.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    destroy_region_translation_overlay_windows(it->second);
    it = windows.erase(it);
  }
  return RegionTranslationOverlayUpdateResult{{crowded.begin(), crowded.end()}, placement};
}

void run_region_translation_overlay_thread(OverlayIntentEmitter emit, OverlayThreadStart start) {
  if (auto registered = register_region_translation_overlay_class(); !registered) {
    (void)start.ready.send(std::unexpected(registered.error()));
    return;
  }
  (void)start.ready.send(OverlayReply<void>{});
  RegionTranslationOverlayWindowMap windows;
  RegionTranslationPatchCache patches;
  for (;;) {
    platform::Message message;
    while (platform::peek_message(message, platform::null_hwnd, 0, 0, platform::pm::remove)) {
      platform::translate_message(message);
      platform::dispatch_message(message);
    }
    auto command = start.commands.recv_for(command_wait);
    if (!command) {
      if (command.error() == core::RecvTimeoutError::timed_out) continue;
      destroy_all(windows);
      patches.clear();
      return;
    }
    if (auto* update = std::get_if<OverlayUpdateCommand>(&*command)) {
      auto result =
          apply_region_translation_overlay_snapshot(emit, windows, patches, update->snapshot);
      if (!result) destroy_all(windows);
      (void)update->reply.send(std::move(result));
      continue;
    }
    auto& shutdown = std::get<OverlayShutdownCommand>(*command);
    destroy_all(windows);
    patches.clear();
    (void)shutdown.reply.send(OverlayReply<void>{});
    return;
  }
}

}  // namespace velquist_lib::region_translation
