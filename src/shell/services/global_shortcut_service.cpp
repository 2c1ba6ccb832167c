#include "src/shell/services/global_shortcut_service.h"

#include <array>
#include <cctype>
#include <future>

#include "src/platform/hot_keys.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/log.h"

namespace shell::services {

namespace {

constexpr std::uint32_t run_work_message = 0x8000 + 0x51;  // WM_APP + 0x51
constexpr std::uintptr_t release_timer_id = 1;
// How often a held shortcut's key is looked at for its release.
constexpr std::uint32_t release_poll_ms = 10;
constexpr std::string_view window_class = "VelquistGlobalShortcut";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::uint32_t modifier_of(const std::string& name) {
  if (name == "ctrl" || name == "control" || name == "commandorcontrol" || name == "cmdorctrl")
    return platform::mod::control;
  if (name == "alt" || name == "option") return platform::mod::alt;
  if (name == "shift") return platform::mod::shift;
  if (name == "super" || name == "win" || name == "meta" || name == "cmd" || name == "command")
    return platform::mod::win;
  return 0;
}

std::uint32_t key_of(const std::string& name) {
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
    return static_cast<std::uint32_t>(name[0] - 'a' + 'A');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
    return static_cast<std::uint32_t>(name[0]);
  if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z') {
    return static_cast<std::uint32_t>(name[3] - 'a' + 'A');
  }
  if (name.size() == 6 && name.starts_with("digit") && name[5] >= '0' && name[5] <= '9') {
    return static_cast<std::uint32_t>(name[5]);
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
      number = number * 10 + (name[i] - '0');
    }
    if (number >= 1 && number <= 24)
      return platform::vk::f1 + static_cast<std::uint32_t>(number - 1);
    return 0;
  }
  struct Named {
    std::string_view name;
    std::uint32_t key;
  };
  static constexpr std::array<Named, 20> named = {{
      {"space", platform::vk::space},    {"enter", platform::vk::return_},
      {"return", platform::vk::return_}, {"tab", platform::vk::tab},
      {"escape", platform::vk::escape},  {"esc", platform::vk::escape},
      {"backspace", platform::vk::back}, {"delete", platform::vk::delete_},
      {"insert", platform::vk::insert},  {"home", platform::vk::home},
      {"end", platform::vk::end},        {"pageup", platform::vk::prior},
      {"pagedown", platform::vk::next},  {"up", platform::vk::up},
      {"down", platform::vk::down},      {"left", platform::vk::left},
      {"right", platform::vk::right},    {"arrowup", platform::vk::up},
      {"arrowdown", platform::vk::down}, {"arrowleft", platform::vk::left},
  }};
  for (const auto& entry : named) {
    if (entry.name == name) return entry.key;
  }
  if (name == "arrowright") return platform::vk::right;
  return 0;
}

}  // namespace

std::string_view shortcut_state_text(ShortcutState state) {
  return state == ShortcutState::pressed ? "Pressed" : "Released";
}

core::Result<Shortcut> parse_shortcut(std::string_view text) {
  Shortcut shortcut;
  shortcut.text = std::string(text);
  bool have_key = false;
  std::string_view rest = text;
  for (;;) {
    const auto plus = rest.find('+');
    const std::string_view part = trim(rest.substr(0, plus));
    if (part.empty())
      return core::fail("invalid shortcut `" + std::string(text) + "`: an empty part");
    const std::string name = lower(part);
    if (const std::uint32_t modifier = modifier_of(name); modifier != 0) {
      shortcut.modifiers |= modifier;
    } else if (const std::uint32_t key = key_of(name); key != 0) {
      if (have_key)
        return core::fail("invalid shortcut `" + std::string(text) + "`: more than one key");
      shortcut.key = key;
      have_key = true;
    } else {
      return core::fail("invalid shortcut `" + std::string(text) + "`: unknown key `" +
                        std::string(part) + "`");
    }
    if (plus == std::string_view::npos) break;
    rest = rest.substr(plus + 1);
  }
  if (!have_key) return core::fail("invalid shortcut `" + std::string(text) + "`: no key");
  return shortcut;
}

