#include "src/ocr_highlight/highlight_worker.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "src/ocr_highlight/highlight_geometry.h"
#include "src/ocr_highlight/highlight_outline.h"
#include "src/ocr_highlight/highlight_versions.h"
#include "src/ocr_highlight/highlight_window_bank.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_highlight {

namespace {

using Clock = std::chrono::steady_clock;
using runtime_logging::SemanticLogKind;

// A hand resting on the word still trembles a little.
constexpr std::int32_t pointer_move_slack_px = 4;

// The worker's command queue: many senders, one receiver. Closed once the
// worker has ended; a send then gives the command back.
class CommandChannel {
 public:
  std::optional<OcrHighlightCommand> send(OcrHighlightCommand command) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return command;
      queue_.push_back(std::move(command));
    }
    ready_.notify_all();
    return std::nullopt;
  }

  std::optional<OcrHighlightCommand> receive_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [this] { return !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    OcrHighlightCommand command = std::move(queue_.front());
    queue_.pop_front();
    return command;
  }

  // Commands still queued are dropped; their waiting senders see a closed channel.
  void close() {
    std::deque<OcrHighlightCommand> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(queue_);
    }
    ready_.notify_all();
  }

  bool wait_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, limit, [this] { return closed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<OcrHighlightCommand> queue_;
  bool closed_ = false;
};

std::mutex slot_lock;
std::shared_ptr<CommandChannel> slot;

struct HighlightAnimation {
  std::string diagnostic_id;
  HighlightScene scene;
  Clock::time_point start;
  std::uint64_t session_id = 0;
  std::uint64_t generation = 0;
  PixelRect from_bounds;
};

// The guard's view of the worker: its capture commands go through the same queue.
class CaptureGuardPort final : public ocr_cursor::HighlightCaptureWorker {
 public:
  explicit CaptureGuardPort(std::weak_ptr<CommandChannel> channel) : channel_(std::move(channel)) {}
  bool send_exclude_from_capture(std::uint64_t version,
                                 std::promise<ocr_cursor::HighlightExclusionReply> reply) override {
    return deliver(ExcludeHighlightFromCapture{std::move(reply), version});
  }
  bool send_restore_capture_visibility(std::uint64_t version,
                                       std::promise<core::Status> reply) override {
    return deliver(RestoreHighlightCaptureVisibility{std::move(reply), version});
  }

 private:
  bool deliver(OcrHighlightCommand command) {
    const auto channel = channel_.lock();
    return channel && !channel->send(std::move(command));
  }
  std::weak_ptr<CommandChannel> channel_;
};

class HighlightWorker {
 public:
  explicit HighlightWorker(std::shared_ptr<CommandChannel> channel)
      : channel_(std::move(channel)),
        excluded_from_capture_(ocr_cursor::own_capture_guard_count() != 0) {}

  void run() {
    while (running_) {
      platform::Message message;
      while (platform::peek_message(message, platform::Hwnd{}, 0, 0, platform::pm::remove)) {
        if (message.message == platform::wm::quit) {
          running_ = false;
          break;
        }
        platform::translate_message(message);
        platform::dispatch_message(message);
      }
      if (!running_) break;
      auto command = channel_->receive_until(Clock::now() + highlight_frame_interval);
      if (!command) {
        animation_step();
        hide_when_pointer_moved_on();
        continue;
      }
      std::visit([this](auto& c) { handle(c); }, *command);
    }
    channel_->close();
  }

 private:
  std::optional<ActiveHighlight> active() const {
    if (!active_) return std::nullopt;
    return active_;
  }

  void lifecycle(LifecycleWords words, const std::optional<std::string>& diagnostic_id,
                 std::uint64_t session_id, std::uint64_t generation) {
    log_highlight_lifecycle(words, diagnostic_id, session_id, generation, active(), bank_);
  }

  core::Status remove_highlight() {
    animation_.reset();
    core::Status hidden{};
    if (!bank_.empty()) hidden = commit_highlight_window_group(bank_, {});
    destroy_highlight_windows(bank_);
    committed_displays_.clear();
    active_.reset();
    shown_ = false;
    pointer_at_show_.reset();
    return hidden;
  }

  static bool own_capture_active() { return ocr_cursor::own_capture_guard_count() != 0; }

