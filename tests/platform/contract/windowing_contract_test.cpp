#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "src/platform/display.h"
#include "src/platform/processes.h"
#include "src/platform/window_region.h"
#include "tests/platform/contract/desktop_fixture.h"

namespace platform::contract {
namespace {

LResult plain_procedure(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  return def_window_proc(hwnd, message, wparam, lparam);
}

Hwnd make_window(const std::string& class_name, std::uint32_t style, std::uint32_t ex_style,
                 Rect rect, Hwnd parent = null_hwnd) {
  WindowClass cls;
  cls.name = class_name;
  cls.procedure = plain_procedure;
  (void)register_class(cls);
  return create_window_ex(CreateWindowParams{.ex_style = ex_style,
                                             .class_name = class_name,
                                             .title = class_name,
                                             .style = style,
                                             .x = rect.left,
                                             .y = rect.top,
                                             .width = rect.width(),
                                             .height = rect.height(),
                                             .parent = parent})
      .value();
}

#if VELQUIST_CONTRACT_MODEL
struct Desk {
  core::ManualClock clock;
  standin::DesktopScope scope{clock};
  ThreadHost& host() { return scope.desktop(); }
};
#else
using Desk = ::contract::ContractDesktop;
#endif

// The id of a thread that has ended.
ThreadId ended_thread_id([[maybe_unused]] Desk& desk) {
#if VELQUIST_CONTRACT_MODEL
  auto ended = desk.scope->start_thread(desk.scope->self_process_id(), "ends", [] {});
  while (desk.scope->thread_alive(*ended)) std::this_thread::yield();
  return *ended;
#else
  ThreadId id = 0;
  std::thread ends([&] {
    Message message;
    (void)peek_message(message, null_hwnd, 0, 0, pm::noremove);  // a thread with a queue
    id = get_current_thread_id();
  });
  ends.join();
  return id;
#endif
}

// The windows of `ours` in the order enum_windows gives them, front first.
std::vector<Hwnd> z_order_of(const std::vector<Hwnd>& ours) {
  std::vector<Hwnd> out;
  for (Hwnd hwnd : enum_windows()) {
    if (std::find(ours.begin(), ours.end(), hwnd) != ours.end()) out.push_back(hwnd);
  }
  return out;
}

// A row of a table the system cannot run, named in the output.
void note_model_only(const char* name, const char* reason) {
  std::printf("[ MODEL ONLY ] %s: %s\n", name, reason);
}

// A row Wine answers otherwise than Windows, named in the output.
void note_wine_gap(const char* name, const char* reason) {
  std::printf("[ WINE GAP   ] %s: %s\n", name, reason);
}

TEST(WindowingContract, ErrorCodesTable) {
  Desk desk;
  const Hwnd gone = make_window("Gone", ws::popup, 0, Rect{0, 0, 10, 10});
  ASSERT_TRUE(destroy_window(gone).has_value());
  struct Case {
    const char* name;
    std::function<std::uint32_t()> call;
    std::uint32_t code;
    const char* wine_gap = nullptr;  // what Wine answers instead
  };
  const Case cases[] = {
      {"SetWindowPos on a destroyed window",
       [&] {
         return set_window_pos(gone, hwnd_topmost, 0, 0, 0, 0, swp::nomove | swp::nosize)
             .error()
             .code;
       },
       error_code::invalid_window_handle},
      {"GetWindowRect on a destroyed window", [&] { return get_window_rect(gone).error().code; },
       error_code::invalid_window_handle},
      {"registering a class twice",
       [&] {
         WindowClass cls{.name = "Twice", .procedure = plain_procedure};
         (void)register_class(cls);
         return register_class(cls).error().code;
       },
       error_code::class_already_exists},
      {"creating a window of an unknown class",
       [&] {
         return create_window_ex(CreateWindowParams{.class_name = "NoSuchClass"}).error().code;
       },
       error_code::cannot_find_wnd_class, "Wine answers ERROR_CLASS_DOES_NOT_EXIST (1411)"},
      {"unregistering a class that still has windows",
       [&] {
         (void)make_window("Busy", ws::popup, 0, Rect{0, 0, 5, 5});
         return unregister_class("Busy").error().code;
       },
       error_code::class_has_windows},
      {"unregistering an unknown class", [&] { return unregister_class("Never").error().code; },
       error_code::class_does_not_exist},
      {"posting to a thread that has ended",
       [&] { return post_thread_message(ended_thread_id(desk), wm::user, 0, 0).error().code; },
       error_code::invalid_thread_id, "Wine answers ERROR_INVALID_PARAMETER (87)"},
      {"posting to a destroyed window",
       [&] { return post_message(gone, wm::user, 0, 0).error().code; },
       error_code::invalid_window_handle},
      {"updating a layered bitmap of a window that is not layered",
       [&] {
         const Hwnd hwnd = make_window("Flat", ws::popup, 0, Rect{0, 0, 2, 2});
         return update_layered_window(
                    hwnd,
                    LayeredBitmap{{0, 0}, {2, 2}, std::vector<std::uint8_t>(16), 255, ulw::alpha})
             .error()
             .code;
       },
       error_code::invalid_parameter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!::contract::on_model && c.wine_gap) {
      note_wine_gap(c.name, c.wine_gap);
      continue;
    }
    EXPECT_EQ(c.call(), c.code);
  }
  EXPECT_FALSE(is_window(gone));
  EXPECT_EQ(hresult_hex(hresult_from_win32(error_code::invalid_window_handle)), "0x80070578");
}

#if VELQUIST_CONTRACT_MODEL
TEST(WindowingContract, ErrorCodesTheModelScripts) {
  Desk desk;
  struct Case {
    const char* name;
    std::function<std::uint32_t()> call;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"excluding from capture before build 19041",
       [&] {
         desk.scope->set_os_version(standin::OsVersionSpec{10, 0, 19040});
         const Hwnd hwnd = make_window("Old", ws::popup, 0, Rect{0, 0, 5, 5});
         const auto code = set_window_display_affinity(hwnd, wda::excludefromcapture).error().code;
         desk.scope->set_os_version(standin::OsVersionSpec{});
         return code;
       },
       error_code::invalid_parameter},
      {"a scripted SetWindowPos failure",
       [&] {
         const Hwnd hwnd = make_window("Scripted", ws::popup, 0, Rect{0, 0, 5, 5});
         desk.scope->faults().fail_next("SetWindowPos", error_code::access_denied);
         return set_window_pos(hwnd, null_hwnd, 1, 1, 1, 1, 0).error().code;
       },
       error_code::access_denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.code);
  }
}
#else
CONTRACT_MODEL_ONLY_TEST(WindowingContract, ErrorCodesTheModelScripts,
                         "sets the OS build and scripts a SetWindowPos failure")
#endif

TEST(WindowingContract, DestroyFromAnotherThreadIsRefused) {
  Desk desk;
  PumpThread window(desk.host(), get_current_process_id(), "Owned");
  EXPECT_EQ(destroy_window(window.hwnd()).error().code, error_code::access_denied);
  EXPECT_TRUE(is_window(window.hwnd()));
}

TEST(WindowingContract, SendMessageTimeoutTable) {
  Desk desk;
#if VELQUIST_CONTRACT_MODEL
  const ProcessId app = desk.scope->add_process({});
#else
  const ProcessId app = get_current_process_id();
#endif
  PumpThread window(desk.host(), app, "Target");
  struct Case {
    const char* name;
    bool hung;
    std::uint32_t flags;
    bool answered;
  };
  const Case cases[] = {
      {"a pumping thread answers", false, smto::abortifhung, true},
      {"a hung thread with abort-if-hung fails at once", true, smto::abortifhung, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if VELQUIST_CONTRACT_MODEL
    desk.scope->set_thread_hung(window.thread_id(), c.hung);
#else
    // The system counts a thread as hung once it has not pumped for five seconds.
    if (c.hung) {
      window.stall(std::chrono::milliseconds(7000));
      std::this_thread::sleep_for(std::chrono::milliseconds(5600));
    }
#endif
    auto answer = send_message_timeout(window.hwnd(), wm::null, 0, 0, c.flags, 50);
    EXPECT_EQ(answer.has_value(), c.answered);
    if (!answer) {
      EXPECT_EQ(answer.error().code, error_code::timeout);
    }
    EXPECT_EQ(is_hung_app_window(window.hwnd()), c.hung);
#if VELQUIST_CONTRACT_MODEL
    desk.scope->set_thread_hung(window.thread_id(), false);
#else
    if (c.hung) (void)send_message_timeout(window.hwnd(), wm::null, 0, 0, smto::normal, 10000);
#endif
  }
}

#if VELQUIST_CONTRACT_MODEL

TEST(WindowingContract, TimeoutCountsOnTheModelClock) {
  Desk desk;
  const ProcessId app = desk.scope->add_process({});
  PumpThread window(desk.scope.desktop(), app, "Slow");
  desk.scope->set_thread_hung(window.thread_id(), true);
  std::atomic<bool> done{false};
  Win32Result<LResult> answer = 0;
  std::thread sender([&] {
    answer = send_message_timeout(window.hwnd(), wm::null, 0, 0, smto::normal, 200);
    done = true;
  });
  while (!done) {
    desk.clock.advance(std::chrono::milliseconds(50));
    desk.scope->time_moved();
    std::this_thread::yield();
  }
  sender.join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code, error_code::timeout);
  desk.scope->set_thread_hung(window.thread_id(), false);
}

TEST(WindowingContract, StyleWritesRefusedReadBackTheOldValue) {
  Desk desk;
  const Hwnd hwnd = make_window("Styled", ws::popup, 0, Rect{0, 0, 10, 10});
  desk.scope->set_style_writes_refused(hwnd, true);
  auto previous = set_window_long_ptr(hwnd, gwl::exstyle, ws_ex::noactivate);
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(*previous, 0);
  EXPECT_EQ(get_window_long_ptr(hwnd, gwl::exstyle).value(), 0);
  desk.scope->set_style_writes_refused(hwnd, false);
  ASSERT_TRUE(set_window_long_ptr(hwnd, gwl::exstyle, ws_ex::noactivate).has_value());
  EXPECT_EQ(get_window_long_ptr(hwnd, gwl::exstyle).value(),
            static_cast<std::intptr_t>(ws_ex::noactivate));
}

// A window that moved between a placement and its read-back: GetWindowRect
// answers a rectangle off the one placed, for as many reads as scripted.
TEST(WindowingContract, WindowRectReadsCanDisagreeWithThePlacement) {
  Desk desk;
  const Hwnd hwnd = make_window("Placed", ws::popup, 0, Rect{40, 30, 240, 130});
  struct Case {
    const char* name;
    std::int32_t dx, dy;
    Rect first_read;
  };
  const Case cases[] = {
      {"moved right and down", 3, 2, Rect{43, 32, 243, 132}},
      {"moved up and left", -40, -1, Rect{0, 29, 200, 129}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desk.scope->faults().skew_next("GetWindowRect", c.dx, c.dy);
    EXPECT_EQ(get_window_rect(hwnd).value(), c.first_read);
    // Only the scripted read disagrees; the window itself never moved.
    EXPECT_EQ(get_window_rect(hwnd).value(), (Rect{40, 30, 240, 130}));
    EXPECT_EQ(desk.scope->window_info(hwnd)->rect, (Rect{40, 30, 240, 130}));
  }
  desk.scope->faults().fail_next("GetWindowRect", error_code::access_denied);
  EXPECT_EQ(get_window_rect(hwnd).error().code, error_code::access_denied);
}
#else
CONTRACT_MODEL_ONLY_TEST(WindowingContract, TimeoutCountsOnTheModelClock, "moves the model's clock")
CONTRACT_MODEL_ONLY_TEST(WindowingContract, StyleWritesRefusedReadBackTheOldValue,
                         "scripts the refusal of a style write")
CONTRACT_MODEL_ONLY_TEST(WindowingContract, WindowRectReadsCanDisagreeWithThePlacement,
                         "scripts a GetWindowRect read off the placed rectangle")
#endif

TEST(WindowingContract, ZOrderBandsTable) {
  Desk desk;
  const Hwnd a = make_window("A", ws::popup | ws::visible, 0, Rect{0, 0, 100, 100});
  const Hwnd b = make_window("B", ws::popup | ws::visible, 0, Rect{0, 0, 100, 100});
  const Hwnd c = make_window("C", ws::popup | ws::visible, ws_ex::topmost, Rect{0, 0, 100, 100});
  struct Case {
    const char* name;
    Hwnd hwnd;
    Hwnd insert_after;
    std::vector<Hwnd> order;
  };
  const Case cases[] = {
      {"a topmost window stays in front of a newer normal one", null_hwnd, null_hwnd, {c, b, a}},
      {"HWND_TOP stays below the topmost band", a, hwnd_top, {c, a, b}},
      {"HWND_TOPMOST joins the band in front", b, hwnd_topmost, {b, c, a}},
      {"HWND_NOTOPMOST leaves the band", b, hwnd_notopmost, {c, b, a}},
      {"HWND_BOTTOM goes last", c, hwnd_bottom, {b, a, c}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.hwnd) {
      ASSERT_TRUE(set_window_pos(k.hwnd, k.insert_after, 0, 0, 0, 0,
                                 swp::nomove | swp::nosize | swp::noactivate));
    }
    EXPECT_EQ(z_order_of({a, b, c}), k.order);
  }
  EXPECT_EQ(get_window_long_ptr(b, gwl::exstyle).value() & ws_ex::topmost, 0);
  EXPECT_EQ(get_window_long_ptr(c, gwl::exstyle).value() & ws_ex::topmost, 0);
}

TEST(WindowingContract, WindowFromPointTable) {
  Desk desk;
  const Hwnd back = make_window("Back", ws::popup | ws::visible, 0, Rect{0, 0, 400, 400});
  const Hwnd shaped = make_window("Shaped", ws::popup | ws::visible, 0, Rect{100, 100, 300, 300});
  ASSERT_TRUE(set_window_rgn(shaped, Region{{Rect{0, 0, 50, 50}}}, false).has_value());
  const Hwnd child = make_window("Child", ws::child | ws::visible, 0, Rect{10, 10, 40, 40}, back);
  const Hwnd ghost = make_window("Ghost", ws::popup | ws::visible,
                                 ws_ex::layered | ws_ex::transparent, Rect{0, 0, 400, 400});
  const Hwnd hidden = make_window("Hidden", ws::popup, 0, Rect{0, 0, 400, 400});
  (void)ghost;
  (void)hidden;
  struct Case {
    Point point;
    Hwnd expected;
  };
  const Case cases[] = {
      {{120, 120}, shaped},  // inside the region
      {{250, 250}, back},    // inside the rect, outside the region
      {{20, 20}, child},     // the deepest child
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_from_point(c.point), c.expected) << c.point.x << "," << c.point.y;
  }
  // Off every program's window lies the desktop: Explorer's desktop window
  // on Windows and the model, Wine's own desktop window under Wine.
  const Hwnd off_every_window = window_from_point({500, 500});
  if (::contract::on_model) {
    EXPECT_EQ(get_class_name(off_every_window, 64).value_or(""), "Progman");
    EXPECT_EQ(enum_windows().back(), off_every_window);
  } else {
    note_wine_gap("the bare desktop is Explorer's Progman window",
                  "Wine answers its own #32769 desktop window");
    EXPECT_EQ(get_class_name(off_every_window, 64).value_or(""), "#32769");
  }
  EXPECT_EQ(get_ancestor(child, ga::root), back);
  EXPECT_TRUE(is_child(back, child));
  EXPECT_EQ(get_window_rect(child).value(), (Rect{10, 10, 40, 40}));
}

TEST(WindowingContract, ClientRectFollowsTheFrame) {
  Desk desk;
  const Hwnd framed = make_window("Framed", ws::overlappedwindow, 0, Rect{100, 100, 900, 700});
  if (::contract::on_model) {
    EXPECT_EQ(get_client_rect(framed).value(), (Rect{0, 0, 784, 561}));
    EXPECT_EQ(client_to_screen(framed, Point{0, 0}).value(), (Point{108, 131}));
  } else {
    note_model_only("the frame of Windows 10 at 96 DPI", "Wine draws its own theme's frame sizes");
    // Still: the client area sits inside the frame, below the caption.
    const Rect client = get_client_rect(framed).value();
    const Point origin = client_to_screen(framed, Point{0, 0}).value();
    EXPECT_LT(client.width(), 800);
    EXPECT_LT(client.height(), 600);
    EXPECT_GT(origin.x, 100);
    EXPECT_GT(origin.y, 100);
  }
  const Hwnd popup = make_window("Bare", ws::popup, 0, Rect{0, 0, 300, 200});
  EXPECT_EQ(get_client_rect(popup).value(), (Rect{0, 0, 300, 200}));
}

#if VELQUIST_CONTRACT_MODEL
TEST(WindowingContract, ForegroundLockTable) {
  Desk desk;
  const ProcessId app = desk.scope->add_process({});
  PumpThread foreign(desk.scope.desktop(), app, "Foreign");
  const Hwnd own = make_window("Own", ws::popup | ws::visible, 0, Rect{0, 0, 100, 100});
  ASSERT_TRUE(desk.scope->user_activate(foreign.hwnd()).has_value());
  EXPECT_FALSE(set_foreground_window(own));
  EXPECT_EQ(get_foreground_window(), foreign.hwnd());
  // Input the program received lifts the lock.
  ASSERT_TRUE(desk.scope->user_activate(own).has_value());
  EXPECT_EQ(get_foreground_window(), own);
  ASSERT_TRUE(desk.scope->user_activate(foreign.hwnd()).has_value());
  desk.scope->faults().null_next("SetForegroundWindow");
  EXPECT_FALSE(set_foreground_window(own));
  EXPECT_EQ(get_foreground_window(), own);  // refused, yet it came forward
}

TEST(WindowingContract, HidingTheForegroundMovesItAfterTheDelay) {
  Desk desk;
  auto policy = desk.scope->policy();
  policy.foreground_after_hide_delay_ms = 200;
  desk.scope->set_policy(policy);
  const Hwnd first = make_window("First", ws::popup | ws::visible, 0, Rect{0, 0, 100, 100});
  const Hwnd second = make_window("Second", ws::popup | ws::visible, 0, Rect{0, 0, 100, 100});
  ASSERT_EQ(get_foreground_window(), second);
  EXPECT_TRUE(show_window(second, sw::hide));
  EXPECT_FALSE(is_window_visible(second));
  EXPECT_EQ(get_foreground_window(), null_hwnd);
  desk.clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(get_foreground_window(), first);
  // It is the thread's active window and has the focus the hidden one had.
  const GuiThreadInfo info = get_gui_thread_info(0).value();
  EXPECT_EQ(info.active, first);
  EXPECT_EQ(info.focus, first);
}
#else
CONTRACT_MODEL_ONLY_TEST(WindowingContract, ForegroundLockTable,
                         "activates windows as the user would and scripts SetForegroundWindow")
CONTRACT_MODEL_ONLY_TEST(WindowingContract, HidingTheForegroundMovesItAfterTheDelay,
                         "moves the model's clock")
#endif

TEST(WindowingContract, SubclassPassesOnThroughCallWindowProc) {
  // Outlives the desk: its teardown still sends the subclassed window its last messages.
  std::vector<std::uint32_t> seen;
  Desk desk;
  WindowClass cls{.name = "Sub",
                  .procedure = [&](Hwnd h, std::uint32_t m, WParam w, LParam l) -> LResult {
                    if (m == wm::user) return 7;
                    return def_window_proc(h, m, w, l);
                  }};
  ASSERT_TRUE(register_class(cls).has_value());
  const Hwnd hwnd = create_window_ex(CreateWindowParams{.class_name = "Sub"}).value();
  auto previous = set_window_proc(hwnd, WindowProc{});
  ASSERT_TRUE(previous.has_value());
  WindowProc original = *previous;
  ASSERT_TRUE(
      set_window_proc(hwnd, [&, original](Hwnd h, std::uint32_t m, WParam w, LParam l) -> LResult {
        seen.push_back(m);
        return call_window_proc(original, h, m, w, l) + 1;
      }).has_value());
  EXPECT_EQ(send_message(hwnd, wm::user, 0, 0), 8);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{wm::user}));
  ASSERT_TRUE(set_prop(hwnd, "velquist.owner", 42).has_value());
  EXPECT_EQ(get_prop(hwnd, "velquist.owner"), 42u);
  EXPECT_EQ(remove_prop(hwnd, "velquist.owner"), 42u);
  EXPECT_EQ(get_prop(hwnd, "velquist.owner"), 0u);
  EXPECT_TRUE(destroy_window(hwnd).has_value());
}

