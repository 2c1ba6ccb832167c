#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/core/task_runtime.h"
#include "src/platform/message_loop.h"
#include "src/platform/webview.h"
#include "src/shell/admission.h"
#include "src/shell/asset_source.h"
#include "src/shell/event_hub.h"
#include "src/shell/invoke.h"
#include "src/shell/run_event.h"
#include "src/shell/service.h"
#include "src/shell/state_registry.h"
#include "src/shell/window_event.h"
#include "src/shell/window_types.h"

namespace shell {

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

// The application's command handler: true when it took the call (it answers
// it, now or from a task); false leaves the call to the shell, which answers
// "Command {} not found". Runs on the main thread.
using CommandHandler = std::function<bool(Invoke& call)>;
using WindowEventListener = std::function<void(App& app, const WindowEvent& event)>;
using RunEventHandler = std::function<void(App& app, RunEvent& event)>;
using WebviewEnvironmentFactory =
    std::function<core::Result<std::shared_ptr<platform::WebviewEnvironment>>(
        platform::WebviewEnvironmentOptions)>;

// The running application: process-wide state, services, windows and their
// webviews, IPC dispatch and events. Built by Builder on the main thread,
// which then runs it, and released there: the last reference must not go
// away on a task thread. Unless a method says otherwise it may be called from
// any thread.
inline constexpr std::string_view main_loop_ended_text = "the main thread's event loop has ended";

class App : public std::enable_shared_from_this<App> {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- state ---
  template <class T>
  T& state() const {
    return states_->get<T>();
  }
  template <class T>
  T* try_state() const {
    return states_->try_get<T>();
  }
  template <class T, class... Args>
  T& manage(Args&&... args) {
    return states_->manage<T>(std::forward<Args>(args)...);
  }
  // Null when a T is registered already (the new one is dropped).
  template <class T, class... Args>
  T* try_manage(Args&&... args) {
    return states_->try_manage<T>(std::forward<Args>(args)...);
  }
  const StateRegistry& states() const { return *states_; }

  const AppInfo& info() const { return info_; }
  core::TaskRuntime& runtime() { return *runtime_; }
  // The services in registration order.
  const std::vector<Service>& services() const { return services_; }

  // Reaches the app from a port's own callback (which may answer after the
  // app is gone) only while the app lives; the app waits for a running use
  // before it goes.
  class Link {
   public:
    // Runs use with the app; false, without running it, once the app is gone.
    bool run(const std::function<void(App&)>& use) const;

   private:
    friend class App;
    struct Gate {
      std::mutex mutex;
      App* app = nullptr;  // guarded by mutex
      // For the page messages, which arrive on the browser's reader thread and
      // must not wait for mutex (Link::run holds it around work that may wait
      // for that thread): the app while it lives, and how many of them are in it.
      std::atomic<App*> live{nullptr};
      std::atomic<int> inside{0};
    };
    std::shared_ptr<Gate> gate_;
  };
  Link link() const;

  // --- main thread ---
  bool is_main_thread() const { return loop_->is_loop_thread(); }
  // Runs task on the main thread: inline when called there, else queued.
  void run_on_main_thread(std::function<void()> task);
  // Always queued, after the work queued before it.
  void post_to_main_thread(std::function<void()> task);
  // As run_on_main_thread, but fails with main_loop_ended_text once the
  // message loop has ended (the task is then dropped unrun).
  core::Status run_on_main_thread_checked(std::function<void()> task);

  // Runs the message loop until the application exits; returns the exit code.
  // handler sees every application event after the services' hooks. Main thread.
  int run(RunEventHandler handler = {});
  // Runs queued work until done() or limit; for tests and step-driven loops.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

  // Asks to exit with code: exit-requested (which may be prevented), then exit.
  void exit(int code);
  // Asks to exit for a restart (code 0); once run() has returned,
  // restart_requested() tells the program to start itself again.
  void restart();
  bool restart_requested() const { return restart_requested_.load(); }