  static std::optional<std::vector<std::optional<HighlightBitmap>>> render_groups(
      const std::vector<std::optional<HighlightWindowGroup>>& groups) {
    std::vector<std::optional<HighlightBitmap>> bitmaps;
    for (const auto& group : groups) {
      if (!group) {
        bitmaps.emplace_back();
        continue;
      }
      auto bitmap =
          render_highlight_outline(group->width, group->height, group->rects, group->style);
      if (!bitmap) return std::nullopt;
      bitmaps.emplace_back(std::move(bitmap));
    }
    return bitmaps;
  }

  void geometry_mismatch(std::string_view diagnostic_id, std::uint64_t session_id,
                         std::uint64_t generation, std::string_view reason,
                         const HighlightScene& scene) {
    log_highlight_line(
        SemanticLogKind::degraded,
        fmt::format("[ocr.highlight.geometry-mismatch] diagnosticId={} sessionId={} "
                    "generation={} stage=surface_projection outcome=degraded reason={} "
                    "unit=physical_px targetX={} targetY={} targetWidth={} targetHeight={} "
                    "fragmentCount={} displayCount={}",
                    diagnostic_id, session_id, generation, reason, scene.bounds.x, scene.bounds.y,
                    scene.bounds.width, scene.bounds.height, scene.rects.size(),
                    scene.displays.size()));
  }

  core::Result<HighlightShowOutcome> show(ShowHighlight& command) {
    const HighlightVersion version{command.session_id, command.generation};
    lifecycle({"replace", "show_command", "worker_received", "received"}, command.diagnostic_id,
              command.session_id, command.generation);
    if (!is_highlight_request_current(version)) {
      lifecycle({"replace", "show_command", "version_checked", "stale_ignored"},
                command.diagnostic_id, command.session_id, command.generation);
      return HighlightShowOutcome::stale_ignored;
    }
    if (!command.scene) {
      if (auto hidden = remove_highlight(); !hidden) return core::fail(hidden.error());
      return HighlightShowOutcome::cleared;
    }
    HighlightScene& scene = *command.scene;
    const auto groups = plan_highlight_window_groups(scene, scene.bounds);
    if (!groups) {
      geometry_mismatch(command.diagnostic_id, command.session_id, command.generation,
                        "surface_projection_failed", scene);
      (void)remove_highlight();
      return core::fail("render OCR highlight scene");
    }
    bool any = false;
    for (const auto& group : *groups) any = any || group.has_value();
    if (!any) {
      geometry_mismatch(command.diagnostic_id, command.session_id, command.generation,
                        "no_display_intersection", scene);
      (void)remove_highlight();
      return HighlightShowOutcome::cleared;
    }
    const ActiveHighlight identity{command.diagnostic_id, command.session_id, command.generation};
    if (!bank_.empty() && shown_ && scene.displays.size() == bank_.size() &&
        committed_displays_.size() == bank_.size() &&
        highlight_surfaces_equal(scene.displays, committed_displays_, bank_.size())) {
      const bool exclude = own_capture_active();
      if (auto applied = apply_highlight_capture_affinity(bank_, exclude); !applied) {
        (void)remove_highlight();
        return core::fail(format_highlight_affinity_error(applied.error()));
      }
      excluded_from_capture_ = exclude;
      std::lock_guard lock(highlight_version_lock());
      if (!is_current(highlight_version_record(), version))
        return HighlightShowOutcome::stale_ignored;
      animation_ = HighlightAnimation{command.diagnostic_id, std::move(scene),   Clock::now(),
                                      command.session_id,    command.generation, committed_bounds_};
      active_ = identity;
      remember_pointer_at_show();
      return HighlightShowOutcome::applied;
    }
    animation_.reset();
    const auto bitmaps = render_groups(*groups);
    if (!bitmaps) {
      (void)remove_highlight();
      return core::fail("render OCR highlight fragment group");
    }
    const bool exclude = own_capture_active();
    WindowBank fresh;
    const std::size_t count = std::min(bitmaps->size(), groups->size());
    for (std::size_t i = 0; i < count; ++i) {
      auto built = build_window(exclude, (*groups)[i], (*bitmaps)[i]);
      if (!built) {
        destroy_highlight_windows(fresh);
        (void)remove_highlight();
        return core::fail(built.error());
      }
      fresh.push_back(*built);
    }
    std::lock_guard lock(highlight_version_lock());
    if (!is_current(highlight_version_record(), version)) {
      destroy_highlight_windows(fresh);
      return HighlightShowOutcome::stale_ignored;
    }
    std::vector<WindowPlacement> placements;
    for (std::size_t i = 0; i < fresh.size(); ++i) placements.emplace_back(fresh[i], (*groups)[i]);
    if (auto committed = commit_highlight_window_group(bank_, placements); !committed) {
      destroy_highlight_windows(fresh);
      (void)remove_highlight();
      return core::fail(committed.error());
    }
    log_highlight_geometry(command.diagnostic_id, command.session_id, command.generation,
                           "replacement", fresh, scene.displays, *groups, *bitmaps);
    destroy_highlight_windows(bank_);
    bank_ = std::move(fresh);
    committed_displays_ = scene.displays;
    committed_bounds_ = scene.bounds;
    active_ = identity;
    excluded_from_capture_ = exclude;
    shown_ = true;
    remember_pointer_at_show();
    return HighlightShowOutcome::applied;
  }