GlobalShortcuts::~GlobalShortcuts() {
  platform::ThreadId thread = 0;
  {
    std::lock_guard lock(mutex_);
    thread = thread_id_;
  }
  if (thread != 0) (void)platform::post_thread_message(thread, platform::wm::quit, 0, 0);
  if (thread_.joinable()) (void)thread_.join();
}

core::Status GlobalShortcuts::ensure_thread() {
  std::unique_lock lock(mutex_);
  if (thread_.joinable()) {
    changed_.wait(lock, [this] { return thread_ready_; });
    return thread_id_ != 0 ? core::Status{}
                           : core::fail("the global shortcut thread could not start");
  }
  auto started = core::spawn_named_thread("global-shortcut", [this] { run(); });
  if (!started)
    return core::fail("the global shortcut thread could not start: " + started.error().message);
  thread_ = std::move(*started);
  changed_.wait(lock, [this] { return thread_ready_; });
  return thread_id_ != 0 ? core::Status{}
                         : core::fail("the global shortcut window could not be made");
}

core::Status GlobalShortcuts::on_service_thread(std::function<core::Status()> work) {
  TRY(ensure_thread());
  auto done = std::make_shared<std::promise<core::Status>>();
  auto answer = done->get_future();
  platform::ThreadId thread = 0;
  {
    std::lock_guard lock(mutex_);
    work_.push_back([work = std::move(work), done] { done->set_value(work()); });
    thread = thread_id_;
  }
  if (auto posted = platform::post_thread_message(thread, run_work_message, 0, 0); !posted) {
    return core::fail("the global shortcut thread is gone");
  }
  return answer.get();
}

void GlobalShortcuts::run() {
  platform::WindowClass cls;
  cls.name = std::string(window_class);
  cls.procedure = [this](platform::Hwnd hwnd, std::uint32_t message, platform::WParam wparam,
                         platform::LParam lparam) {
    if (message == platform::wm_hotkey) {
      on_hot_key(static_cast<std::uint32_t>(wparam));
      return platform::LResult{0};
    }
    if (message == platform::wm::timer && wparam == release_timer_id) {
      on_timer();
      return platform::LResult{0};
    }
    return platform::def_window_proc(hwnd, message, wparam, lparam);
  };
  (void)platform::register_class(cls);
  auto window = platform::create_window_ex(
      platform::CreateWindowParams{.class_name = std::string(window_class),
                                   .title = std::string(window_class),
                                   .parent = platform::hwnd_message});
  {
    std::lock_guard lock(mutex_);
    if (window) {
      window_ = *window;
      thread_id_ = platform::get_current_thread_id();
    }
    thread_ready_ = true;
  }
  changed_.notify_all();
  if (!window) return;
  platform::Message message;
  while (platform::get_message(message, platform::null_hwnd, 0, 0) > 0) {
    if (message.hwnd == platform::null_hwnd && message.message == run_work_message) {
      std::deque<std::function<void()>> work;
      {
        std::lock_guard lock(mutex_);
        work.swap(work_);
      }
      for (auto& item : work) item();
      continue;
    }
    platform::dispatch_message(message);
  }
  std::map<std::uint32_t, Entry> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(entries_);
    thread_id_ = 0;
  }
  for (const auto& [id, entry] : left)
    (void)platform::unregister_hot_key(*window, static_cast<std::int32_t>(id));
  (void)platform::destroy_window(*window);
}

core::Status GlobalShortcuts::register_shortcut(App& app, const Shortcut& shortcut,
                                                ShortcutHandler handler) {
  std::weak_ptr<App> weak = app.shared_from_this();
  return on_service_thread(
      [this, shortcut, handler = std::move(handler), weak, link = app.link()]() -> core::Status {
        std::lock_guard lock(mutex_);
        if (entries_.contains(shortcut.id())) {
          return core::fail("shortcut `" + shortcut.text + "` is already registered");
        }
        auto registered =
            platform::register_hot_key(window_, static_cast<std::int32_t>(shortcut.id()),
                                       shortcut.modifiers | platform::mod::norepeat, shortcut.key);
        if (!registered) {
          return core::fail("the system refused the shortcut `" + shortcut.text + "` (error " +
                            std::to_string(registered.error().code) + ")");
        }
        entries_[shortcut.id()] = Entry{shortcut, handler, weak, link, false};
        return {};
      });
}