// The window procedure learns a minimise, maximise and restore from WM_SIZE's
// kind (SIZE_MINIMIZED 1, SIZE_MAXIMIZED 2, SIZE_RESTORED 0), and the
// maximised window is marked zoomed and holds its monitor's work area.
TEST(WindowingContract, ShowWindowTellsTheShownStateThroughWmSize) {
  Desk desk;
  std::vector<WParam> sizes;
  WindowClass cls{.name = "Shown",
                  .procedure = [&](Hwnd h, std::uint32_t m, WParam w, LParam l) -> LResult {
                    if (m == wm::size) sizes.push_back(w);
                    return def_window_proc(h, m, w, l);
                  }};
  ASSERT_TRUE(register_class(cls).has_value());
  const Hwnd hwnd =
      make_window("Shown", ws::overlappedwindow | ws::visible, 0, Rect{100, 100, 700, 500});
  const Rect normal = get_window_rect(hwnd).value();
  struct Step {
    std::int32_t show;
    WParam size_kind;
    bool zoomed;
    bool iconic;
  };
  const Step steps[] = {{sw::showmaximized, 2, true, false},
                        {sw::restore, 0, false, false},
                        {sw::minimize, 1, false, true},
                        {sw::restore, 0, false, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.show);
    sizes.clear();
    (void)show_window(hwnd, step.show);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), step.size_kind);
    EXPECT_EQ(is_zoomed(hwnd), step.zoomed);
    EXPECT_EQ(is_iconic(hwnd), step.iconic);
    if (!step.zoomed && !step.iconic) {
      EXPECT_EQ(get_window_rect(hwnd).value(), normal);
    }
  }
}

