#include <algorithm>
#include <tuple>

#include "src/platform/display.h"
#include "src/platform/windowing.h"
#include "src/shell/app.h"
#include "src/shell/log.h"
#include "src/shell/native_window_sync.h"
#include "src/shell/renderer_script.h"

namespace shell {

namespace {

platform::WebviewBounds whole_window(const Size& size) {
  return platform::WebviewBounds{0, 0, static_cast<std::int32_t>(size.width),
                                 static_cast<std::int32_t>(size.height)};
}

std::string no_window(std::string_view label) {
  return "no window labelled " + std::string(label);
}

// Hands a page's url to the listeners on the main thread while the app lives.
template <typename AppGate>
std::function<void(const std::string&)> to_main_thread(std::shared_ptr<AppGate> gate,
                                                       std::string label,
                                                       std::vector<PageUrlListener> listeners) {
  if (listeners.empty()) return {};
  return [gate = std::move(gate), label = std::move(label),
          listeners = std::move(listeners)](const std::string& url) {
    std::lock_guard lock(gate->mutex);
    if (!gate->app) return;
    auto* app = gate->app;
    app->post_to_main_thread([app, label, listeners, url] {
      for (const auto& listener : listeners) listener(*app, label, url);
    });
  };
}

// The native window the window's pages are in; null for pages without one.
platform::Hwnd native_window_of(const std::vector<std::shared_ptr<platform::Webview>>& ports) {
  for (const auto& port : ports) {
    if (const std::uintptr_t handle = port->native_window(); handle != 0)
      return platform::Hwnd{handle};
  }
  return platform::null_hwnd;
}

}  // namespace

std::string App::resolve_url(std::string_view url) const {
  if (url.starts_with("/")) return std::string(platform::application_origin) + std::string(url);
  return std::string(url);
}

std::vector<std::string> App::page_scripts_for(const std::string& webview_label,
                                               const std::string& window_label) const {
  std::vector<std::string> scripts;
  scripts.push_back(
      renderer_script(RendererScriptOptions{global_prefix_, webview_label, window_label}));
  for (const Service& service : services_) {
    for (const std::string& script : service.page_scripts()) scripts.push_back(script);
  }
  for (const std::string& script : app_scripts_) scripts.push_back(script);
  return scripts;
}

core::Result<std::shared_ptr<platform::WebviewEnvironment>> App::environment() {
  std::lock_guard lock(environment_mutex_);
  if (environment_) return environment_;
  if (!environment_factory_) return core::fail("no webview environment is configured");
  platform::WebviewEnvironmentOptions options = environment_options_;
  options.on_failure = [gate = gate_](const platform::WebviewFailure& failure) {
    std::lock_guard gate_lock(gate->mutex);
    if (!gate->app) return;
    App* app = gate->app;
    app->post_to_main_thread([app, failure] { app->on_webview_failure(failure); });
  };
  auto created = environment_factory_(std::move(options));
  if (!created) return core::fail("start the browser runtime: " + created.error());
  environment_ = *created;
  return environment_;
}

std::unique_ptr<platform::WebviewFolderPreparation> App::prepare_webview_environment() {
  std::lock_guard lock(environment_mutex_);
  if (environment_ || !environment_factory_ || environment_options_.user_data_folder.empty())
    return nullptr;
  return platform::prepare_webview_folder(environment_options_.user_data_folder);
}

core::Status App::create_window(WindowOptions options) {
  if (options.label.empty()) return core::fail("a window needs a label");
  const std::string label = options.label;
  const WindowTheme theme = app_theme();
  {
    std::lock_guard lock(windows_mutex_);
    if (windows_.contains(label))
      return core::fail("a window labelled " + label + " already exists");
    WindowRecord record;
    record.info.label = options.label;
    record.info.title = std::move(options.title);
    record.info.position = options.position;
    record.info.min_size = options.min_size;
    record.info.size = options.size;
    if (options.min_size) {
      record.info.size.width = std::max(record.info.size.width, options.min_size->width);
      record.info.size.height = std::max(record.info.size.height, options.min_size->height);
    }
    record.info.visible = options.visible;
    record.info.decorations = options.decorations;
    record.info.resizable = options.resizable;
    record.info.theme = theme;
    record.order = next_window_order_++;
    windows_.emplace(label, std::move(record));
  }
  queue_window_event(label, WindowEventKind::created);
  return {};
}

core::Status App::create_webview(std::string_view window_label, WebviewConfig config) {
  if (config.label.empty()) return core::fail("a webview needs a label");
  const std::string label = config.label;
  Size window_size;
  std::string window_title;
  bool visible = true;
  bool decorations = true;
  bool resizable = false;
  auto slot = std::make_shared<PortSlot>();
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(window_label);
    if (window == windows_.end()) return core::fail(no_window(window_label));
    if (webviews_.contains(label))
      return core::fail("a webview labelled " + label + " already exists");
    window_size = window->second.info.size;
    window_title = window->second.info.title;
    visible = window->second.info.visible;
    decorations = window->second.info.decorations;
    resizable = window->second.info.resizable;
    window->second.info.webviews.push_back(label);
    webviews_.emplace(label, WebviewRecord{label, std::string(window_label), config.url,
                                           config.bounds, nullptr, slot});
  }
  auto forget = [&] {
    std::lock_guard lock(windows_mutex_);
    webviews_.erase(label);
    if (auto window = windows_.find(window_label); window != windows_.end()) {
      auto& labels = window->second.info.webviews;
      labels.erase(std::remove(labels.begin(), labels.end(), label), labels.end());
    }
  };

