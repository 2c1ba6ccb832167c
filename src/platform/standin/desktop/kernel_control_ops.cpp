// The kernel's control-channel operations: monitors, windows, cursor, mouse,
// keys and events. Input goes the physical road (hooks, key state, foreground).
// nlohmann's inlined iterators trip g++ 12's null-dereference analysis on paths it cannot take.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "src/core/utf.h"
#include "src/platform/file_dialog.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/control_ops.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/os_info_model.h"
#include "src/platform/standin/keyboard_layout.h"
#include "src/platform/windowing.h"

namespace platform::standin {

namespace {

constexpr std::int64_t default_wait_ms = 5000;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A key name as "keys" spells it: a letter, a digit, F1..F24, a named key, or
// a punctuation key as it types unshifted ("-", ".", "/"; "Plus" for the "="
// key, since "+" joins the chord).
std::optional<std::uint16_t> virtual_key_named(const std::string& name) {
  const std::string key = lower(name);
  if (key.size() == 1 && std::ispunct(static_cast<unsigned char>(key[0]))) {
    const auto stroke = layout_keystroke_for(static_cast<char16_t>(key[0]));
    if (stroke && !stroke->shift) return stroke->virtual_key;
    return std::nullopt;
  }
  if (key == "plus") return static_cast<std::uint16_t>(0xBB);
  if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
    return static_cast<std::uint16_t>(vk::key_a + (key[0] - 'a'));
  }
  if (key.size() == 1 && std::isdigit(static_cast<unsigned char>(key[0]))) {
    return static_cast<std::uint16_t>(vk::key_0 + (key[0] - '0'));
  }
  if (key.size() >= 2 && key[0] == 'f' && std::all_of(key.begin() + 1, key.end(), ::isdigit)) {
    const int number = std::stoi(key.substr(1));
    if (number >= 1 && number <= 24) return static_cast<std::uint16_t>(vk::f1 + number - 1);
  }
  static const std::pair<const char*, std::uint16_t> names[] = {
      {"ctrl", vk::lcontrol},  {"control", vk::lcontrol},
      {"alt", vk::lmenu},      {"shift", vk::lshift},
      {"win", vk::lwin},       {"enter", vk::return_},
      {"return", vk::return_}, {"tab", vk::tab},
      {"escape", vk::escape},  {"esc", vk::escape},
      {"space", vk::space},    {"insert", vk::insert},
      {"delete", vk::delete_}, {"home", vk::home},
      {"end", vk::end},        {"pageup", vk::prior},
      {"pagedown", vk::next},  {"left", vk::left},
      {"right", vk::right},    {"up", vk::up},
      {"down", vk::down},      {"backspace", vk::back},
  };
  for (const auto& [text, code] : names) {
    if (key == text) return code;
  }
  return std::nullopt;
}

bool is_extended(std::uint16_t key) {
  return key == vk::insert || key == vk::delete_ || key == vk::home || key == vk::end ||
         key == vk::prior || key == vk::next || key == vk::left || key == vk::right ||
         key == vk::up || key == vk::down || key == vk::rcontrol || key == vk::rmenu;
}

core::Result<Hwnd> window_argument(Desktop& desktop, const core::Json& request) {
  if (auto it = request.find("label"); it != request.end() && it->is_string()) {
    const Hwnd hwnd = desktop.find_window_by_label(it->get<std::string>());
    if (!hwnd) return core::fail("no window labelled \"" + it->get<std::string>() + "\"");
    return hwnd;
  }
  auto it = request.find("hwnd");
  if (it == request.end() || !it->is_number_unsigned())
    return core::fail("missing or invalid argument \"hwnd\"");
  const Hwnd hwnd{it->get<std::uintptr_t>()};
  if (!desktop.window_info(hwnd)) return core::fail("no such window");
  return hwnd;
}

core::Result<core::Json> monitors_op(Desktop& desktop, const core::Json& request) {
  if (auto it = request.find("monitors"); it != request.end()) {
    if (!it->is_array() || it->empty())
      return core::fail("missing or invalid argument \"monitors\"");
    std::vector<MonitorSpec> monitors;
    for (const auto& entry : *it) monitors.push_back(TRY(monitor_spec_from_json(entry)));
    desktop.set_monitors(std::move(monitors));
  }
  core::Json list = core::Json::array();
  for (const auto& monitor : desktop.monitors()) list.push_back(to_json(monitor));
  return core::Json{{"monitors", list}};
}

core::Result<core::Json> window_list_op(Desktop& desktop, const core::Json&) {
  core::Json list = core::Json::array();
  for (const auto& info : desktop.windows()) {
    if (!info.message_only) list.push_back(to_json(info));
  }
  return core::Json{{"windows", list}};
}

core::Result<core::Json> window_focus_op(Desktop& desktop, const core::Json& request) {
  const Hwnd hwnd = TRY(window_argument(desktop, request));
  if (auto done = desktop.user_activate(hwnd); !done) {
    return core::fail("the window could not come forward (error " +
                      std::to_string(done.error().code) + ")");
  }
  return core::Json{{"hwnd", hwnd.value}};
}

core::Result<core::Json> window_move_op(Desktop& desktop, const core::Json& request) {
  const Hwnd hwnd = TRY(window_argument(desktop, request));
  const auto x = TRY(integer_argument(request, "x"));
  const auto y = TRY(integer_argument(request, "y"));
  const auto info = desktop.window_info(hwnd).value();
  const auto width =
      request.contains("width") ? TRY(integer_argument(request, "width")) : info.rect.width();
  const auto height =
      request.contains("height") ? TRY(integer_argument(request, "height")) : info.rect.height();
  if (width < 0 || height < 0) return core::fail("missing or invalid argument \"width\"");
  auto moved = set_window_pos(hwnd, null_hwnd, static_cast<std::int32_t>(x),
                              static_cast<std::int32_t>(y), static_cast<std::int32_t>(width),
                              static_cast<std::int32_t>(height), swp::nozorder | swp::noactivate);
  if (!moved)
    return core::fail("SetWindowPos failed (error " + std::to_string(moved.error().code) + ")");
  return to_json(desktop.window_info(hwnd).value());
}

// The caption's close button: WM_CLOSE on the window's queue, as the system
// sends it; the window's procedure decides what closing means.
core::Result<core::Json> window_close_op(Desktop& desktop, const core::Json& request) {
  const Hwnd hwnd = TRY(window_argument(desktop, request));
  if (auto posted = post_message(hwnd, wm::close, 0, 0); !posted) {
    return core::fail("WM_CLOSE could not be posted (error " + std::to_string(posted.error().code) +
                      ")");
  }
  return core::Json{{"hwnd", hwnd.value}};
}

// "taskbar.click" {hwnd}: the window's taskbar button, as a person clicks it:
// a minimised window comes back and forward, the foreground one is minimised,
// any other comes forward. Only a shown top-level window that is not a tool
// window has a button.
core::Result<core::Json> taskbar_click_op(Desktop& desktop, const core::Json& request) {
  const Hwnd hwnd = TRY(window_argument(desktop, request));
  const auto info = desktop.window_info(hwnd);
  if (!info) return core::fail("no such window");
  if (!info->visible || info->parent || info->owner || (info->ex_style & ws_ex::toolwindow) != 0)
    return core::fail("the window has no taskbar button");
  if (info->minimized) {
    (void)show_window(hwnd, sw::restore);
  } else if (get_foreground_window() == hwnd) {
    (void)show_window(hwnd, sw::minimize);
    return to_json(desktop.window_info(hwnd).value());
  }
  if (auto done = desktop.user_activate(hwnd); !done) {
    return core::fail("the window could not come forward (error " +
                      std::to_string(done.error().code) + ")");
  }
  return to_json(desktop.window_info(hwnd).value());
}

// "window.hang" {hwnd, hung}: the window's thread stops answering (or answers
// again), as a program whose thread is stuck: sent messages wait, and
// SMTO_ABORTIFHUNG sends fail at once.
core::Result<core::Json> window_hang_op(Desktop& desktop, const core::Json& request) {
  const Hwnd hwnd = TRY(window_argument(desktop, request));
  auto hung = request.find("hung");
  if (hung != request.end() && !hung->is_boolean()) return core::fail("invalid argument \"hung\"");
  const bool stuck = hung == request.end() || hung->get<bool>();
  const auto info = desktop.window_info(hwnd);
  if (!info) return core::fail("no such window");
  desktop.set_thread_hung(info->thread_id, stuck);
  return core::Json{{"hwnd", hwnd.value}, {"hung", stuck}};
}

MouseInput absolute_move(Desktop& desktop, std::int32_t x, std::int32_t y) {
  // Relative to the cursor, so no rounding of the absolute range creeps in.
  Point at = get_cursor_pos().value_or(Point{});
  (void)desktop;
  return MouseInput{x - at.x, y - at.y, 0, mouseeventf::move, 0, 0};
}

core::Result<core::Json> cursor_move_op(Desktop& desktop, const core::Json& request) {
  const auto x = static_cast<std::int32_t>(TRY(integer_argument(request, "x")));
  const auto y = static_cast<std::int32_t>(TRY(integer_argument(request, "y")));
  desktop.inject_mouse(absolute_move(desktop, x, y));
  const Point at = get_cursor_pos().value_or(Point{});
  return core::Json{{"x", at.x}, {"y", at.y}};
}

// How long a person's click holds the button down.
constexpr std::chrono::milliseconds press_hold{50};

core::Result<core::Json> mouse_op(Desktop& desktop, const core::Json& request) {
  const std::string action = TRY(string_argument(request, "action"));
  std::string button = "left";
  if (request.contains("button")) button = TRY(string_argument(request, "button"));
  std::uint32_t down = 0;
  std::uint32_t up = 0;
  if (button == "left") {
    down = mouseeventf::leftdown;
    up = mouseeventf::leftup;
  } else if (button == "right") {
    down = mouseeventf::rightdown;
    up = mouseeventf::rightup;
  } else if (button == "middle") {
    down = mouseeventf::middledown;
    up = mouseeventf::middleup;
  } else {
    return core::fail("missing or invalid argument \"button\"");
  }
  if (request.contains("x") || request.contains("y")) {
    const auto x = static_cast<std::int32_t>(TRY(integer_argument(request, "x")));
    const auto y = static_cast<std::int32_t>(TRY(integer_argument(request, "y")));
    desktop.inject_mouse(absolute_move(desktop, x, y));
  }
  auto press = [&](std::uint32_t flags) { desktop.inject_mouse(MouseInput{0, 0, 0, flags, 0, 0}); };
  // A person's finger holds a button for some 50 ms and lets it rest as
  // long between the presses of a double click; a press of no length is no
  // mouse's, and the application's answers to it would all come after it.
  auto held_press = [&] {
    press(down);
    desktop.clock().sleep_for(press_hold);
    press(up);
  };
  if (action == "down") {
    press(down);
  } else if (action == "up") {
    press(up);
  } else if (action == "click") {
    held_press();
  } else if (action == "double_click") {
    held_press();
    desktop.clock().sleep_for(press_hold);
    held_press();
  } else if (action == "drag") {
    const auto to_x = static_cast<std::int32_t>(TRY(integer_argument(request, "to_x")));
    const auto to_y = static_cast<std::int32_t>(TRY(integer_argument(request, "to_y")));
    press(down);
    desktop.inject_mouse(absolute_move(desktop, to_x, to_y));
    press(up);
  } else if (action == "wheel") {
    const auto delta = TRY(integer_argument(request, "delta"));
    desktop.inject_mouse(MouseInput{0, 0,
                                    static_cast<std::uint32_t>(static_cast<std::int32_t>(delta)),
                                    mouseeventf::wheel, 0, 0});
  } else {
    return core::fail("missing or invalid argument \"action\"");
  }
  const Point at = get_cursor_pos().value_or(Point{});
  return core::Json{{"x", at.x}, {"y", at.y}};
}

core::Result<core::Json> keys_op(Desktop& desktop, const core::Json& request) {
  const std::string text = TRY(string_argument(request, "keys"));
  std::vector<std::uint16_t> chord;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start);
    const std::string part =
        text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    auto key = virtual_key_named(part);
    if (!key) return core::fail("unknown key \"" + part + "\" in \"" + text + "\"");
    chord.push_back(*key);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (std::uint16_t key : chord) desktop.inject_key(key, false, 0, is_extended(key));
  for (auto it = chord.rbegin(); it != chord.rend(); ++it)
    desktop.inject_key(*it, true, 0, is_extended(*it));
  return core::Json{{"keys", text}};
}

