// The shell's desktop window on the stand-in: Explorer's "Progman" under
// every other window, where a person's pointer lands on the bare desktop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src/core/clock.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "src/platform/windowing.h"

namespace platform::standin {
namespace {

LResult plain_procedure(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  return def_window_proc(hwnd, message, wparam, lparam);
}

Hwnd make_window(const std::string& class_name, Rect rect, std::uint32_t ex_style = 0) {
  WindowClass cls;
  cls.name = class_name;
  cls.procedure = plain_procedure;
  (void)register_class(cls);
  return create_window_ex(CreateWindowParams{.ex_style = ex_style,
                                             .class_name = class_name,
                                             .title = class_name,
                                             .style = ws::popup | ws::visible,
                                             .x = rect.left,
                                             .y = rect.top,
                                             .width = rect.width(),
                                             .height = rect.height()})
      .value();
}

void click_at(Desktop& desktop, Point point) {
  const Point at = get_cursor_pos().value_or(Point{});
  desktop.inject_mouse(
      MouseInput{.dx = point.x - at.x, .dy = point.y - at.y, .flags = mouseeventf::move});
  desktop.inject_mouse(MouseInput{.flags = mouseeventf::leftdown});
  desktop.inject_mouse(MouseInput{.flags = mouseeventf::leftup});
  ASSERT_TRUE(desktop.wait_input_delivered(std::chrono::seconds(5)));
}

TEST(DesktopShell, TheDesktopWindowIsExplorersAndCoversTheScreen) {
  core::ManualClock clock;
  DesktopScope scope(clock);
  const Hwnd shell = scope->shell_window();
  ASSERT_TRUE(shell);
  const auto info = scope->window_info(shell);
  ASSERT_TRUE(info);
  EXPECT_EQ(get_class_name(shell, 64).value_or(""), "Progman");
  EXPECT_EQ(info->title, "Program Manager");
  EXPECT_TRUE(info->visible);
  EXPECT_FALSE(info->topmost);
  EXPECT_FALSE(info->foreground) << "the shell's start takes the foreground from nobody";
  EXPECT_EQ(info->rect, (Rect{0, 0, 1920, 1080}));
  const auto process = scope->process(info->process_id);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->spec.image_path, "C:\\Windows\\explorer.exe");
  EXPECT_NE(info->thread_id, 0u);
  EXPECT_NE(info->process_id, scope->self_process_id());

  // A second monitor widens it to the whole virtual screen.
  scope->set_monitors(
      {MonitorSpec{"\\\\.\\DISPLAY1", Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 96, true},
       MonitorSpec{"\\\\.\\DISPLAY2", Rect{-1280, 100, 0, 1124}, Rect{-1280, 100, 0, 1124}, 96,
                   false}});
  EXPECT_EQ(scope->window_info(shell)->rect, (Rect{-1280, 0, 1920, 1124}));
  EXPECT_EQ(window_from_point(Point{-600, 500}), shell);
}

TEST(DesktopShell, StaysLastInTheZOrderWhateverMoves) {
  core::ManualClock clock;
  DesktopScope scope(clock);
  const Hwnd shell = scope->shell_window();
  const Hwnd a = make_window("A", Rect{0, 0, 100, 100});
  const Hwnd b = make_window("B", Rect{0, 0, 100, 100}, ws_ex::topmost);
  struct Case {
    const char* name;
    Hwnd hwnd;
    Hwnd insert_after;
  };
  const Case cases[] = {
      {"a window sent to HWND_BOTTOM stays above it", a, hwnd_bottom},
      {"a topmost window sent to HWND_BOTTOM stays above it", b, hwnd_bottom},
      {"placed after it, a window still goes in front of it", a, shell},
      {"it brought to HWND_TOP stays where it is", shell, hwnd_top},
      {"it made topmost stays where it is", shell, hwnd_topmost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(set_window_pos(c.hwnd, c.insert_after, 0, 0, 0, 0,
                               swp::nomove | swp::nosize | swp::noactivate));
    const std::vector<Hwnd> order = enum_windows();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), shell);
  }
  ASSERT_TRUE(bring_window_to_top(shell).has_value());
  EXPECT_EQ(enum_windows().back(), shell);
  EXPECT_EQ(find_window("Progman", "Program Manager"), shell);
}