// The bounding box of a window's region, window coordinates; none without one.
std::optional<Rect> region_box(Hwnd hwnd) {
  const std::optional<Region> region = get_window_rgn(hwnd);
  if (!region || region->rects.empty()) return std::nullopt;
  Rect box = region->rects.front();
  for (const Rect& rect : region->rects) {
    box.left = std::min(box.left, rect.left);
    box.top = std::min(box.top, rect.top);
    box.right = std::max(box.right, rect.right);
    box.bottom = std::max(box.bottom, rect.bottom);
  }
  return box;
}

// A window's rounded region (as the Windows 10 chrome makes it: one pixel
// past the frame, so that the edge it excludes is outside) keeps its shape
// when the window is resized or maximised; only setting it again follows the
// new size, and clearing it leaves the window without one.
TEST(WindowingContract, ARegionKeepsItsShapeUntilSetAgain) {
  Desk desk;
  const Hwnd hwnd =
      make_window("Rounded", ws::overlappedwindow | ws::visible, 0, Rect{100, 100, 500, 400});
  auto round_region_of_size = [&] {
    const Rect rect = get_window_rect(hwnd).value();
    auto region = create_round_rect_rgn(Rect{0, 0, rect.width() + 1, rect.height() + 1}, 16, 16);
    ASSERT_TRUE(region.has_value());
    ASSERT_TRUE(set_window_rgn(hwnd, std::move(*region), true).has_value());
  };
  round_region_of_size();
  EXPECT_EQ(region_box(hwnd), (Rect{0, 0, 400, 300}));
  ASSERT_TRUE(
      set_window_pos(hwnd, null_hwnd, 0, 0, 600, 450, swp::nomove | swp::nozorder | swp::noactivate)
          .has_value());
  EXPECT_EQ(region_box(hwnd), (Rect{0, 0, 400, 300})) << "a resize leaves the region as it was";
  round_region_of_size();
  EXPECT_EQ(region_box(hwnd), (Rect{0, 0, 600, 450}));
  (void)show_window(hwnd, sw::showmaximized);
  EXPECT_EQ(region_box(hwnd), (Rect{0, 0, 600, 450})) << "maximising leaves the region as it was";
  ASSERT_TRUE(set_window_rgn(hwnd, std::nullopt, true).has_value());
  EXPECT_EQ(region_box(hwnd), std::nullopt);
}