core::Result<core::Json> key_op(Desktop& desktop, const core::Json& request) {
  const auto code = TRY(integer_argument(request, "vk"));
  if (code <= 0 || code > 254) return core::fail("missing or invalid argument \"vk\"");
  const bool up = request.contains("up") ? TRY(bool_argument(request, "up")) : false;
  std::uint16_t scan = 0;
  if (request.contains("scan"))
    scan = static_cast<std::uint16_t>(TRY(integer_argument(request, "scan")));
  const bool extended = request.contains("extended")
                            ? TRY(bool_argument(request, "extended"))
                            : is_extended(static_cast<std::uint16_t>(code));
  desktop.inject_key(static_cast<std::uint16_t>(code), up, scan, extended);
  return core::Json{{"vk", code}, {"up", up}};
}

// "text.type" {text}: each character typed as its own key press and release,
// at once, as a layout or an input method hands Windows a character (a
// VK_PACKET per UTF-16 unit). A person's pace is the caller's: one call per
// character.
core::Result<core::Json> text_type_op(Desktop& desktop, const core::Json& request) {
  const std::string text = TRY(string_argument(request, "text"));
  const std::u16string units = core::utf8_to_utf16(text);
  for (const char16_t unit : units) {
    desktop.inject_unicode(unit, false);
    desktop.inject_unicode(unit, true);
  }
  return core::Json{{"text", text}};
}

