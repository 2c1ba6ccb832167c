#include "src/platform/standin/webview_windows.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "src/core/utf.h"
#include "src/platform/clipboard.h"
#include "src/platform/input.h"
#include "src/platform/standin/callback_queue.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/page_input.h"
#include "src/platform/windowing.h"

namespace platform::standin {

namespace {

constexpr std::string_view window_class_name = "VelquistWebviewWindow";
// A thread message the window thread answers by running one queued task.
constexpr std::uint32_t run_task_message = wm::app + 0x71;
constexpr std::int32_t default_client_width_px = 800;
constexpr std::int32_t default_client_height_px = 600;
// How long a caller waits for the window thread or Chromium before failing.
constexpr std::chrono::seconds window_step_limit{20};
// MK_LBUTTON, MK_RBUTTON and MK_MBUTTON of a mouse message's key state.
constexpr WParam mouse_buttons_held = 0x0001 | 0x0002 | 0x0010;

bool is_mouse_press(std::uint32_t message) {
  return message == wm::lbuttondown || message == wm::lbuttondblclk || message == wm::rbuttondown ||
         message == wm::rbuttondblclk || message == wm::mbuttondown || message == wm::mbuttondblclk;
}

// The desktop clipboard's Unicode text, as an edit control's paste reads it.
std::optional<std::string> desktop_clipboard_text() {
  const std::shared_ptr<Desktop> desktop = current_desktop();
  if (!desktop) return std::nullopt;
  for (const ClipboardItem& item : clipboard_model(*desktop).items()) {
    if (item.format != clipboard_format::unicode_text) continue;
    std::u16string text(item.bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(item.bytes[2 * i] | (item.bytes[2 * i + 1] << 8));
    if (const std::size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    return core::utf16_to_utf8_lossy(text);
  }
  return std::nullopt;
}

struct PageEntry {
  Hwnd hwnd;
  bool own = false;  // in a window of our own
  bool visible = true;
  std::optional<WebviewBounds> bounds;
  std::optional<PageWindowTarget> applied;
  std::shared_ptr<PageInputTranslator> input =
      std::make_shared<PageInputTranslator>(desktop_clipboard_text);
};

// Centred on the primary monitor's work area, as a new window appears.
Rect default_placement(const std::vector<MonitorSpec>& monitors, std::int32_t width,
                       std::int32_t height) {
  Rect area{0, 0, 1920, 1080};
  for (const MonitorSpec& monitor : monitors) {
    if (monitor.primary || monitors.size() == 1)
      area = monitor.work_area.empty() ? monitor.rect : monitor.work_area;
  }
  const std::int32_t left = area.left + std::max(0, (area.width() - width) / 2);
  const std::int32_t top = area.top + std::max(0, (area.height() - height) / 2);
  return Rect{left, top, left + width, top + height};
}

}  // namespace

struct WebviewWindows::Shared : std::enable_shared_from_this<Shared> {
  Shared(std::shared_ptr<Desktop> on, ApplyPageWindow with, ForwardPageInput forwarding,
         ForwardPageDrop dropping)
      : desktop(std::move(on)),
        apply(std::move(with)),
        forward(std::move(forwarding)),
        forward_drop(std::move(dropping)),
        queue("vq-webview-windows") {}

  std::shared_ptr<Desktop> desktop;
  const ApplyPageWindow apply;
  const ForwardPageInput forward;
  const ForwardPageDrop forward_drop;
  CallbackQueue queue;  // Chromium is told here, one change at a time
  ThreadId window_thread = 0;
  std::uint64_t observer = 0;
  std::uint64_t input_observer = 0;
  std::uint64_t drop_observer = 0;
  std::future<void> thread_ended;

  mutable std::mutex mutex;
  // Guarded by mutex; never held while calling into the model or Chromium.
  std::map<std::string, PageEntry> pages;
  std::map<std::uintptr_t, int> own_window_pages;  // our windows, with how many pages each hosts
  // The page window a press gave the mouse capture, until its last button is let go.
  Hwnd pressed_window;
  std::map<std::uint64_t, std::function<void()>> tasks;
  std::uint64_t next_task = 1;

  // Runs task on the window thread and waits for it.
  core::Status on_window_thread(std::function<void()> task) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex);
      id = next_task++;
      tasks[id] = [task = std::move(task), done] {
        task();
        done->set_value();
      };
    }
    if (auto posted = post_thread_message(window_thread, run_task_message, id, 0); !posted) {
      std::lock_guard lock(mutex);
      tasks.erase(id);
      return core::fail("the webview window thread has ended (" +
                        std::to_string(posted.error().code) + ")");
    }
    if (finished.wait_for(window_step_limit) != std::future_status::ready) {
      return core::fail("the webview window thread did not answer");
    }
    return {};
  }