// A style written with SetWindowLongPtr passes WM_STYLECHANGING first (which
// style, the old and the new value): what the procedure leaves in the new
// value is what the window gets, and WM_STYLECHANGED follows with it.
TEST(WindowingContract, StyleWritesPassWmStyleChangingFirst) {
  Desk desk;
  // STYLESTRUCT: styleOld, styleNew.
  struct StyleStruct {
    std::uint32_t style_old;
    std::uint32_t style_new;
  };
  constexpr std::uint32_t wm_stylechanging = 0x007C;
  constexpr std::uint32_t wm_stylechanged = 0x007D;
  struct Seen {
    std::uint32_t message;
    WParam which;
    StyleStruct styles;
  };
  std::vector<Seen> seen;
  WindowClass cls{.name = "Filtered styles",
                  .procedure = [&](Hwnd h, std::uint32_t m, WParam w, LParam l) -> LResult {
                    if ((m == wm_stylechanging || m == wm_stylechanged) && l != 0) {
                      auto* styles = reinterpret_cast<StyleStruct*>(l);
                      seen.push_back({m, w, *styles});
                      // The window keeps no maximise box and no window edge.
                      if (m == wm_stylechanging && static_cast<std::int32_t>(w) == gwl::style)
                        styles->style_new &= ~ws::maximizebox;
                      if (m == wm_stylechanging && static_cast<std::int32_t>(w) == gwl::exstyle)
                        styles->style_new &= ~ws_ex::windowedge;
                      return 0;
                    }
                    return def_window_proc(h, m, w, l);
                  }};
  ASSERT_TRUE(register_class(cls).has_value());
  const Hwnd hwnd =
      make_window("Filtered styles", ws::popup | ws::visible, 0, Rect{0, 0, 200, 100});
  struct Case {
    const char* name;
    std::int32_t which;
    std::uint32_t bits;  // added to the current value
    std::uint32_t kept_out;
  };
  const Case cases[] = {
      {"the style", gwl::style, ws::maximizebox | ws::minimizebox, ws::maximizebox},
      {"the extended style", gwl::exstyle, ws_ex::windowedge | ws_ex::toolwindow,
       ws_ex::windowedge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    const auto before = static_cast<std::uint32_t>(get_window_long_ptr(hwnd, c.which).value());
    ASSERT_TRUE(set_window_long_ptr(hwnd, c.which, static_cast<std::intptr_t>(before | c.bits))
                    .has_value());
    const auto after = static_cast<std::uint32_t>(get_window_long_ptr(hwnd, c.which).value());
    EXPECT_EQ(after, (before | c.bits) & ~c.kept_out);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, wm_stylechanging);
    EXPECT_EQ(static_cast<std::int32_t>(seen[0].which), c.which);
    EXPECT_EQ(seen[0].styles.style_old, before);
    EXPECT_EQ(seen[0].styles.style_new, before | c.bits);
    EXPECT_EQ(seen[1].message, wm_stylechanged);
    EXPECT_EQ(seen[1].styles.style_new, after);
  }
}