  // --- events ---
  // Each fails with why the event did not reach somebody it was for: a
  // refused event name, a payload that cannot be serialised, a listening
  // webview that is gone or refuses the message, a main thread that no
  // longer runs. Every other recipient still gets it.
  // To every webview listening for event, and to native listeners.
  core::Status emit(std::string_view event, const core::Json& payload,
                    std::string_view source_webview = {});
  // As emit, for an event a command's body sends as it ends (a change it
  // made): while this thread runs a call's body, the calling page gets the
  // event with that call's answer, before it and in one message, and the
  // other pages right after that answer; outside a body, as emit.
  core::Status emit_with_answer(std::string_view event, const core::Json& payload);
  // To the webviews whose label, or whose window's label, is label; fails
  // when no window or webview has that label.
  core::Status emit_to(std::string_view label, std::string_view event, const core::Json& payload);
  // To the webviews the filter accepts.
  core::Status emit_filter(std::string_view event, const core::Json& payload,
                           const EventFilter& filter);
  // To native listeners only.
  core::Status emit_native(std::string_view event, const core::Json& payload,
                           std::string_view source_webview = {});
  // Native listeners run on the main thread.
  std::uint64_t listen(std::string event, EventListener listener);
  bool unlisten(std::uint64_t id);
  EventHub& event_hub() { return events_; }

  // --- windows and webviews ---
  core::Status create_window(WindowOptions options);
  // Blocks until the port has the page (starting the browser the first time).
  core::Status create_webview(std::string_view window_label, WebviewConfig config);
  core::Status show_window(std::string_view label);
  core::Status hide_window(std::string_view label);
  core::Status set_window_position(std::string_view label, Position position);
  core::Status set_window_size(std::string_view label, Size size);
  core::Status focus_window(std::string_view label);
  // What the native window did by itself, followed by the window's record:
  // it gained or lost the focus ("focused" or "focus-lost" when that changed),
  // its DPI changed ("scale-changed" with the factor), the app mode may have
  // changed ("theme-changed" when it differs from the window's).
  core::Status observe_window_focus(std::string_view label, bool focused);
  core::Status observe_window_scale(std::string_view label, double scale_factor);
  core::Status observe_window_theme(std::string_view label, WindowTheme theme);
  // The theme every window takes, the system's when none is set: each window
  // whose theme changes gets its "theme-changed".
  void set_app_theme(std::optional<WindowTheme> theme);
  WindowTheme app_theme() const;
  // Minimized: hidden from the screen but still the shown window it was.
  core::Status set_window_minimized(std::string_view label, bool minimized);
  // Maximized: the work area of the monitor the window is on; un-maximizing
  // brings the frame it had back.
  core::Status set_window_maximized(std::string_view label, bool maximized);
  core::Status destroy_window(std::string_view label);
  // Asks the window to close as its close button does: a window whose
  // procedure keeps it stays (hidden, say); any other one is destroyed.
  core::Status close_window(std::string_view label);
  core::Status navigate(std::string_view webview_label, std::string_view url);
  core::Status add_initialization_script(std::string_view webview_label, std::string script);

  std::optional<WindowInfo> window(std::string_view label) const;
  std::vector<WindowInfo> windows() const;  // in creation order
  std::vector<std::string> webview_labels() const;
  // The label of the window hosting the webview.
  std::optional<std::string> webview_window(std::string_view webview_label) const;
  std::shared_ptr<platform::Webview> webview_port(std::string_view webview_label) const;
  // Begins the webview environment's folder work that may go before it
  // (platform::prepare_webview_folder); nothing once the environment exists.
  std::unique_ptr<platform::WebviewFolderPreparation> prepare_webview_environment();
  // The browser runtime's processes, browser process first.
  core::Result<std::vector<platform::BrowserProcess>> browser_processes();

