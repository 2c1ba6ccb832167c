#include "src/native_screenshot_overlay/overlay_thread.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "src/core/thread.h"
#include "src/native_screenshot_overlay/overlay_log.h"
#include "src/native_screenshot_overlay/overlay_window.h"
#include "src/platform/dwm.h"
#include "src/platform/input.h"

namespace velquist_lib::native_screenshot_overlay {

namespace rl = runtime_logging;
using platform::Hwnd;

namespace {

constexpr std::string_view overlay_title = "Velquist Screenshot";

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

std::string system_error_text(std::uint32_t code) {
  return platform::hresult_hex(platform::hresult_from_win32(code));
}

std::vector<std::uint8_t> bgra_of(const image_codec::RgbaImage& image) {
  const std::size_t pixels = image.pixels.size() / 4;
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    out[i * 4] = image.pixels[i * 4 + 2];
    out[i * 4 + 1] = image.pixels[i * 4 + 1];
    out[i * 4 + 2] = image.pixels[i * 4];
    out[i * 4 + 3] = 0xFF;
  }
  return out;
}

// Every window made so far destroyed, the class given back.
void undo_windows(const std::vector<Hwnd>& windows, const std::string& class_name) {
  for (Hwnd window : windows) (void)platform::destroy_window(window);
  (void)platform::unregister_class(class_name);
}

struct StartFailure {
  std::string message;
};

// What the start-up made, for the teardown after the loop or a failure.
struct OverlayRun {
  std::shared_ptr<NativeOverlayState> state;
  std::vector<std::unique_ptr<NativeOverlayWindow>> windows;
  std::string class_name;
  bool class_registered = false;
  bool ready_sent = false;
};

struct VisibilityFold {
  std::size_t windows = 0, visible = 0, cloaked = 0, rect_mismatch = 0, topmost = 0, incomplete = 0;
  std::optional<NativeOverlayWindowVisibility> active;
};

VisibilityFold fold(const std::vector<NativeOverlayWindowVisibility>& records,
                    std::uint64_t active_monitor) {
  VisibilityFold out;
  out.windows = records.size();
  for (const auto& record : records) {
    if (record.visible == true) ++out.visible;
    if (record.cloaked == true) ++out.cloaked;
    if (record.rect_matches == false) ++out.rect_mismatch;
    if (record.topmost) ++out.topmost;
    if (!record.visible || !record.cloaked || !record.rect_matches) ++out.incomplete;
    if (record.monitor == active_monitor && !out.active) out.active = record;
  }
  return out;
}

// Start-up steps 2 to 12; a failure text ends the thread before readiness.
core::Result<void, StartFailure> start_up(NativeOverlayLaunch& launch, OverlayRun& run,
                                          std::chrono::steady_clock::time_point thread_start) {
  auto& flags = launch.flags;
  const auto fail = [](std::string text) { return std::unexpected(StartFailure{std::move(text)}); };
  if (launch.monitors.size() != launch.images.size())
    return fail("native overlay monitors/images length mismatch");
  if (flags.cancel->load()) return fail("native overlay cancelled before create");

  run.class_name = fmt::format("VelquistNativeScreenshotOverlay{}", launch.session_id);
  platform::WindowClass window_class;
  window_class.name = run.class_name;
  window_class.procedure = native_screenshot_overlay_wnd_proc;
  window_class.style = platform::cs::hredraw | platform::cs::vredraw | platform::cs::dblclks;
  window_class.cursor = platform::load_cursor(platform::idc::cross);
  if (auto registered = platform::register_class(window_class); !registered)
    return fail(
        fmt::format("RegisterClassW failed: {}", system_error_text(registered.error().code)));
  run.class_registered = true;
  raise_native_overlay_progress(*flags.progress, NativeOverlayProgress::class_registered);

  run.state = std::make_shared<NativeOverlayState>();
  {
    auto fields = run.state->fields.lock();
    fields->result_sender = std::move(launch.result);
    fields->thread_start = thread_start;
    fields->monitors = launch.monitors;
    fields->progress = flags.progress;
    fields->session_id = launch.session_id;
    fields->active_monitor = launch.active_monitor;
    fields->button_gate = platform::get_async_key_state(platform::vk::lbutton) < 0;
  }

  std::vector<Hwnd> made;
  const std::size_t count = std::min(launch.monitors.size(), launch.images.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (flags.cancel->load()) {
      undo_windows(made, run.class_name);
      run.class_registered = false;
      return fail("native overlay cancelled during create");
    }
    auto window = std::make_unique<NativeOverlayWindow>();
    window->monitor = launch.monitors[i];
    window->state = run.state;
    window->bgra = bgra_of(*launch.images[i]);
    if (flags.cancel->load()) {
      undo_windows(made, run.class_name);
      run.class_registered = false;
      return fail("native overlay cancelled during bitmap prepare");
    }
    platform::CreateWindowParams params;
    params.ex_style = platform::ws_ex::toolwindow | platform::ws_ex::topmost;
    params.class_name = run.class_name;
    params.title = std::string(overlay_title);
    params.style = platform::ws::popup;
    params.x = window->monitor.x;
    params.y = window->monitor.y;
    params.width = static_cast<std::int32_t>(window->monitor.width);
    params.height = static_cast<std::int32_t>(window->monitor.height);
    params.create_param = reinterpret_cast<std::intptr_t>(window.get());
    auto created = platform::create_window_ex(params);
    if (!created) {
      undo_windows(made, run.class_name);
      run.class_registered = false;
      return fail(
          fmt::format("CreateWindowExW failed: {}", system_error_text(created.error().code)));
    }
    run.windows.push_back(std::move(window));
    made.push_back(*created);
    auto fields = run.state->fields.lock();
    if (fields.poisoned()) {
      undo_windows(made, run.class_name);
      run.class_registered = false;
      return fail(fmt::format("native overlay state lock failed: {}", core::poisoned_lock_text));
    }
    fields->windows.push_back(*created);
  }
  raise_native_overlay_progress(*flags.progress, NativeOverlayProgress::windows_created);
  if (flags.cancel->load()) return {};  // the caller ends without a loop

  std::size_t set_window_pos_failures = 0, invalidate_failures = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (auto placed = platform::set_window_pos(
            made[i], platform::hwnd_topmost, 0, 0, 0, 0,
            platform::swp::nomove | platform::swp::nosize | platform::swp::showwindow);
        !placed) {
      ++set_window_pos_failures;
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native_overlay.show_api_failed session={} monitor={} "
                          "api=SetWindowPos error={}",
                          launch.session_id, i, system_error_text(placed.error().code));
    }
    (void)platform::show_window(made[i], platform::sw::show);
    if (auto invalidated = platform::invalidate_rect(made[i], std::nullopt, false); !invalidated) {
      ++invalidate_failures;
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native_overlay.show_api_failed session={} monitor={} "
                          "api=InvalidateRect error={}",
                          launch.session_id, i, system_error_text(invalidated.error().code));
    }
  }
  raise_native_overlay_progress(*flags.progress, NativeOverlayProgress::show_requested);

  std::optional<bool> foreground_accepted;
  if (launch.active_monitor < made.size())
    foreground_accepted = platform::set_foreground_window(made[launch.active_monitor]);

  std::vector<NativeOverlayWindowVisibility> records;
  for (std::size_t i = 0; i < made.size(); ++i)
    records.push_back(
        query_overlay_window_visibility(launch.session_id, made[i], launch.monitors[i], true));
  const VisibilityFold summary = fold(records, launch.active_monitor);
  log_screenshot_line(
      rl::SemanticLogKind::step, overlay_target,
      "[ocr-timing] native_overlay.visibility_snapshot session={} windows={} visible={} "
      "cloaked={} rect_mismatch={} topmost={} incomplete_query_windows={} active_monitor={} "
      "active_visible={} active_cloaked={} active_rect_matches={} active_topmost={} "
      "active_foreground={} foreground_accepted={} set_window_pos_failures={} "
      "invalidate_failures={} elapsed={}ms",
      launch.session_id, summary.windows, summary.visible, summary.cloaked, summary.rect_mismatch,
      summary.topmost, summary.incomplete, launch.active_monitor,
      summary.active ? optional_text(summary.active->visible) : "None",
      summary.active ? optional_text(summary.active->cloaked) : "None",
      summary.active ? optional_text(summary.active->rect_matches) : "None",
      summary.active ? optional_text(summary.active->topmost) : "None",
      summary.active ? optional_text(summary.active->foreground) : "None",
      optional_text(foreground_accepted), set_window_pos_failures, invalidate_failures,
      elapsed_ms(thread_start));
  raise_native_overlay_progress(*flags.progress, NativeOverlayProgress::visibility_snapshot);
  log_screenshot_line(rl::SemanticLogKind::step, overlay_target,
                      "[ocr-timing] native_overlay.windows_ready session={} windows={} init={}ms",
                      launch.session_id, made.size(), elapsed_ms(thread_start));

  run.ready_sent = true;
  if (launch.ready.send(NativeOverlayReadyOk{})) {
    raise_native_overlay_progress(*flags.progress, NativeOverlayProgress::ready_sent);
  } else {
    log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                        "[ocr-timing] native_overlay.ready_signal_failed session={} "
                        "receiver_closed=true",
                        launch.session_id);
  }
  return {};
}