#if VELQUIST_CONTRACT_MODEL
// Scaling a display tells its windows their new DPI (both words of wParam);
// a window on a display whose scale stays is not told. Model only: the
// test cannot change a real display's scale.
TEST(WindowingContract, ADisplaysNewScaleReachesItsWindows) {
  Desk desk;
  std::vector<std::pair<Hwnd, WParam>> told;
  WindowClass cls{.name = "Scaled",
                  .procedure = [&](Hwnd h, std::uint32_t m, WParam w, LParam l) -> LResult {
                    if (m == wm::dpichanged) told.emplace_back(h, w);
                    return def_window_proc(h, m, w, l);
                  }};
  ASSERT_TRUE(register_class(cls).has_value());
  standin::MonitorSpec left{"\\\\.\\DISPLAY1", Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 96,
                            true};
  standin::MonitorSpec right{"\\\\.\\DISPLAY2", Rect{1920, 0, 3840, 1080},
                             Rect{1920, 0, 3840, 1040}, 96, false};
  desk.scope->set_monitors({left, right});
  const Hwnd on_left = make_window("Scaled", ws::popup | ws::visible, 0, Rect{100, 100, 500, 400});
  const Hwnd on_right =
      make_window("Scaled", ws::popup | ws::visible, 0, Rect{2000, 100, 2400, 400});
  right.dpi = 144;
  desk.scope->set_monitors({left, right});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, on_right);
  EXPECT_EQ(told[0].second, static_cast<WParam>(144 | (144 << 16)));
  EXPECT_EQ(get_dpi_for_window(on_right), 144u);
  EXPECT_EQ(get_dpi_for_window(on_left), 96u);
}
#endif