// "session" {change}: the session is locked or unlocked, or the machine
// suspends or resumes, as the windows that asked for it hear it.
core::Result<core::Json> session_op(Desktop& desktop, const core::Json& request) {
  const std::string change = TRY(string_argument(request, "change"));
  if (change == "lock" || change == "unlock") {
    desktop.broadcast_session_change(change == "lock" ? wts::session_lock : wts::session_unlock, 1);
  } else if (change == "suspend" || change == "resume") {
    desktop.broadcast_power(change == "suspend" ? pbt::apmsuspend : pbt::apmresumeautomatic);
  } else {
    return core::fail("unknown session change \"" + change +
                      "\"; expected lock, unlock, suspend or resume");
  }
  return core::Json{{"change", change}};
}

// Files dragged in from outside the program and let go at x, y: the cursor
// goes there on the physical road, and the window under it takes the drop.
core::Result<core::Json> files_drop_op(Desktop& desktop, const core::Json& request) {
  const auto x = static_cast<std::int32_t>(TRY(integer_argument(request, "x")));
  const auto y = static_cast<std::int32_t>(TRY(integer_argument(request, "y")));
  auto it = request.find("paths");
  if (it == request.end() || !it->is_array() || it->empty())
    return core::fail("missing or invalid argument \"paths\"");
  Desktop::DroppedFiles drop;
  for (const auto& path : *it) {
    if (!path.is_string()) return core::fail("missing or invalid argument \"paths\"");
    drop.paths.push_back(path.get<std::string>());
  }
  desktop.inject_mouse(absolute_move(desktop, x, y));
  drop.screen = Point{x, y};
  drop.hwnd = window_from_point(drop.screen);
  if (!drop.hwnd) return core::fail("no window is under the point");
  const std::size_t told = desktop.deliver_file_drop(drop);
  return core::Json{{"hwnd", drop.hwnd.value}, {"taken", told > 0}};
}