  void run_task(std::uint64_t id) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      auto found = tasks.find(id);
      if (found == tasks.end()) return;
      task = std::move(found->second);
      tasks.erase(found);
    }
    task();
  }

  // What the page should show now, from the model.
  PageWindowTarget target_of(const PageEntry& page) const {
    PageWindowTarget target;
    auto info = desktop->window_info(page.hwnd);
    if (!info) return target;
    // A page in a window of its own shows whenever the window does, whoever
    // showed it (the shell, or the program's own ShowWindow).
    target.visible = (page.own || page.visible) && info->visible && !info->minimized;
    target.dpi = info->dpi == 0 ? 96 : info->dpi;
    const Rect client = info->client_rect;
    // In a window of its own the page fills the client area, whoever sized it.
    if (page.bounds && !page.own) {
      target.viewport = Rect{client.left + page.bounds->x, client.top + page.bounds->y,
                             client.left + page.bounds->x + page.bounds->width,
                             client.top + page.bounds->y + page.bounds->height};
    } else {
      target.viewport = client;
    }
    return target;
  }

  // On the queue: brings the page's Chromium window to what the model shows.
  core::Status sync_now(const std::string& label) {
    PageEntry entry;
    {
      std::lock_guard lock(mutex);
      auto found = pages.find(label);
      if (found == pages.end()) return {};
      entry = found->second;
    }
    const PageWindowTarget target = target_of(entry);
    if (entry.applied && *entry.applied == target) return {};
    auto applied = apply(label, target, entry.applied);
    std::lock_guard lock(mutex);
    if (auto found = pages.find(label); found != pages.end()) {
      // A failed change is tried again on the next one.
      if (applied)
        found->second.applied = target;
      else
        found->second.applied.reset();
    }
    return applied;
  }

  void sync_later(const std::string& label) {
    queue.post([weak = weak_from_this(), label] {
      if (auto self = weak.lock()) (void)self->sync_now(label);
    });
  }

  // Queued behind every earlier change; a refusal goes to late.
  void sync_reporting(const std::string& label, WebviewLateFailure late) {
    queue.post([weak = weak_from_this(), label, late = std::move(late)] {
      auto self = weak.lock();
      if (!self) return;
      if (auto synced = self->sync_now(label); !synced && late) late(synced.error());
    });
  }

  // The model's side of a visibility change: in a window of its own, the window.
  core::Status model_visible(const std::string& label, bool visible) {
    Hwnd own;
    {
      std::lock_guard lock(mutex);
      auto found = pages.find(label);
      if (found == pages.end()) return core::fail("webview " + label + " has no window");
      found->second.visible = visible;
      if (found->second.own) own = found->second.hwnd;
    }
    if (own) (void)show_window(own, visible ? sw::show : sw::hide);
    return {};
  }

  // In a window of its own, the window's client area takes the bounds' size.
  core::Status model_bounds(const std::string& label, const WebviewBounds& bounds) {
    Hwnd own;
    {
      std::lock_guard lock(mutex);
      auto found = pages.find(label);
      if (found == pages.end()) return core::fail("webview " + label + " has no window");
      found->second.bounds = bounds;
      if (found->second.own) own = found->second.hwnd;
    }
    if (own) TRY(size_client(own, bounds.width, bounds.height));
    return {};
  }

  core::Status sync_and_wait(const std::string& label) {
    auto answer = std::make_shared<std::promise<core::Status>>();
    auto result = answer->get_future();
    queue.post([weak = weak_from_this(), label, answer] {
      auto self = weak.lock();
      answer->set_value(self ? self->sync_now(label) : core::Status{});
    });
    if (result.wait_for(window_step_limit) != std::future_status::ready) {
      return core::fail("the webview's window did not follow its model window in time");
    }
    return result.get();
  }

  void on_window_changed(const WindowInfo& info) {
    std::vector<std::string> following;
    {
      std::lock_guard lock(mutex);
      for (const auto& [label, page] : pages) {
        if (page.hwnd == info.hwnd) following.push_back(label);
      }
    }
    for (const auto& label : following) sync_later(label);
  }

  // The pages of hwnd's window or of its root, copied.
  std::vector<std::pair<std::string, PageEntry>> pages_of(Hwnd hwnd) const {
    const Hwnd root = get_ancestor(hwnd, ga::root);
    std::vector<std::pair<std::string, PageEntry>> found;
    std::lock_guard lock(mutex);
    for (const auto& [label, page] : pages) {
      if (page.hwnd == hwnd || (root && page.hwnd == root)) found.emplace_back(label, page);
    }
    return found;
  }

  // The page that takes input delivered to hwnd: a visible page of that
  // window (or of its root) whose viewport holds the point; a key goes to
  // the window's first visible page. As the webview's own window does on
  // Windows, a press on a page takes the mouse capture until every button is
  // let go, so a drag that leaves the window still reaches its page.
  void on_input(const Desktop::DeliveredInput& input) {
    if (!forward) return;
    const bool is_key = input.message >= wm::keydown && input.message <= wm::syskeyup;
    bool held = false;
    if (!is_key) {
      std::lock_guard lock(mutex);
      held = pressed_window == input.hwnd;
    }
    bool taken = false;
    for (const auto& [label, page] : pages_of(input.hwnd)) {
      const PageWindowTarget target = target_of(page);
      if (!target.visible) continue;
      if (!is_key && !held && !target.viewport.contains(input.screen)) continue;
      const std::uint64_t now_ms =
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         desktop->clock().monotonic().time_since_epoch())
                                         .count());
      auto commands = page.input->translate(input, target.viewport, target.dpi, now_ms);
      for (auto& command : commands) {
        queue.post([weak = weak_from_this(), label, command = std::move(command)] {
          if (auto self = weak.lock()) self->forward(label, command.method, command.params);
        });
      }
      taken = true;
      break;
    }
    if (is_key) return;
    if (taken && is_mouse_press(input.message)) {
      (void)set_capture(input.hwnd);
      std::lock_guard lock(mutex);
      pressed_window = input.hwnd;
    } else if (held && (input.wparam & mouse_buttons_held) == 0) {
      // The last button let go (or a move with none held: its release was
      // lost), whether or not the page still shows.
      (void)release_capture();
      std::lock_guard lock(mutex);
      pressed_window = {};
    }
  }

  // The visible page of the window (or of its root) under the drop's point
  // takes the files, at the point relative to its viewport.
  void on_file_drop(const Desktop::DroppedFiles& drop) {
    if (!forward_drop) return;
    for (const auto& [label, page] : pages_of(drop.hwnd)) {
      const PageWindowTarget target = target_of(page);
      if (!target.visible || !target.viewport.contains(drop.screen)) continue;
      FileDrop files;
      for (const std::string& path : drop.paths)
        files.paths.emplace_back(std::u8string(path.begin(), path.end()));
      files.x = drop.screen.x - target.viewport.left;
      files.y = drop.screen.y - target.viewport.top;
      queue.post([weak = weak_from_this(), label, files = std::move(files)] {
        if (auto self = weak.lock()) self->forward_drop(label, files);
      });
      return;
    }
  }

  core::Result<Hwnd> make_window(const PageWindowPlacement& placement,
                                 const std::string& window_label) {
    const std::int32_t width = placement.bounds ? placement.bounds->width : default_client_width_px;
    const std::int32_t height =
        placement.bounds ? placement.bounds->height : default_client_height_px;
    std::optional<Win32Result<Hwnd>> made;
    TRY(on_window_thread([&] {
      WindowClass window_class;
      window_class.name = std::string(window_class_name);
      window_class.procedure = [](Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
        return def_window_proc(hwnd, message, wparam, lparam);
      };
      window_class.background_bgra = 0xFFFFFFFFu;
      (void)register_class(window_class);  // already there for a second environment
      const Rect rect = default_placement(desktop->monitors(), width, height);
      CreateWindowParams params;
      params.class_name = std::string(window_class_name);
      params.title = placement.window_title;
      params.style = placement.decorations ? ws::overlappedwindow
                     : placement.resizable ? ws::popup | ws::thickframe
                                           : ws::popup;
      params.x = rect.left;
      params.y = rect.top;
      params.width = rect.width();
      params.height = rect.height();
      made = create_window_ex(params);
    }));
    if (!made || !*made) {
      return core::fail("the webview's model window was refused (" +
                        std::to_string(made ? made->error().code : 0) + ")");
    }
    const Hwnd hwnd = **made;
    desktop->set_window_label(hwnd, window_label);
    // The host takes the sizing frame into its client area (WM_NCCALCSIZE on
    // Windows): the page fills the window, the border lies along its edge.
    if (!placement.decorations) desktop->set_frame_insets(hwnd, Rect{});
    TRY(size_client(hwnd, width, height));
    return hwnd;
  }

  // Sizes the window so that its client area is width by height.
  core::Status size_client(Hwnd hwnd, std::int32_t width, std::int32_t height) {
    auto window = get_window_rect(hwnd);
    auto client = get_client_rect(hwnd);
    if (!window || !client) return core::fail("the webview's model window is gone");
    const std::int32_t frame_width = window->width() - client->width();
    const std::int32_t frame_height = window->height() - client->height();
    if (auto moved =
            set_window_pos(hwnd, null_hwnd, 0, 0, width + frame_width, height + frame_height,
                           swp::nomove | swp::nozorder | swp::noactivate);
        !moved) {
      return core::fail("resizing the webview's model window failed (" +
                        std::to_string(moved.error().code) + ")");
    }
    return {};
  }

  void destroy_own(Hwnd hwnd) {
    (void)on_window_thread([hwnd] { (void)destroy_window(hwnd); });
  }
};