TEST(WindowingContract, OwnWindowTakesMessagesAcrossIntegrity) {
  Desk desk;
  const Hwnd hwnd = make_window("Filtered", ws::popup, 0, Rect{0, 0, 1, 1});
  EXPECT_TRUE(allow_window_message_across_integrity(hwnd, wm::copydata).has_value());
  EXPECT_TRUE(allow_window_message_across_integrity(hwnd, 0x8033).has_value());
  ASSERT_TRUE(destroy_window(hwnd).has_value());
}

TEST(WindowingContract, LayeredWindowKeepsItsLastBitmap) {
  Desk desk;
  const Hwnd hwnd = make_window("Layered", ws::popup, ws_ex::layered, Rect{0, 0, 1, 1});
  std::vector<std::uint8_t> pixels{0x10, 0x20, 0x30, 0x80, 0, 0, 0, 0};
  ASSERT_TRUE(update_layered_window(hwnd, LayeredBitmap{{50, 60}, {2, 1}, pixels, 255, ulw::alpha})
                  .has_value());
  EXPECT_EQ(get_window_rect(hwnd).value(), (Rect{50, 60, 52, 61}));
#if VELQUIST_CONTRACT_MODEL
  const auto info = desk.scope->window_info(hwnd).value();
  ASSERT_TRUE(info.layered_bitmap);
  EXPECT_EQ(info.layered_bitmap->bgra, pixels);
  EXPECT_EQ(info.rect, (Rect{50, 60, 52, 61}));
#else
  note_model_only("reading the kept bitmap back",
                  "the system keeps it out of reach; the capture table sees it");
#endif
}