core::Status GlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  return on_service_thread([this, shortcut]() -> core::Status {
    std::lock_guard lock(mutex_);
    if (entries_.erase(shortcut.id()) == 0)
      return core::fail("shortcut `" + shortcut.text + "` is not registered");
    (void)platform::unregister_hot_key(window_, static_cast<std::int32_t>(shortcut.id()));
    return {};
  });
}

core::Status GlobalShortcuts::unregister_all() {
  return on_service_thread([this]() -> core::Status {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : entries_)
      (void)platform::unregister_hot_key(window_, static_cast<std::int32_t>(id));
    entries_.clear();
    return {};
  });
}

core::Status GlobalShortcuts::flush() {
  return on_service_thread([]() -> core::Status { return {}; });
}

bool GlobalShortcuts::is_registered(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  return entries_.contains(shortcut.id());
}

void GlobalShortcuts::deliver(Entry& entry, ShortcutState state) {
  // Through the link, not a strong reference: this thread must never hold
  // the app's last reference, or the app would end here, inside mutex_,
  // waiting for this very thread.
  (void)entry.link.run([&](App& app) {
    app.post_to_main_thread(
        [weak = entry.app, handler = entry.handler, shortcut = entry.shortcut, state] {
          if (auto live = weak.lock()) handler(*live, shortcut, state);
        });
  });
}

void GlobalShortcuts::on_hot_key(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end() || found->second.held) return;
  found->second.held = true;
  deliver(found->second, ShortcutState::pressed);
  (void)platform::set_timer(window_, release_timer_id, release_poll_ms);
}

void GlobalShortcuts::on_timer() {
  std::lock_guard lock(mutex_);
  bool still_held = false;
  for (auto& [id, entry] : entries_) {
    if (!entry.held) continue;
    if (platform::get_async_key_state(static_cast<std::int32_t>(entry.shortcut.key)) < 0) {
      still_held = true;
      continue;
    }
    entry.held = false;
    deliver(entry, ShortcutState::released);
  }
  if (!still_held) (void)platform::kill_timer(window_, release_timer_id);
}

Service global_shortcut_service() {
  Service service("global-shortcut");
  service.setup([](App& app) -> core::Status {
    if (!app.try_state<GlobalShortcuts>()) app.manage<GlobalShortcuts>();
    return {};
  });
  service
      .command("unregister", CommandMode::sync,
               answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
                 auto many = TRY(decode_optional_arg<std::vector<std::string>>(call, "unregister",
                                                                               "shortcuts"));
                 auto one = TRY(decode_optional_arg<std::string>(call, "unregister", "shortcut"));
                 std::vector<std::string> texts = many.value_or(std::vector<std::string>{});
                 if (one) texts.push_back(*one);
                 auto& shortcuts = call.app->state<GlobalShortcuts>();
                 for (const auto& text : texts) {
                   auto parsed = parse_shortcut(text);
                   if (!parsed) return core::fail(core::Json(parsed.error()));
                   if (auto removed = shortcuts.unregister_shortcut(*parsed); !removed) {
                     return core::fail(core::Json(removed.error()));
                   }
                 }
                 return nullptr;
               }))
      .command("unregister_all", CommandMode::sync,
               answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
                 if (auto removed = call.app->state<GlobalShortcuts>().unregister_all(); !removed) {
                   return core::fail(core::Json(removed.error()));
                 }
                 return nullptr;
               }))
      .command("is_registered", CommandMode::sync,
               answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
                 const auto text = TRY(decode_arg<std::string>(call, "is_registered", "shortcut"));
                 auto parsed = parse_shortcut(text);
                 if (!parsed) return core::fail(core::Json(parsed.error()));
                 return call.app->state<GlobalShortcuts>().is_registered(*parsed);
               }));
  return service;
}

}  // namespace shell::services