  static core::Result<platform::Hwnd> build_window(bool exclude,
                                                   const std::optional<HighlightWindowGroup>& group,
                                                   const std::optional<HighlightBitmap>& bitmap) {
    auto window = create_highlight_window();
    if (!window) return window;
    auto fail = [&](std::string text) -> core::Result<platform::Hwnd> {
      (void)platform::destroy_window(*window);
      return core::fail(std::move(text));
    };
    if (auto set = apply_highlight_capture_affinity({*window}, exclude); !set)
      return fail(format_highlight_affinity_error(set.error()));
    if (group.has_value() != bitmap.has_value())
      return fail("OCR highlight render bank is inconsistent");
    if (group) {
      if (auto rendered = render_highlight_bitmap(*window, group->x, group->y, *bitmap); !rendered)
        return fail(rendered.error());
    }
    return window;
  }

  void handle(ShowHighlight& command) { command.reply.set_value(show(command)); }

  void hide_bank(std::string_view action, std::string_view source, std::uint64_t session_id,
                 std::uint64_t generation, core::Status& result) {
    animation_.reset();
    result = bank_.empty() ? core::Status{} : commit_highlight_window_group(bank_, {});
    lifecycle({action, source, "window_bank_committed", result ? "hidden" : "failed"}, std::nullopt,
              session_id, generation);
    destroy_highlight_windows(bank_);
    committed_displays_.clear();
    active_.reset();
    shown_ = false;
    pointer_at_show_.reset();
  }

  void handle(HideHighlight& command) {
    lifecycle({"hide", "hide_command", "worker_received", "received"}, std::nullopt,
              command.session_id, command.generation);
    if (!is_highlight_request_current({command.session_id, command.generation})) {
      lifecycle({"hide", "hide_command", "version_checked", "stale_ignored"}, std::nullopt,
                command.session_id, command.generation);
      command.reply.set_value(HighlightHideOutcome::stale_ignored);
      return;
    }
    core::Status hidden;
    hide_bank("hide", "hide_command", command.session_id, command.generation, hidden);
    if (hidden) {
      command.reply.set_value(HighlightHideOutcome::applied);
    } else {
      command.reply.set_value(core::fail(hidden.error()));
    }
  }

  void handle(ClearHighlight& command) {
    const std::string_view source =
        command.from_session_close ? "session_close_command" : "app_window_close";
    lifecycle({"clear", source, "worker_received", "received"}, std::nullopt, command.session_id,
              command.generation);
    core::Status hidden;
    hide_bank("clear", source, command.session_id, command.generation, hidden);
    if (command.reply) command.reply->set_value(std::move(hidden));
  }

  void handle(ShutdownHighlight&) {
    lifecycle({"shutdown", "app_shutdown", "worker_received", "destroying"}, std::nullopt, 0, 0);
    animation_.reset();
    destroy_highlight_windows(bank_);
    running_ = false;
  }

  void handle(ExcludeHighlightFromCapture& command) {
    command.reply.set_value(exclude(command.token));
    animation_step();
  }

  ocr_cursor::HighlightExclusionReply exclude(std::uint64_t token) {
    if (token != ocr_cursor::highlight_capture_version()) return {0, 0};
    bool visible = false;
    for (platform::Hwnd window : bank_) visible = visible || platform::is_window_visible(window);
    if (!visible) return {0, 0};
    if (excluded_from_capture_) return {1, 0};
    if (auto applied = apply_highlight_capture_affinity(bank_, true); !applied) {
      log_highlight_lifecycle({"hide", "capture_exclusion_fallback", "window_bank_committing",
                               "capture_exclusion_failed"},
                              std::nullopt, 0, token, active(), bank_);
      (void)remove_highlight();
      excluded_from_capture_ = false;
      return {2, static_cast<std::uint32_t>(applied.error())};
    }
    excluded_from_capture_ = true;
    return {1, 0};
  }