TEST(DesktopShell, TheBareDesktopIsItsWindowToHitTestsClicksAndCaptures) {
  core::ManualClock clock;
  DesktopScope scope(clock);
  const Hwnd shell = scope->shell_window();
  const Hwnd window = make_window("Editor", Rect{100, 100, 500, 400});
  ASSERT_EQ(get_foreground_window(), window);
  const Point bare{1200, 700};

  // What the cursor's target observation reads: a visible root with a process.
  const Hwnd under = window_from_point(bare);
  EXPECT_EQ(under, shell);
  EXPECT_EQ(get_ancestor(under, ga::root), shell);
  EXPECT_TRUE(is_window_visible(shell));
  ProcessId process = 0;
  EXPECT_NE(get_window_thread_process_id(shell, &process), 0u);
  EXPECT_EQ(process, scope->window_info(shell)->process_id);
  EXPECT_EQ(window_from_point(Point{200, 200}), window);

  // A click on the bare desktop makes the desktop the foreground window, as
  // the user's click on any window does; it stays at the bottom.
  click_at(scope.desktop(), bare);
  EXPECT_EQ(get_foreground_window(), shell);
  EXPECT_EQ(enum_windows().back(), shell);
  EXPECT_EQ(window_from_point(Point{200, 200}), window);
  click_at(scope.desktop(), Point{200, 200});
  EXPECT_EQ(get_foreground_window(), window);

  // A capture there sees the wallpaper the monitors show.
  const BgraImage shot = screen_model(scope.desktop()).compose(Rect{1190, 690, 1210, 710});
  EXPECT_EQ(shot.pixel(10, 10), ScreenModel::wallpaper_argb);
}

TEST(DesktopShell, TheDesktopTheSystemBroughtForwardGivesWayButOnePersonClickedKeepsIt) {
  core::ManualClock clock;
  DesktopScope scope(clock);
  const Hwnd shell = scope->shell_window();
  const ProcessId app = scope->add_process(ProcessSpec{.image_path = "C:\\Apps\\notes.exe"});
  std::atomic<std::uintptr_t> made{0};
  auto thread = scope->start_thread(app, "notes-ui", [&made] {
    made = make_window("Box", Rect{100, 100, 300, 200}).value;
    Message message;
    while (get_message(message, null_hwnd, 0, 0) > 0) dispatch_message(message);
  });
  ASSERT_TRUE(thread.has_value());
  while (made.load() == 0) std::this_thread::yield();
  const Hwnd box{made.load()};
  const Hwnd own = make_window("Own", Rect{400, 100, 600, 200});
  ASSERT_TRUE(show_window(own, sw::hide));
  ASSERT_TRUE(scope->user_activate(box).has_value());

  // The last shown window goes: the system puts the desktop forward, and the
  // program's next window may still come to the front.
  ASSERT_TRUE(post_message(box, wm::close, 0, 0).has_value());
  while (is_window(box)) std::this_thread::yield();
  EXPECT_EQ(get_foreground_window(), shell);
  show_window(own, sw::showna);
  EXPECT_TRUE(set_foreground_window(own));
  EXPECT_EQ(get_foreground_window(), own);

  // A person's click on the bare desktop is theirs: the program may not take it back.
  click_at(scope.desktop(), Point{1200, 700});
  EXPECT_EQ(get_foreground_window(), shell);
  EXPECT_FALSE(set_foreground_window(own));
  EXPECT_EQ(get_foreground_window(), shell);
  ASSERT_TRUE(post_thread_message(*thread, wm::quit, 0, 0).has_value());
}

TEST(DesktopShell, WithExplorerEndedNoWindowLiesUnderTheBareDesktop) {
  core::ManualClock clock;
  DesktopScope scope(clock);
  const ProcessId explorer = scope->window_info(scope->shell_window())->process_id;
  scope->end_process(explorer);
  EXPECT_FALSE(scope->shell_window());
  EXPECT_EQ(window_from_point(Point{1200, 700}), null_hwnd);
  // A shell started again brings its desktop window back.
  auto again = scope->start_shell();
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(*again, explorer);
  EXPECT_EQ(window_from_point(Point{1200, 700}), scope->shell_window());
  EXPECT_FALSE(scope->start_shell()) << "one shell at a time";
}

}  // namespace
}  // namespace platform::standin