// What the next open-file dialog answers when a person picks in it: the
// paths, in the order picked, or a cancel.
core::Result<core::Json> file_dialog_answer_op(Desktop&, const core::Json& request) {
  if (request.contains("cancel") && TRY(bool_argument(request, "cancel"))) {
    standin_script_file_dialog_answer(std::nullopt);
    return core::Json::object();
  }
  auto it = request.find("paths");
  if (it == request.end() || !it->is_array())
    return core::fail("missing or invalid argument \"paths\"");
  std::vector<FileDialogEntry> entries;
  for (const auto& path : *it) {
    if (!path.is_string()) return core::fail("missing or invalid argument \"paths\"");
    const std::string text = path.get<std::string>();
    entries.push_back({std::filesystem::path(std::u8string(text.begin(), text.end())), {}});
  }
  standin_script_file_dialog_answer(std::move(entries));
  return core::Json::object();
}

// The user switches the app mode in the colour settings: the foreground
// colour follows and every top-level window hears "ImmersiveColorSet".
core::Result<core::Json> theme_op(Desktop& desktop, const core::Json& request) {
  static constexpr char16_t immersive_color_set[] = u"ImmersiveColorSet";
  const std::string theme = TRY(string_argument(request, "theme"));
  if (theme != "dark" && theme != "light")
    return core::fail("unknown theme \"" + theme + "\"; expected dark or light");
  os_info_model(desktop).set_dark_app_mode(theme == "dark");
  desktop.broadcast_setting_change(immersive_color_set);
  return core::Json{{"theme", theme}};
}