void message_loop(NativeOverlayState& state, const NativeOverlaySignalHandle& flags) {
  platform::Message message;
  while (platform::get_message(message, Hwnd{}, 0, 0) > 0) {
    if (message.message == overlay_cancel_message || flags.cancel->load()) {
      finish_native_overlay(state, NativeOverlayCancel{overlay_input_elapsed_ms(state)});
      continue;
    }
    (void)platform::translate_message(message);
    (void)platform::dispatch_message(message);
  }
}

// The hand-over: the stored outcome sent after every window record is gone.
void hand_over(OverlayRun& run) {
  std::optional<core::OneshotSender<NativeOverlayResult>> sender;
  std::optional<NativeOverlayResult> outcome;
  if (run.state) {
    auto fields = run.state->fields.lock();
    if (fields.poisoned()) {
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native_overlay.completion lock failed: {}",
                          core::poisoned_lock_text);
    } else {
      sender = std::move(fields->result_sender);
      fields->result_sender.reset();
      outcome = std::move(fields->result_slot);
      fields->result_slot.reset();
    }
  }
  for (auto& window : run.windows) release_back_buffer(*window);
  run.windows.clear();
  if (sender && *sender && outcome) (void)sender->send(std::move(*outcome));
  sender.reset();
  if (run.class_registered) (void)platform::unregister_class(run.class_name);
  run.state.reset();
}

}  // namespace