  // --- IPC ---
  // Hands one call to its service or to the command handler. Main thread.
  void dispatch(Invoke call);
  // A page's message (the port's callback thread, or any thread).
  void receive_page_message(std::string_view webview_label, const platform::PageMessage& message);

 private:
  friend class Builder;

  // emit_filter; with_answer: emit_with_answer's hold for the calling page.
  core::Status emit_to_pages(std::string_view event, const core::Json& payload,
                             const EventFilter& filter, bool with_answer);

  // Lets port callbacks reach the app only while it lives, without ever
  // holding it alive on the port's threads.
  using Gate = Link::Gate;
  // Where a webview's answers go; filled once the port has created the page
  // (its first messages may arrive before that).
  struct PortSlot {
    std::shared_ptr<platform::Webview> get() const {
      std::lock_guard lock(mutex);
      return port.lock();
    }
    void set(const std::shared_ptr<platform::Webview>& value) {
      std::lock_guard lock(mutex);
      port = value;
    }
    mutable std::mutex mutex;
    std::weak_ptr<platform::Webview> port;  // guarded by mutex
  };

  struct WebviewRecord {
    std::string label;
    std::string window_label;
    std::string url;
    std::optional<platform::WebviewBounds> bounds;
    std::shared_ptr<platform::Webview> port;  // null while it is being created
    std::shared_ptr<PortSlot> slot;
  };
  struct WindowRecord {
    WindowInfo info;
    std::size_t order = 0;
  };

  App();

  void deliver_run_event(RunEvent& event);
  void deliver_window_event(const WindowEvent& event);
  void request_exit(int code, bool restart);
  void dispatch_plugin(Invoke call);
  void run_service_command(const ServiceCommand& command, Invoke call);
  void receive_on_slot(const std::shared_ptr<PortSlot>& slot, std::string_view webview_label,
                       const platform::PageMessage& message);
  static void post_answer(const PortSlot& slot, std::string_view webview_label,
                          std::string_view document, std::uint64_t id, const Answer& answer);
  core::Result<std::shared_ptr<platform::WebviewEnvironment>> environment();
  std::vector<std::string> page_scripts_for(const std::string& webview_label,
                                            const std::string& window_label) const;
  std::string resolve_url(std::string_view url) const;
  void on_webview_failure(const platform::WebviewFailure& failure);
  void queue_window_event(std::string label, WindowEventKind kind);
  // The event's position and size are the window's as it is now.
  void queue_window_event(WindowEvent event);

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  // Fixed at build.
  AppInfo info_;
  std::unique_ptr<platform::MessageLoop> loop_;
  std::shared_ptr<StateRegistry> states_;
  std::vector<Service> services_;
  std::unique_ptr<core::TaskRuntime> runtime_;
  CommandHandler command_handler_;
  KeepsPayloadText keeps_payload_text_ = nullptr;
  WindowEventListener window_event_listener_;
  AdmissionHook admission_;
  std::shared_ptr<const AssetSource> assets_;
  std::vector<std::string> app_scripts_;
  std::string global_prefix_;
  platform::WebviewEnvironmentOptions environment_options_;
  WebviewEnvironmentFactory environment_factory_;

  EventHub events_;
  std::atomic<bool> restart_requested_{false};
  std::atomic<bool> loop_ended_{false};
  // Main thread only.
  RunEventHandler run_event_handler_;
  bool exiting_ = false;

  mutable std::mutex environment_mutex_;
  // Guarded by environment_mutex_.
  std::shared_ptr<platform::WebviewEnvironment> environment_;

  mutable std::mutex windows_mutex_;
  // Guarded by windows_mutex_; never held across a port call that blocks.
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::optional<WindowTheme> app_theme_;  // guarded by windows_mutex_
  std::map<std::string, WebviewRecord, std::less<>> webviews_;
  std::size_t next_window_order_ = 0;
};

}  // namespace shell