  auto environment_result = environment();
  if (!environment_result) {
    forget();
    return core::fail(environment_result.error());
  }
  platform::WebviewOptions options;
  options.label = label;
  options.url = resolve_url(config.url);
  options.window_label = std::string(window_label);
  options.window_title = std::move(window_title);
  options.visible = visible;
  options.window_decorations = decorations;
  options.window_resizable = resizable;
  options.bounds = config.bounds.value_or(whole_window(window_size));
  options.initialization_scripts = page_scripts_for(label, std::string(window_label));
  for (auto& script : config.initialization_scripts) {
    options.initialization_scripts.push_back(std::move(script));
  }
  options.on_page_request = [assets = assets_](const platform::PageRequest& request) {
    if (!assets) return platform::PageResponse{404, {{"Content-Type", "text/plain"}}, "not found"};
    return assets->respond(request);
  };
  // A message is parsed and posted to the main thread, nothing that waits:
  // it may come straight from the thread that reads the browser.
  options.on_message_never_blocks = true;
  options.on_message = [gate = gate_, slot, label](const platform::PageMessage& message) {
    gate->inside.fetch_add(1);
    if (App* app = gate->live.load()) app->receive_on_slot(slot, label, message);
    gate->inside.fetch_sub(1);
  };
  options.on_navigation_starting =
      to_main_thread(gate_, label, std::move(config.on_navigation_starting));
  options.on_page_load = to_main_thread(gate_, label, std::move(config.on_page_load));
  // A drop is the window's event: every listener hears it on the main thread.
  options.on_file_drop = [gate = gate_,
                          window = std::string(window_label)](const platform::FileDrop& drop) {
    std::lock_guard lock(gate->mutex);
    if (!gate->app) return;
    auto* app = gate->app;
    app->post_to_main_thread([app, window, drop] {
      WindowEvent event;
      event.kind = WindowEventKind::drag_drop;
      if (auto info = app->window(window)) {
        event.position = info->position;
        event.size = info->size;
      }
      event.window_label = window;
      event.paths = drop.paths;
      event.drop_position = Position{drop.x, drop.y};
      app->deliver_window_event(event);
    });
  };
  auto created = (*environment_result)->create_webview(std::move(options));
  if (!created) {
    forget();
    return core::fail("create webview " + label + ": " + created.error());
  }
  slot->set(*created);
  bool kept = false;
  {
    std::lock_guard lock(windows_mutex_);
    if (auto record = webviews_.find(label); record != webviews_.end()) {
      record->second.port = *created;
      kept = true;
    }
  }
  // The window went away while the page was being made.
  if (!kept) (void)(*created)->close();
  if (auto unwatched = (*created)->process_failures_unwatched(); unwatched && kept) {
    platform::WebviewFailure about;
    about.webview_label = label;
    about.detail = std::move(*unwatched);
    post_to_main_thread([this, about = std::move(about)] {
      RunEvent event;
      event.kind = RunEventKind::webview_unwatched;
      event.failure = about;
      deliver_run_event(event);
    });
  }
  return {};
}