std::string optional_text(const std::optional<bool>& value) {
  if (!value) return "None";
  return *value ? "Some(true)" : "Some(false)";
}

NativeOverlayWindowVisibility query_overlay_window_visibility(std::uint64_t session, Hwnd window,
                                                              const CapturedMonitor& monitor,
                                                              bool log) {
  NativeOverlayWindowVisibility out;
  out.monitor = monitor.index;
  if (!platform::is_window(window)) {
    if (log)
      log_screenshot_line(
          rl::SemanticLogKind::degraded, overlay_target,
          "[ocr-timing] native_overlay.visibility_query_failed session={} monitor={} api=IsWindow "
          "valid=false",
          session, monitor.index);
    return out;
  }
  out.visible = platform::is_window_visible(window);
  if (auto cloaked = platform::dwm_get_window_attribute(window, platform::dwmwa::cloaked)) {
    out.cloaked = *cloaked != 0;
  } else {
    if (log)
      log_screenshot_line(
          rl::SemanticLogKind::degraded, overlay_target,
          "[ocr-timing] native_overlay.visibility_query_failed session={} monitor={} "
          "api=DwmGetWindowAttribute(DWMWA_CLOAKED) error={}",
          session, monitor.index, platform::hresult_hex(cloaked.error()));
  }
  if (auto rect = platform::get_window_rect(window)) {
    const auto saturated = [](std::int64_t value) {
      return static_cast<std::int32_t>(
          std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max()));
    };
    const std::int32_t right = saturated(static_cast<std::int64_t>(monitor.x) + monitor.width);
    const std::int32_t bottom = saturated(static_cast<std::int64_t>(monitor.y) + monitor.height);
    out.rect_matches = rect->left == monitor.x && rect->top == monitor.y && rect->right == right &&
                       rect->bottom == bottom;
    if (!*out.rect_matches)
      if (log)
        log_screenshot_line(
            rl::SemanticLogKind::degraded, overlay_target,
            "[ocr-timing] native_overlay.window_rect_mismatch session={} monitor={} "
            "expected=({},{} {}x{}) actual=({},{} {}x{})",
            session, monitor.index, monitor.x, monitor.y, monitor.width, monitor.height, rect->left,
            rect->top, rect->width(), rect->height());
  } else {
    if (log)
      log_screenshot_line(
          rl::SemanticLogKind::degraded, overlay_target,
          "[ocr-timing] native_overlay.visibility_query_failed session={} monitor={} "
          "api=GetWindowRect error={}",
          session, monitor.index, system_error_text(rect.error().code));
  }
  if (auto ex_style = platform::get_window_long_ptr(window, platform::gwl::exstyle))
    out.topmost = (static_cast<std::uint32_t>(*ex_style) & platform::ws_ex::topmost) != 0;
  out.foreground = platform::get_foreground_window() == window;
  return out;
}

