#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/core/thread.h"
#include "src/platform/desktop_types.h"
#include "src/shell/app.h"
#include "src/shell/service.h"

// The "global-shortcut" service: system-wide shortcuts registered as hot
// keys on a thread of the service's own, whose handlers run on the main
// thread with "Pressed" when the shortcut fires and "Released" when its key
// is let go.
namespace shell::services {

enum class ShortcutState { pressed, released };
std::string_view shortcut_state_text(ShortcutState state);  // "Pressed", "Released"

struct Shortcut {
  std::uint32_t modifiers = 0;  // platform::mod:: bits
  std::uint32_t key = 0;        // virtual key
  std::string text;             // as the caller wrote it
  // Modifiers and key together; one id per combination.
  std::uint32_t id() const { return (modifiers << 16) | key; }
};

// Modifier and key names joined by "+", any case: Ctrl (Control,
// CommandOrControl, CmdOrCtrl), Alt (Option), Shift, Super (Win, Meta, Cmd),
// and one key: A-Z, 0-9, F1-F24, Space, Enter, Tab, Escape, Backspace,
// Delete, Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right.
core::Result<Shortcut> parse_shortcut(std::string_view text);

using ShortcutHandler =
    std::function<void(App& app, const Shortcut& shortcut, ShortcutState state)>;

// The registrations and the thread that owns their hot keys. A state of the app.
class GlobalShortcuts {
 public:
  GlobalShortcuts() = default;
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // Registers the hot key on the service thread; the handler is kept only
  // when the system accepted it. Blocks until the service thread answered.
  core::Status register_shortcut(App& app, const Shortcut& shortcut, ShortcutHandler handler);
  core::Status unregister_shortcut(const Shortcut& shortcut);
  core::Status unregister_all();
  bool is_registered(const Shortcut& shortcut);
  // Returns once the service thread handled what reached its queue before.
  core::Status flush();

 private:
  struct Entry {
    Shortcut shortcut;
    ShortcutHandler handler;
    std::weak_ptr<App> app;
    App::Link link;
    bool held = false;
  };
  core::Status ensure_thread();
  // Runs work on the service thread and waits for its answer.
  core::Status on_service_thread(std::function<core::Status()> work);
  void run();
  void on_hot_key(std::uint32_t id);
  void on_timer();
  void deliver(Entry& entry, ShortcutState state);

  // Guards the fields below (the service thread and callers).
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> work_;
  std::map<std::uint32_t, Entry> entries_;
  bool thread_ready_ = false;
  platform::ThreadId thread_id_ = 0;
  platform::Hwnd window_{};
  core::NamedThread thread_;
};

// The service with its page commands: "unregister" {shortcuts} or
// {shortcut}, "unregister_all", "is_registered" {shortcut}.
Service global_shortcut_service();

}  // namespace shell::services