core::Status App::show_window(std::string_view label) {
  std::vector<std::shared_ptr<platform::Webview>> ports;
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    window->second.info.visible = true;
    for (const auto& webview : window->second.info.webviews) {
      if (auto& port = webviews_.at(webview).port) ports.push_back(port);
    }
  }
  for (auto& port : ports) TRY(port->set_visible(true));
  queue_window_event(std::string(label), WindowEventKind::shown);
  return {};
}

core::Status App::hide_window(std::string_view label) {
  std::vector<std::shared_ptr<platform::Webview>> ports;
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    window->second.info.visible = false;
    window->second.info.focused = false;
    for (const auto& webview : window->second.info.webviews) {
      if (auto& port = webviews_.at(webview).port) ports.push_back(port);
    }
  }
  for (auto& port : ports) TRY(port->set_visible(false));
  queue_window_event(std::string(label), WindowEventKind::hidden);
  return {};
}

core::Status App::set_window_position(std::string_view label, Position position) {
  std::vector<std::shared_ptr<platform::Webview>> ports;
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    window->second.info.position = position;
    for (const auto& webview : window->second.info.webviews) {
      const WebviewRecord& record = webviews_.at(webview);
      if (record.port && !record.bounds) ports.push_back(record.port);
    }
  }
  // The page's own window moves with the shell window it fills.
  for (auto& port : ports) {
    const platform::Hwnd native{port->native_window()};
    if (!native) continue;
    auto moved = platform::set_window_pos(
        native, platform::null_hwnd, position.x, position.y, 0, 0,
        platform::swp::nosize | platform::swp::nozorder | platform::swp::noactivate);
    if (!moved)
      return core::fail("move window " + std::string(label) + ": error " +
                        std::to_string(moved.error().code));
  }
  queue_window_event(std::string(label), WindowEventKind::moved);
  return {};
}

core::Status App::set_window_size(std::string_view label, Size size) {
  std::vector<std::shared_ptr<platform::Webview>> ports;
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    if (const auto& min = window->second.info.min_size) {
      size.width = std::max(size.width, min->width);
      size.height = std::max(size.height, min->height);
    }
    window->second.info.size = size;
    for (const auto& webview : window->second.info.webviews) {
      const WebviewRecord& record = webviews_.at(webview);
      if (record.port && !record.bounds) ports.push_back(record.port);
    }
  }
  // Webviews without bounds of their own fill the window.
  for (auto& port : ports) TRY(port->set_bounds(whole_window(size)));
  queue_window_event(std::string(label), WindowEventKind::resized);
  return {};
}

core::Status App::focus_window(std::string_view label) {
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    for (auto& [other, record] : windows_) record.info.focused = other == label;
  }
  queue_window_event(std::string(label), WindowEventKind::focused);
  return {};
}

core::Status App::observe_window_focus(std::string_view label, bool focused) {
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    if (window->second.info.focused == focused) return {};
    if (focused) {
      for (auto& [other, record] : windows_) record.info.focused = other == label;
    } else {
      window->second.info.focused = false;
    }
  }
  queue_window_event(std::string(label),
                     focused ? WindowEventKind::focused : WindowEventKind::focus_lost);
  return {};
}

core::Status App::observe_window_scale(std::string_view label, double scale_factor) {
  if (!window(label)) return core::fail(no_window(label));
  WindowEvent event;
  event.window_label = std::string(label);
  event.kind = WindowEventKind::scale_changed;
  event.scale_factor = scale_factor;
  queue_window_event(std::move(event));
  return {};
}

core::Status App::observe_window_theme(std::string_view label, WindowTheme theme) {
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    if (window->second.info.theme == theme) return {};
    window->second.info.theme = theme;
  }
  WindowEvent event;
  event.window_label = std::string(label);
  event.kind = WindowEventKind::theme_changed;
  event.theme = theme;
  queue_window_event(std::move(event));
  return {};
}