  void handle(RestoreHighlightCaptureVisibility& command) {
    core::Status restored{};
    if (command.token == ocr_cursor::highlight_capture_version() && excluded_from_capture_) {
      if (auto applied = apply_highlight_capture_affinity(bank_, false); !applied) {
        restored = core::fail(format_highlight_affinity_error(applied.error()));
      } else {
        excluded_from_capture_ = false;
      }
    }
    command.reply.set_value(std::move(restored));
    animation_step();
  }

  // Where the pointer was when the highlight was asked for: a pointer that
  // moves on while the outline still eases into place has moved on too.
  void remember_pointer_at_show() {
    const auto pointer = platform::get_cursor_pos();
    pointer_at_show_.reset();
    if (pointer) pointer_at_show_ = *pointer;
  }

  // The user has moved on from the word once the pointer, moved since the
  // highlight came up, leaves the outline.
  void hide_when_pointer_moved_on() {
    if (!shown_ || animation_ || bank_.empty()) return;
    const auto pointer = platform::get_cursor_pos();
    if (!pointer) return;
    if (!pointer_at_show_) {
      pointer_at_show_ = *pointer;
      return;
    }
    const PixelRect& b = committed_bounds_;
    const bool inside = pointer->x >= b.x && pointer->y >= b.y &&
                        std::int64_t{pointer->x} < std::int64_t{b.x} + b.width &&
                        std::int64_t{pointer->y} < std::int64_t{b.y} + b.height;
    const bool moved = std::abs(pointer->x - pointer_at_show_->x) > pointer_move_slack_px ||
                       std::abs(pointer->y - pointer_at_show_->y) > pointer_move_slack_px;
    if (inside || !moved) return;
    const std::optional<ActiveHighlight> was = active_;
    core::Status hidden;
    hide_bank("hide", "pointer_moved_away", was ? was->session_id : 0, was ? was->generation : 0,
              hidden);
  }

  // One frame of the pending animation, under the version lock.
  void animation_step() {
    if (!animation_) return;
    std::lock_guard lock(highlight_version_lock());
    const HighlightAnimation& animation = *animation_;
    if (!is_current(highlight_version_record(), {animation.session_id, animation.generation})) {
      animation_.reset();
      return;
    }
    const double elapsed =
        std::chrono::duration<double, std::milli>(Clock::now() - animation.start).count();
    const double t = std::min(1.0, elapsed / highlight_animation_duration.count());
    const double e = highlight_animation_ease(t);
    const PixelRect& from = animation.from_bounds;
    const PixelRect& to = animation.scene.bounds;
    const auto lerp = [e](std::int32_t a, std::int32_t b) {
      return round_saturated(a + (static_cast<double>(b) - a) * e);
    };
    PixelRect frame{lerp(from.x, to.x), lerp(from.y, to.y), lerp(from.width, to.width),
                    lerp(from.height, to.height)};
    if (frame.width < 2) frame.width = 1;
    if (frame.height < 2) frame.height = 1;
    if (!animate_frame(animation.scene, frame)) {
      log_highlight_line(
          SemanticLogKind::degraded,
          fmt::format("[ocr.highlight.geometry-mismatch] diagnosticId={} sessionId={} "
                      "generation={} stage=window_animation outcome=degraded "
                      "reason=animation_commit_failed unit=physical_px targetX={} targetY={} "
                      "targetWidth={} targetHeight={}",
                      animation.diagnostic_id, animation.session_id, animation.generation, to.x,
                      to.y, to.width, to.height));
      (void)remove_highlight();
      return;
    }
    committed_bounds_ = frame;
    if (t >= 1) {
      const auto groups = plan_highlight_window_groups(animation.scene, to);
      const auto bitmaps = groups ? render_groups(*groups) : std::nullopt;
      if (groups && bitmaps) {
        log_highlight_geometry(animation.diagnostic_id, animation.session_id, animation.generation,
                               "animation_final", bank_, animation.scene.displays, *groups,
                               *bitmaps);
      }
      animation_.reset();
    }
    shown_ = true;
  }