WebviewWindows::WebviewWindows(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

core::Result<std::unique_ptr<WebviewWindows>> WebviewWindows::start(
    std::shared_ptr<Desktop> desktop, ApplyPageWindow apply, ForwardPageInput forward,
    ForwardPageDrop forward_drop) {
  auto shared = std::make_shared<Shared>(desktop, std::move(apply), std::move(forward),
                                         std::move(forward_drop));
  auto ended = std::make_shared<std::promise<void>>();
  shared->thread_ended = ended->get_future();
  std::weak_ptr<Shared> weak = shared;
  auto thread =
      desktop->start_thread(desktop->self_process_id(), "vq-webview-windows", [weak, ended] {
        Message message;
        while (get_message(message, null_hwnd, 0, 0) > 0) {
          if (!message.hwnd && message.message == run_task_message) {
            if (auto self = weak.lock()) self->run_task(message.wparam);
            continue;
          }
          translate_message(message);
          dispatch_message(message);
        }
        // The windows go with the thread, before anyone is told it has ended.
        for (const Hwnd hwnd : enum_windows()) {
          ProcessId process = 0;
          if (get_window_thread_process_id(hwnd, &process) == get_current_thread_id())
            (void)destroy_window(hwnd);
        }
        ended->set_value();
      });
  if (!thread) return core::fail("starting the webview window thread: " + thread.error());
  shared->window_thread = *thread;
  shared->observer = desktop->observe_windows([weak](const WindowInfo& info, bool) {
    if (auto self = weak.lock()) self->on_window_changed(info);
  });
  shared->input_observer = desktop->observe_input([weak](const Desktop::DeliveredInput& input) {
    if (auto self = weak.lock()) self->on_input(input);
  });
  shared->drop_observer = desktop->observe_file_drops([weak](const Desktop::DroppedFiles& drop) {
    if (auto self = weak.lock()) self->on_file_drop(drop);
  });
  return std::unique_ptr<WebviewWindows>(new WebviewWindows(std::move(shared)));
}

WebviewWindows::~WebviewWindows() {
  shared_->desktop->unobserve_windows(shared_->observer);
  shared_->desktop->unobserve_input(shared_->input_observer);
  shared_->desktop->unobserve_file_drops(shared_->drop_observer);
  shared_->queue.stop();
  if (post_thread_message(shared_->window_thread, wm::quit, 0, 0)) {
    (void)shared_->thread_ended.wait_for(window_step_limit);
  }
}

core::Result<Hwnd> WebviewWindows::attach(const PageWindowPlacement& placement) {
  Shared& shared = *shared_;
  const std::string window_label =
      placement.window_label.empty() ? placement.page_label : placement.window_label;
  PageEntry entry;
  entry.visible = placement.visible;
  entry.bounds = placement.bounds;
  bool made = false;
  if (placement.parent_window != 0) {
    entry.hwnd = Hwnd{placement.parent_window};
    if (!shared.desktop->window_info(entry.hwnd)) {
      return core::fail("webview " + placement.page_label + ": its parent window is not a window");
    }
  } else {
    entry.own = true;
    // A second page of the same window shares it.
    const Hwnd existing = shared.desktop->find_window_by_label(window_label);
    {
      std::lock_guard lock(shared.mutex);
      if (existing && shared.own_window_pages.contains(existing.value)) {
        entry.hwnd = existing;
        ++shared.own_window_pages[existing.value];
      }
    }
    if (!entry.hwnd) {
      entry.hwnd = TRY(shared.make_window(placement, window_label));
      made = true;
      std::lock_guard lock(shared.mutex);
      shared.own_window_pages[entry.hwnd.value] = 1;
    }
  }
  {
    std::lock_guard lock(shared.mutex);
    shared.pages[placement.page_label] = entry;
  }
  if (made && placement.visible) (void)show_window(entry.hwnd, sw::show);
  if (auto synced = shared.sync_and_wait(placement.page_label); !synced) {
    detach(placement.page_label);
    return core::fail(synced.error());
  }
  return entry.hwnd;
}

core::Status WebviewWindows::set_visible(const std::string& page_label, bool visible) {
  TRY(shared_->model_visible(page_label, visible));
  return shared_->sync_and_wait(page_label);
}

core::Status WebviewWindows::set_bounds(const std::string& page_label,
                                        const WebviewBounds& bounds) {
  TRY(shared_->model_bounds(page_label, bounds));
  return shared_->sync_and_wait(page_label);
}

core::Status WebviewWindows::set_visible_without_waiting(const std::string& page_label,
                                                         bool visible, WebviewLateFailure late) {
  TRY(shared_->model_visible(page_label, visible));
  shared_->sync_reporting(page_label, std::move(late));
  return {};
}

core::Status WebviewWindows::set_bounds_without_waiting(const std::string& page_label,
                                                        const WebviewBounds& bounds,
                                                        WebviewLateFailure late) {
  TRY(shared_->model_bounds(page_label, bounds));
  shared_->sync_reporting(page_label, std::move(late));
  return {};
}

void WebviewWindows::detach(const std::string& page_label) {
  Shared& shared = *shared_;
  Hwnd last_own;
  {
    std::lock_guard lock(shared.mutex);
    auto found = shared.pages.find(page_label);
    if (found == shared.pages.end()) return;
    if (found->second.own) {
      auto count = shared.own_window_pages.find(found->second.hwnd.value);
      if (count != shared.own_window_pages.end() && --count->second == 0) {
        last_own = found->second.hwnd;
        shared.own_window_pages.erase(count);
      }
    }
    shared.pages.erase(found);
  }
  if (last_own) shared.destroy_own(last_own);
}

Hwnd WebviewWindows::host_window(const std::string& page_label) const {
  std::lock_guard lock(shared_->mutex);
  auto found = shared_->pages.find(page_label);
  return found == shared_->pages.end() ? null_hwnd : found->second.hwnd;
}

}  // namespace platform::standin