void App::set_app_theme(std::optional<WindowTheme> theme) {
  {
    std::lock_guard lock(windows_mutex_);
    app_theme_ = theme;
  }
  const WindowTheme taken = app_theme();
  for (const WindowInfo& window : windows()) {
    // A window gone meanwhile has nothing to change.
    (void)observe_window_theme(window.label, taken);
  }
}

WindowTheme App::app_theme() const {
  {
    std::lock_guard lock(windows_mutex_);
    if (app_theme_) return *app_theme_;
  }
  return system_window_theme();
}

core::Status App::set_window_minimized(std::string_view label, bool minimized) {
  std::vector<std::shared_ptr<platform::Webview>> ports;
  bool shown = false;
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    if (window->second.info.minimized == minimized) return {};
    window->second.info.minimized = minimized;
    if (minimized) window->second.info.focused = false;
    shown = window->second.info.visible;
    for (const auto& webview : window->second.info.webviews) {
      if (auto& port = webviews_.at(webview).port) ports.push_back(port);
    }
  }
  if (shown) {
    // A native window is minimised as the system does it, so it keeps its
    // taskbar button and comes back from there; a page without one only hides.
    if (const platform::Hwnd native = native_window_of(ports)) {
      (void)platform::show_window(native,
                                  minimized ? platform::sw::minimize : platform::sw::restore);
    } else {
      for (auto& port : ports) TRY(port->set_visible(!minimized));
    }
  }
  queue_window_event(std::string(label), WindowEventKind::resized);
  return {};
}

core::Status App::set_window_maximized(std::string_view label, bool maximized) {
  Position position;
  Size size;
  std::vector<std::shared_ptr<platform::Webview>> ports;
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    WindowInfo& info = window->second.info;
    if (info.maximized == maximized) return {};
    if (maximized) {
      info.normal_frame = std::make_pair(info.position, info.size);
      const platform::Point at{info.position.x + static_cast<std::int32_t>(info.size.width / 2),
                               info.position.y + static_cast<std::int32_t>(info.size.height / 2)};
      auto monitor = platform::get_monitor_info(
          platform::monitor_from_point(at, platform::monitor_default::tonearest));
      if (!monitor) return core::fail("read the work area of window " + std::string(label));
      const platform::Rect& work = monitor->work;
      position = Position{work.left, work.top};
      size = Size{static_cast<std::uint32_t>(std::max(0, work.right - work.left)),
                  static_cast<std::uint32_t>(std::max(0, work.bottom - work.top))};
    } else {
      if (!info.normal_frame)
        return core::fail("window " + std::string(label) + " has no frame to restore");
      std::tie(position, size) = *info.normal_frame;
      info.normal_frame.reset();
    }
    info.maximized = maximized;
    for (const auto& webview : info.webviews) {
      if (auto& port = webviews_.at(webview).port) ports.push_back(port);
    }
  }
  // A native window is maximised and restored by the system, which marks it
  // (its caption and its restore know it) and gives it the work area or its
  // frame from before; the window then takes the frame the system gave.
  if (const platform::Hwnd native = native_window_of(ports)) {
    (void)platform::show_window(native,
                                maximized ? platform::sw::showmaximized : platform::sw::restore);
    auto outer = platform::get_window_rect(native);
    auto client = platform::get_client_rect(native);
    if (!outer || !client) return core::fail("read the frame of window " + std::string(label));
    position = Position{outer->left, outer->top};
    size = Size{static_cast<std::uint32_t>(std::max(0, client->right - client->left)),
                static_cast<std::uint32_t>(std::max(0, client->bottom - client->top))};
  }
  TRY(set_window_position(label, position));
  return set_window_size(label, size);
}

core::Status App::destroy_window(std::string_view label) {
  std::vector<std::shared_ptr<platform::Webview>> ports;
  std::vector<std::string> webview_labels;
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    webview_labels = window->second.info.webviews;
    for (const auto& webview : webview_labels) {
      auto record = webviews_.find(webview);
      if (record == webviews_.end()) continue;
      if (record->second.port) ports.push_back(record->second.port);
      webviews_.erase(record);
    }
    windows_.erase(window);
  }
  for (const auto& webview : webview_labels) events_.forget_webview(webview);
  for (auto& port : ports) {
    if (auto closed = port->close(); !closed) {
      log(LogLevel::warn, windows_log_target,
          "closing a webview of window " + std::string(label) + " failed: " + closed.error());
    }
  }
  queue_window_event(std::string(label), WindowEventKind::destroyed);
  return {};
}