#if VELQUIST_CONTRACT_MODEL

TEST(DisplayContract, MonitorsTable) {
  Desk desk;
  desk.scope->set_monitors(
      {{"\\\\.\\DISPLAY1", Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 96, true},
       {"\\\\.\\DISPLAY2", Rect{1920, 0, 4480, 1440}, Rect{1920, 0, 4480, 1400}, 144, false}});
  const auto monitors = enum_display_monitors().value();
  ASSERT_EQ(monitors.size(), 2u);
  struct Case {
    Point point;
    std::uint32_t flags;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {{100, 100}, monitor_default::tonull, 0},
      {{2000, 1300}, monitor_default::tonull, 1},
      {{2000, 1200}, monitor_default::tonull, 1},
      {{100, 1200}, monitor_default::tonull, std::nullopt},
      {{100, 1200}, monitor_default::tonearest, 0},
      {{5000, 100}, monitor_default::tonearest, 1},
      {{5000, 100}, monitor_default::toprimary, 0},
  };
  for (const auto& c : cases) {
    const Hmonitor got = monitor_from_point(c.point, c.flags);
    if (c.index) {
      EXPECT_EQ(got, monitors[*c.index]) << c.point.x << "," << c.point.y;
    } else {
      EXPECT_FALSE(got) << c.point.x << "," << c.point.y;
    }
  }
  EXPECT_EQ(get_dpi_for_monitor(monitors[1]).value(), 144u);
  EXPECT_EQ(get_monitor_info(monitors[0]).value().work, (Rect{0, 0, 1920, 1040}));
  EXPECT_EQ(get_monitor_info(monitors[0]).value().flags, monitorinfof_primary);
  desk.scope->faults().fail_next("GetDpiForMonitor", static_cast<std::uint32_t>(hresult::e_fail));
  EXPECT_EQ(get_dpi_for_monitor(monitors[1]).error(), hresult::e_fail);
}