void finish_native_overlay(NativeOverlayState& state, NativeOverlayResult outcome) {
  std::vector<Hwnd> windows;
  {
    auto fields = state.fields.lock();
    if (fields.poisoned()) {
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native_overlay.finish lock failed: {}",
                          core::poisoned_lock_text);
      return;
    }
    if (fields->finished) return;
    fields->finished = true;
    fields->result_slot = std::move(outcome);
    windows = fields->windows;
  }
  for (Hwnd window : windows) (void)platform::destroy_window(window);
  platform::post_quit_message(0);
}

std::uint64_t overlay_input_elapsed_ms(NativeOverlayState& state) {
  auto fields = state.fields.lock();
  if (fields.poisoned()) return 0;
  return elapsed_ms(fields->thread_start);
}

void run_native_screenshot_overlay_thread(NativeOverlayLaunch launch) {
  const NativeOverlaySignalHandle flags = launch.flags;
  const std::uint64_t session = launch.session_id;
  OverlayRun run;
  bool ready_used = false;
  try {
    const auto thread_start = std::chrono::steady_clock::now();
    (void)flags.thread_id->exchange(platform::get_current_thread_id());
    raise_native_overlay_progress(*flags.progress, NativeOverlayProgress::thread_started);
    auto started = start_up(launch, run, thread_start);
    ready_used = run.ready_sent;
    if (!started) {
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native_overlay.thread_failed session={} error={}", session,
                          started.error().message);
      if (flags.cancel->load())
        (void)launch.ready.send(NativeOverlayReadyCancelled{});
      else
        (void)launch.ready.send(NativeOverlayReadyFailed{started.error().message});
      ready_used = true;
    } else if (!run.ready_sent) {
      // Cancelled once the windows existed: they go at once, no loop, no outcome.
      finish_native_overlay(*run.state, NativeOverlayCancel{elapsed_ms(thread_start)});
      {
        auto fields = run.state->fields.lock();
        fields->result_slot.reset();
        fields->result_sender.reset();
      }
      platform::Message quit;
      while (platform::peek_message(quit, Hwnd{}, 0, 0, platform::pm::remove)) {
        if (quit.message != 0x0012) (void)platform::dispatch_message(quit);
      }
      (void)launch.ready.send(NativeOverlayReadyCancelled{});
      ready_used = true;
    } else {
      message_loop(*run.state, flags);
    }
    hand_over(run);
  } catch (...) {
    log_screenshot_line(rl::SemanticLogKind::terminal_failure, "velquist_lib::thread_guard",
                        "[thread-panic] {} panicked; panic hook should have written panic.log",
                        "native-screenshot-overlay");
    if (!ready_used)
      (void)launch.ready.send(NativeOverlayReadyFailed{"native overlay thread panicked"});
    log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                        "[ocr-timing] native_overlay.thread_failed session={} error={}", session,
                        "native overlay thread panicked");
    run.windows.clear();
    run.state.reset();
  }
  // Closed without a value when nobody got one.
  launch.ready = {};
  launch.result = {};
  flags.exited->store(true);
  clear_native_overlay_active_session(session);
}

core::Status start_native_screenshot_overlay_thread(NativeOverlayLaunch launch) {
  const std::string name = native_overlay_thread_name(launch.session_id);
  try {
    std::thread thread([name, launch = std::move(launch)]() mutable {
      core::name_current_thread(name);
      run_native_screenshot_overlay_thread(std::move(launch));
    });
    thread.detach();
  } catch (const std::system_error& error) {
    return core::fail(std::string(error.what()));
  }
  return {};
}

}  // namespace velquist_lib::native_screenshot_overlay