core::Status App::close_window(std::string_view label) {
  std::vector<std::shared_ptr<platform::Webview>> ports;
  {
    std::lock_guard lock(windows_mutex_);
    auto window = windows_.find(label);
    if (window == windows_.end()) return core::fail(no_window(label));
    for (const auto& webview : window->second.info.webviews) {
      auto record = webviews_.find(webview);
      if (record != webviews_.end() && record->second.port) ports.push_back(record->second.port);
    }
  }
  platform::Hwnd native;
  for (const auto& port : ports) {
    if (const std::uintptr_t handle = port->native_window(); handle != 0) {
      native = platform::Hwnd{handle};
      break;
    }
  }
  if (!native) return destroy_window(label);
  // As the caption's close button: the window's procedure may keep the
  // window (hidden); a window it let go is then forgotten here too.
  (void)platform::send_message(native, platform::wm::close, 0, 0);
  if (platform::is_window(native)) return {};
  return destroy_window(label);
}

core::Status App::navigate(std::string_view webview_label, std::string_view url) {
  std::shared_ptr<platform::Webview> port;
  const std::string resolved = resolve_url(url);
  {
    std::lock_guard lock(windows_mutex_);
    auto record = webviews_.find(webview_label);
    if (record == webviews_.end() || !record->second.port) {
      return core::fail("no webview labelled " + std::string(webview_label));
    }
    record->second.url = std::string(url);
    port = record->second.port;
  }
  // The next document registers its own listeners.
  events_.forget_webview(webview_label);
  return port->navigate(resolved);
}

core::Status App::add_initialization_script(std::string_view webview_label, std::string script) {
  auto port = webview_port(webview_label);
  if (!port) return core::fail("no webview labelled " + std::string(webview_label));
  return port->add_initialization_script(script);
}

std::optional<WindowInfo> App::window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto window = windows_.find(label);
  if (window == windows_.end()) return std::nullopt;
  return window->second.info;
}

std::vector<WindowInfo> App::windows() const {
  std::vector<const WindowRecord*> ordered;
  std::vector<WindowInfo> out;
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, record] : windows_) ordered.push_back(&record);
  std::sort(ordered.begin(), ordered.end(),
            [](const WindowRecord* a, const WindowRecord* b) { return a->order < b->order; });
  for (const WindowRecord* record : ordered) out.push_back(record->info);
  return out;
}

std::vector<std::string> App::webview_labels() const {
  std::vector<std::string> out;
  for (const WindowInfo& window : windows()) {
    out.insert(out.end(), window.webviews.begin(), window.webviews.end());
  }
  return out;
}

std::optional<std::string> App::webview_window(std::string_view webview_label) const {
  std::lock_guard lock(windows_mutex_);
  auto record = webviews_.find(webview_label);
  if (record == webviews_.end()) return std::nullopt;
  return record->second.window_label;
}

std::shared_ptr<platform::Webview> App::webview_port(std::string_view webview_label) const {
  std::lock_guard lock(windows_mutex_);
  auto record = webviews_.find(webview_label);
  if (record == webviews_.end()) return nullptr;
  // While the port creates the page, its first calls already need it.
  return record->second.port ? record->second.port : record->second.slot->get();
}

core::Result<std::vector<platform::BrowserProcess>> App::browser_processes() {
  std::shared_ptr<platform::WebviewEnvironment> environment;
  {
    std::lock_guard lock(environment_mutex_);
    environment = environment_;
  }
  if (!environment) return core::fail("no browser runtime is running");
  return environment->process_ids();
}

void App::queue_window_event(std::string label, WindowEventKind kind) {
  WindowEvent event;
  event.kind = kind;
  event.window_label = std::move(label);
  queue_window_event(std::move(event));
}

void App::queue_window_event(WindowEvent event) {
  if (auto info = window(event.window_label)) {
    event.position = info->position;
    event.size = info->size;
  }
  post_to_main_thread([this, event = std::move(event)] { deliver_window_event(event); });
}

}  // namespace shell