TEST(ProcessesContract, OpenAndQueryTable) {
  Desk desk;
  const ProcessId editor =
      desk.scope->add_process(standin::ProcessSpec{.image_path = "C:\\Apps\\editor.exe",
                                                   .integrity_rid = integrity_rid_high,
                                                   .file_version = FileVersion{2, 5, 0, 1}});
  const ProcessId guarded =
      desk.scope->add_process(standin::ProcessSpec{.image_path = "C:\\Windows\\lsass.exe",
                                                   .integrity_rid = integrity_rid_system,
                                                   .openable = false});
  auto handle = open_process(process_access::query_limited_information, editor);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(query_full_process_image_name(*handle).value(), "C:\\Apps\\editor.exe");
  EXPECT_EQ(get_process_integrity_rid(*handle).value(), integrity_rid_high);
  EXPECT_EQ(get_file_version("C:\\Apps\\editor.exe").value(), (FileVersion{2, 5, 0, 1}));
  EXPECT_EQ(open_process(process_access::query_limited_information, guarded).error().code,
            error_code::access_denied);
  EXPECT_EQ(open_process(process_access::query_limited_information, 4242).error().code,
            error_code::invalid_parameter);
  EXPECT_EQ(get_file_version("C:\\Windows\\lsass.exe").error().code, error_code::not_found);
  desk.scope->end_process(editor);
  EXPECT_EQ(open_process(process_access::query_limited_information, editor).error().code,
            error_code::invalid_parameter);
}

// A process of higher integrity than the caller (an elevated program seen
// from an ordinary one) may be waited for and queried in the limited way,
// but not read, queried fully or ended; one of the caller's own level may.
TEST(ProcessesContract, AccessAcrossIntegrityLevelsTable) {
  Desk desk;
  const ProcessId elevated = desk.scope->add_process(standin::ProcessSpec{
      .image_path = "C:\\Apps\\elevated.exe", .integrity_rid = integrity_rid_high});
  const ProcessId ordinary = desk.scope->add_process(standin::ProcessSpec{
      .image_path = "C:\\Apps\\ordinary.exe", .integrity_rid = integrity_rid_medium});
  struct Case {
    const char* name;
    ProcessId target;
    std::uint32_t access;
    bool granted;
  };
  const Case cases[] = {
      {"limited query up", elevated, process_access::query_limited_information, true},
      {"synchronize up", elevated, process_access::synchronize, true},
      {"terminate up", elevated, process_access::terminate | process_access::synchronize, false},
      {"full query up", elevated, process_access::query_information, false},
      {"memory read up", elevated, process_access::vm_read, false},
      {"terminate at the same level", ordinary, process_access::terminate, true},
  };
  for (const Case& c : cases) {
    auto opened = open_process(c.access, c.target);
    EXPECT_EQ(opened.has_value(), c.granted) << c.name;
    if (!c.granted && !opened) {
      EXPECT_EQ(opened.error().code, error_code::access_denied) << c.name;
    }
  }
}

#else
CONTRACT_MODEL_ONLY_TEST(ProcessesContract, AccessAcrossIntegrityLevelsTable,
                         "adds processes of its own to the table")
CONTRACT_MODEL_ONLY_TEST(DisplayContract, MonitorsTable,
                         "sets the monitors and scripts GetDpiForMonitor")
CONTRACT_MODEL_ONLY_TEST(ProcessesContract, OpenAndQueryTable,
                         "adds processes of its own to the table")
#endif

}  // namespace
}  // namespace platform::contract