  bool animate_frame(const HighlightScene& scene, const PixelRect& frame) {
    const auto groups = plan_highlight_window_groups(scene, frame);
    if (!groups || groups->size() != bank_.size()) return false;
    const auto bitmaps = render_groups(*groups);
    if (!bitmaps) return false;
    const std::size_t count = std::min(bank_.size(), bitmaps->size());
    for (std::size_t i = 0; i < count; ++i) {
      const auto& group = (*groups)[i];
      const auto& bitmap = (*bitmaps)[i];
      if (!group && !bitmap) {
        platform::show_window(bank_[i], platform::sw::hide);
        continue;
      }
      if (!group || !bitmap) return false;
      if (!render_highlight_bitmap(bank_[i], group->x, group->y, *bitmap)) return false;
      if (!platform::set_window_pos(bank_[i], platform::hwnd_topmost, group->x, group->y,
                                    group->width, group->height,
                                    platform::swp::showwindow | platform::swp::noactivate)) {
        return false;
      }
      platform::show_window(bank_[i], platform::sw::shownoactivate);
    }
    return true;
  }

  std::shared_ptr<CommandChannel> channel_;
  bool running_ = true;
  WindowBank bank_;
  std::vector<HighlightDisplaySurface> committed_displays_;
  bool shown_ = false;
  bool excluded_from_capture_ = false;
  std::optional<ActiveHighlight> active_;
  PixelRect committed_bounds_;
  std::optional<HighlightAnimation> animation_;
  std::optional<platform::Point> pointer_at_show_;
};

void run_ocr_highlight_thread(std::shared_ptr<CommandChannel> channel,
                              std::shared_ptr<std::promise<core::Status>> started) {
  try {
    register_highlight_window_class();
    HighlightWorker worker(channel);
    started->set_value(core::Status{});
    worker.run();
  } catch (const std::exception&) {
    log_highlight_line(
        SemanticLogKind::terminal_failure,
        "[thread-panic] ocr-highlight-thread panicked; panic hook should have written "
        "panic.log");
    try {
      started->set_value(core::fail(std::string("OCR highlight thread panicked")));
    } catch (const std::future_error&) {
      // The starter was told already.
    }
    channel->close();
    std::lock_guard lock(slot_lock);
    if (slot == channel) slot.reset();
  }
}

core::Result<std::shared_ptr<CommandChannel>> start_ocr_highlight_thread() {
  {
    std::lock_guard lock(slot_lock);
    if (slot) return slot;
  }
  auto channel = std::make_shared<CommandChannel>();
  auto started = std::make_shared<std::promise<core::Status>>();
  auto ready = started->get_future();
  try {
    std::thread(run_ocr_highlight_thread, channel, started).detach();
  } catch (const std::system_error& error) {
    return core::fail("start OCR highlight thread: " + std::string(error.what()));
  }
  if (ready.wait_for(highlight_start_limit) != std::future_status::ready) {
    return core::fail(std::string("start OCR highlight thread: timed out waiting on channel"));
  }
  if (auto status = ready.get(); !status) return core::fail(status.error());
  {
    std::lock_guard lock(slot_lock);
    slot = channel;
  }
  ocr_cursor::set_highlight_capture_worker(std::make_shared<CaptureGuardPort>(channel));
  return channel;
}

}  // namespace

double highlight_animation_ease(double t) {
  const double rest = 1 - std::clamp(t, 0.0, 1.0);
  return 1 - rest * rest * rest;
}

core::Status send_ocr_highlight_command(OcrHighlightCommand command) {
  auto channel = start_ocr_highlight_thread();
  if (!channel) return core::fail(channel.error());
  auto returned = (*channel)->send(std::move(command));
  if (!returned) return {};
  {
    std::lock_guard lock(slot_lock);
    if (slot == *channel) slot.reset();
  }
  channel = start_ocr_highlight_thread();
  if (!channel) return core::fail(channel.error());
  if ((*channel)->send(std::move(*returned))) {
    return core::fail(std::string("send OCR highlight command: sending on a closed channel"));
  }
  return {};
}

void shut_down_running_ocr_highlight_worker() {
  std::shared_ptr<CommandChannel> channel;
  {
    std::lock_guard lock(slot_lock);
    channel = std::exchange(slot, nullptr);
  }
  // A command after this starts a fresh worker instead of reaching one
  // that is ending, where it would be dropped unanswered. The windows are
  // gone once the worker has ended.
  if (channel && !channel->send(ShutdownHighlight{}))
    (void)channel->wait_closed(highlight_start_limit);
}

bool send_to_running_ocr_highlight_worker(OcrHighlightCommand command) {
  std::shared_ptr<CommandChannel> channel;
  {
    std::lock_guard lock(slot_lock);
    channel = slot;
  }
  return channel && !channel->send(std::move(command));
}

}  // namespace velquist_lib::ocr_highlight