core::Result<core::Json> events_wait_op(Desktop& desktop, const core::Json& request) {
  std::vector<std::string> kinds;
  if (auto it = request.find("kinds"); it != request.end()) {
    if (!it->is_array()) return core::fail("missing or invalid argument \"kinds\"");
    for (const auto& kind : *it) {
      if (!kind.is_string()) return core::fail("missing or invalid argument \"kinds\"");
      kinds.push_back(kind.get<std::string>());
    }
  }
  std::uint64_t since = 0;
  if (auto it = request.find("since"); it != request.end()) {
    if (!it->is_number_unsigned()) return core::fail("missing or invalid argument \"since\"");
    since = it->get<std::uint64_t>();
  }
  std::int64_t timeout_ms = default_wait_ms;
  if (request.contains("timeout_ms")) timeout_ms = TRY(integer_argument(request, "timeout_ms"));
  if (timeout_ms < 0 || timeout_ms > 600'000)
    return core::fail("missing or invalid argument \"timeout_ms\"");
  auto event = desktop.wait_event(kinds, since, static_cast<std::uint32_t>(timeout_ms));
  if (!event) return core::Json{{"timed_out", true}, {"seq", desktop.last_event_sequence()}};
  core::Json out = to_json(*event);
  out["timed_out"] = false;
  return out;
}

}  // namespace

void register_kernel_control_ops(ControlOpTable& table) {
  table.add("desktop.monitors", monitors_op);
  table.add("window.list", window_list_op);
  table.add("window.focus", window_focus_op);
  table.add("window.move", window_move_op);
  table.add("window.close", window_close_op);
  table.add("window.hang", window_hang_op);
  table.add("taskbar.click", taskbar_click_op);
  table.add("cursor.move", cursor_move_op);
  table.add("mouse", mouse_op);
  table.add("keys", keys_op);
  table.add("key", key_op);
  table.add("text.type", text_type_op);
  table.add("files.drop", files_drop_op);
  table.add("file_dialog.answer", file_dialog_answer_op);
  table.add("events.wait", events_wait_op);
  table.add("session", session_op);
  table.add("desktop.theme", theme_op);
}

}  // namespace platform::standin
