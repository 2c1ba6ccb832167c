// Foreign applications on the stand-in desktop: what each scripted copy
// behaviour puts on the clipboard when asked with WM_COPY, and the selection
// commands, and accessibility reads answered on the window's own thread.
#include "src/platform/standin/desktop/foreign_apps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "src/core/clock.h"
#include "src/platform/clipboard.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/monospace_layout.h"
#include "src/platform/uia.h"
#include "src/platform/windowing.h"

namespace {

using platform::Hwnd;
using platform::standin::CopyMode;

std::vector<std::uint8_t> utf16_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  for (char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::optional<std::vector<std::uint8_t>> clipboard_text(platform::standin::Desktop& desktop) {
  for (const auto& item : platform::standin::clipboard_model(desktop).items()) {
    if (item.format == platform::clipboard_format::unicode_text) return item.bytes;
  }
  return std::nullopt;
}

struct Started {
  platform::standin::StartedApp app;
  Hwnd hwnd;
};

Started start_notes(platform::standin::Desktop& desktop, platform::standin::CopyBehaviour copy,
                    bool hung = false) {
  platform::standin::ForeignAppSpec spec;
  spec.process.image_path = "C:\\Program Files\\Notes\\notes.exe";
  spec.hung = hung;
  platform::standin::ForeignWindowSpec window;
  window.title = "Notes";
  window.text = "The quick brown fox";
  window.selection_start = 10;
  window.selection_end = 15;
  window.copy = copy;
  spec.windows.push_back(window);
  auto app = platform::standin::foreign_apps(desktop).start(spec);
  EXPECT_TRUE(app) << (app ? "" : app.error());
  return Started{*app, app->windows.front()};
}

TEST(ForeignApps, EachCopyBehaviourAnswersWmCopyAsScripted) {
  struct Case {
    const char* name;
    CopyMode mode;
    std::uint32_t delay_ms;
    bool copied_at_once;
    bool copied_after_delay;
    bool hidden_owner;
  };
  const Case cases[] = {
      {"immediate", CopyMode::immediate, 0, true, true, false},
      {"delayed", CopyMode::delayed, 200, false, true, false},
      {"never", CopyMode::never, 0, false, false, false},
      {"from a hidden window", CopyMode::hidden_window, 0, true, true, true},
  };
  for (const Case& c : cases) {
    core::ManualClock clock;
    platform::standin::DesktopScope scope(clock);
    Started notes = start_notes(scope.desktop(), {c.mode, c.delay_ms, true, true, true});
    const std::uint32_t before = platform::get_clipboard_sequence_number();
    auto answer = platform::send_message_timeout(notes.hwnd, platform::wm::copy, 0, 0,
                                                 platform::smto::abortifhung, 1000);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(clipboard_text(scope.desktop()).has_value(), c.copied_at_once) << c.name;
    const std::uint64_t events_seen = scope->last_event_sequence();
    clock.advance(std::chrono::milliseconds(c.delay_ms + 1));
    scope->time_moved();
    if (c.copied_after_delay && !c.copied_at_once) {
      // The application's timer fires on its own thread; the change is announced.
      ASSERT_TRUE(scope->wait_event({"clipboard.changed"}, events_seen, 1000)) << c.name;
    }
    ASSERT_TRUE(scope->wait_process_idle(notes.app.process_id, 1000)) << c.name;
    auto text = clipboard_text(scope.desktop());
    EXPECT_EQ(text.has_value(), c.copied_after_delay) << c.name;
    if (text) {
      EXPECT_EQ(*text, utf16_bytes(u"brown")) << c.name;
      EXPECT_EQ(platform::get_clipboard_sequence_number(), before + 1) << c.name;
      EXPECT_EQ(platform::get_clipboard_owner(),
                c.hidden_owner ? notes.app.hidden_window : notes.hwnd)
          << c.name;
      EXPECT_FALSE(platform::is_window_visible(platform::get_clipboard_owner()) && c.hidden_owner)
          << c.name;
    }
    EXPECT_TRUE(platform::standin::foreign_apps(scope.desktop()).stop(notes.app.process_id))
        << c.name;
  }
}

// The program's own process has its real id, which may be any the model
// would hand out next. An application must get an id of its own: the
// program's threads never pump, so counted as the application's they keep it
// from ever being idle. A peer process with a thread that never pumps stands
// for the program here; the system clock lets the wait end.
TEST(ForeignApps, AnApplicationNeverSharesTheIdOfAProcessAlreadyKnown) {
  platform::standin::DesktopScope scope(core::system_clock());
  const platform::ProcessId probe = scope->add_process({});
  // The id the model would give next: ids go up by four, as Windows gives them.
  platform::ProcessId taken = probe + 4;
  while (scope->process(taken)) taken += 4;
  scope->add_peer_process(taken,
                          platform::standin::ProcessSpec{.image_path = "C:\\Peer\\peer.exe"});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto busy = scope->start_thread(taken, "peer-busy", [released] { released.wait(); });
  ASSERT_TRUE(busy);
  Started notes = start_notes(scope.desktop(), {});
  EXPECT_NE(notes.app.process_id, taken);
  EXPECT_NE(notes.app.process_id, scope->self_process_id());
  EXPECT_EQ(scope->process(taken)->spec.image_path, "C:\\Peer\\peer.exe");
  EXPECT_TRUE(scope->wait_process_idle(notes.app.process_id, 10000));
  release.set_value();
  EXPECT_TRUE(platform::standin::foreign_apps(scope.desktop()).stop(notes.app.process_id));
}

TEST(ForeignApps, AHungApplicationTimesOutWmCopyAndCopiesNothing) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  Started notes = start_notes(scope.desktop(), {}, true);
  auto answer = platform::send_message_timeout(notes.hwnd, platform::wm::copy, 0, 0,
                                               platform::smto::abortifhung, 50);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, platform::error_code::timeout);
  EXPECT_FALSE(clipboard_text(scope.desktop()).has_value());
  scope->set_thread_hung(notes.app.thread_id, false);
  EXPECT_TRUE(platform::standin::foreign_apps(scope.desktop()).stop(notes.app.process_id));
}

TEST(ForeignApps, SelectClampsToTheDocument) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  Started notes = start_notes(scope.desktop(), {});
  auto& apps = platform::standin::foreign_apps(scope.desktop());
  struct Case {
    std::size_t start, end, expected_start, expected_end;
  };
  const Case cases[] = {{4, 9, 4, 9}, {15, 500, 15, 19}, {30, 40, 19, 19}, {9, 4, 9, 9}};
  for (const Case& c : cases) {
    ASSERT_TRUE(apps.select(notes.hwnd, c.start, c.end));
    auto doc = apps.document(notes.hwnd);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->selection_start, c.expected_start);
    EXPECT_EQ(doc->selection_end, c.expected_end);
  }
  EXPECT_FALSE(apps.select(platform::Hwnd{12345}, 0, 1));
  EXPECT_TRUE(apps.stop(notes.app.process_id));
}

// A drag with the left button, injected as a person's mouse: from the
// centre of cell `from` to the centre of cell `to` of the first line.
TEST(ForeignApps, ADragWithTheLeftButtonSelectsFromThePressToTheRelease) {
  struct Case {
    const char* name;
    int from;  // a cell of the first line; -1: left of the window
    int to;
    std::size_t expected_start, expected_end;
  };
  // The notes start with "brown" (10..15) selected.
  const Case cases[] = {
      {"left to right over quick", 4, 9, 4, 9},
      {"right to left over quick", 9, 4, 4, 9},
      {"a click without moving leaves the caret there", 6, 6, 6, 6},
      {"a press outside the window selects nothing", -1, 9, 10, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock;
    platform::standin::DesktopScope scope(clock);
    platform::standin::MonitorSpec monitor;
    monitor.rect = platform::Rect{0, 0, 1280, 800};
    monitor.work_area = monitor.rect;
    monitor.primary = true;
    scope->set_monitors({monitor});
    Started notes = start_notes(scope.desktop(), {});
    const auto info = scope->window_info(notes.hwnd);
    ASSERT_TRUE(info);
    const platform::standin::MonospaceLayout layout;
    auto cell_centre = [&](int cell) {
      if (cell < 0)
        return platform::Point{info->rect.left - 30, info->client_rect.top + layout.origin.y + 12};
      return platform::Point{
          info->client_rect.left + layout.origin.x + cell * layout.cell_width_px + 6,
          info->client_rect.top + layout.origin.y + layout.cell_height_px / 2};
    };
    auto move_to = [&](platform::Point to) {
      const platform::Point at = platform::get_cursor_pos().value_or(platform::Point{});
      scope->inject_mouse(platform::MouseInput{
          .dx = to.x - at.x, .dy = to.y - at.y, .flags = platform::mouseeventf::move});
    };
    move_to(cell_centre(c.from));
    scope->inject_mouse(platform::MouseInput{.flags = platform::mouseeventf::leftdown});
    move_to(cell_centre((c.from < 0 ? 0 : c.from + c.to) / 2));
    move_to(cell_centre(c.to));
    scope->inject_mouse(platform::MouseInput{.flags = platform::mouseeventf::leftup});
    // After the release, moving on selects no further.
    move_to(cell_centre(17));
    ASSERT_TRUE(scope->wait_process_idle(notes.app.process_id, 1000));
    auto doc = platform::standin::foreign_apps(scope.desktop()).document(notes.hwnd);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->selection_start, c.expected_start);
    EXPECT_EQ(doc->selection_end, c.expected_end);
    EXPECT_TRUE(platform::standin::foreign_apps(scope.desktop()).stop(notes.app.process_id));
  }
}

TEST(ForeignApps, ADoubleClickSelectsTheWordOrGapUnderIt) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  Started notes = start_notes(scope.desktop(), {});
  auto& apps = platform::standin::foreign_apps(scope.desktop());
  struct Case {
    const char* name;
    std::size_t clicked, expected_start, expected_end;
  };
  const Case cases[] = {{"inside a word", 12, 10, 15},
                        {"the first word", 0, 0, 3},
                        {"the last letter", 18, 16, 19},
                        {"the space between words", 9, 9, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = apps.document(notes.hwnd);
    ASSERT_TRUE(doc);
    const platform::Rect cell =
        platform::standin::range_rects(doc->text, doc->layout, c.clicked, c.clicked + 1).at(0);
    const std::int32_t x = (cell.left + cell.right) / 2, y = (cell.top + cell.bottom) / 2;
    platform::send_message(notes.hwnd, platform::wm::lbuttondblclk, 0,
                           static_cast<platform::LParam>((static_cast<std::uint32_t>(y) << 16) |
                                                         static_cast<std::uint32_t>(x)));
    doc = apps.document(notes.hwnd);
    EXPECT_EQ(doc->selection_start, c.expected_start);
    EXPECT_EQ(doc->selection_end, c.expected_end);
  }
  EXPECT_TRUE(apps.stop(notes.app.process_id));
}

// A double click as a person makes it on the editor's title bar is the
// frame's, not the document's: nothing is selected and the pointer there is
// the arrow. On the text it is the I-beam, and the word is selected.
TEST(ForeignApps, ADoubleClickOnTheTitleBarSelectsNothing) {
  struct Case {
    const char* name;
    bool on_caption;
    bool text_cursor;
    std::size_t expected_start, expected_end;
  };
  // The notes start with "brown" (10..15) selected.
  const Case cases[] = {{"on the title bar", true, false, 10, 15},
                        {"on the word quick", false, true, 4, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock;
    platform::standin::DesktopScope scope(clock);
    Started notes = start_notes(scope.desktop(), {});
    auto& apps = platform::standin::foreign_apps(scope.desktop());
    const auto info = scope->window_info(notes.hwnd);
    ASSERT_TRUE(info);
    auto doc = apps.document(notes.hwnd);
    ASSERT_TRUE(doc);
    const platform::Rect cell = platform::standin::range_rects(doc->text, doc->layout, 6, 7).at(0);
    const platform::Point at =
        c.on_caption ? platform::Point{info->client_rect.left + 12, info->rect.top + 8}
                     : platform::Point{info->client_rect.left + (cell.left + cell.right) / 2,
                                       info->client_rect.top + (cell.top + cell.bottom) / 2};
    const platform::Point from = platform::get_cursor_pos().value_or(platform::Point{});
    scope->inject_mouse(platform::MouseInput{
        .dx = at.x - from.x, .dy = at.y - from.y, .flags = platform::mouseeventf::move});
    const auto shape = platform::get_cursor_info();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->cursor == platform::load_cursor(platform::idc::ibeam), c.text_cursor);
    for (int press = 0; press < 2; ++press) {
      clock.advance(std::chrono::milliseconds(50));
      scope->inject_mouse(platform::MouseInput{.flags = platform::mouseeventf::leftdown});
      clock.advance(std::chrono::milliseconds(50));
      scope->inject_mouse(platform::MouseInput{.flags = platform::mouseeventf::leftup});
    }
    ASSERT_TRUE(scope->wait_process_idle(notes.app.process_id, 1000));
    doc = apps.document(notes.hwnd);
    EXPECT_EQ(doc->selection_start, c.expected_start);
    EXPECT_EQ(doc->selection_end, c.expected_end);
    EXPECT_TRUE(apps.stop(notes.app.process_id));
  }
}

// A triple click as a person makes it: the third press selects the line. An
// accessibility read asked while that press is still with a low-level hook
// (as a hook's listener asks at once) is answered by the editor's thread
// after it took the press, as a provider answers on its window's thread; a
// read of a hung window times out instead of answering.
TEST(ForeignApps, ASelectionReadDuringAPressIsAnsweredAfterTheWindowTookIt) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  platform::standin::MonitorSpec monitor;
  monitor.rect = platform::Rect{0, 0, 1280, 800};
  monitor.work_area = monitor.rect;
  monitor.primary = true;
  scope->set_monitors({monitor});
  Started notes = start_notes(scope.desktop(), {});
  auto& apps = platform::standin::foreign_apps(scope.desktop());

  // The selection as UI Automation gives it, read on a thread of its own.
  auto read_selection = [&]() -> std::string {
    EXPECT_EQ(platform::co_initialize_ex(platform::coinit::multithreaded), platform::hresult::s_ok);
    std::string text = "(none)";
    if (auto automation = platform::create_uia_automation(); automation && *automation) {
      auto element = (*automation)->element_from_handle(notes.hwnd);
      auto children = element && *element ? (*automation)->get_children(**element)
                                          : decltype((*automation)->get_children(**element)){};
      if (children && !children->empty()) {
        if (auto pattern = (*children)[0]->text_pattern2(); pattern && *pattern) {
          auto ranges = (*pattern)->get_selection();
          if (!ranges) {
            text = "(failed)";
          } else if (!ranges->empty()) {
            text = (*ranges)[0]->get_text(-1).value_or("(failed)");
          }
        }
      }
    }
    platform::co_uninitialize();
    return text;
  };

  std::atomic<int> presses{0};
  std::promise<std::string> read_during_third;
  std::atomic<bool> ready{false};
  std::thread reader;
  auto hooks = scope->start_thread(scope->self_process_id(), "hooks", [&] {
    (void)platform::set_low_level_mouse_hook(
        [&](std::int32_t code, platform::WParam message, const platform::MsLlHookStruct&) {
          if (message == platform::wm::lbuttondown && ++presses == 3) {
            std::promise<void> asking;
            std::future<void> asked = asking.get_future();
            reader = std::thread([&, asking = std::move(asking)]() mutable {
              asking.set_value();
              read_during_third.set_value(read_selection());
            });
            asked.wait();
            // The listener's read is on its way before the press goes on.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
          }
          return platform::call_next_hook_ex(platform::Hhook{}, code, message, 0);
        });
    platform::Message message;
    (void)platform::peek_message(message, platform::null_hwnd, 0, 0, platform::pm::noremove);
    ready = true;
    while (platform::get_message(message, platform::null_hwnd, 0, 0) > 0)
      platform::dispatch_message(message);
  });
  ASSERT_TRUE(hooks);
  while (!ready) std::this_thread::yield();

  auto doc = apps.document(notes.hwnd);
  ASSERT_TRUE(doc);
  const platform::Rect cell = platform::standin::range_rects(doc->text, doc->layout, 12, 13).at(0);
  const auto info = scope->window_info(notes.hwnd);
  ASSERT_TRUE(info);
  const platform::Point at{info->client_rect.left + (cell.left + cell.right) / 2,
                           info->client_rect.top + (cell.top + cell.bottom) / 2};
  const platform::Point from = platform::get_cursor_pos().value_or(platform::Point{});
  scope->inject_mouse(platform::MouseInput{
      .dx = at.x - from.x, .dy = at.y - from.y, .flags = platform::mouseeventf::move});
  for (int press = 0; press < 3; ++press) {
    clock.advance(std::chrono::milliseconds(50));
    scope->inject_mouse(platform::MouseInput{.flags = platform::mouseeventf::leftdown});
    clock.advance(std::chrono::milliseconds(50));
    scope->inject_mouse(platform::MouseInput{.flags = platform::mouseeventf::leftup});
  }
  std::future<std::string> read = read_during_third.get_future();
  ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(read.get(), "The quick brown fox");
  reader.join();
  (void)platform::post_thread_message(*hooks, platform::wm::quit, 0, 0);

  scope->set_thread_hung(notes.app.thread_id, true);
  EXPECT_EQ(read_selection(), "(failed)");
  scope->set_thread_hung(notes.app.thread_id, false);
  EXPECT_TRUE(apps.stop(notes.app.process_id));
}

}  // namespace

// A scope that begins or ends elsewhere must not move an application's thread
// onto another desktop: its window would stop answering, and that desktop
// could be torn down under the thread.
TEST(ForeignApps, AnApplicationStaysOnItsDesktopWhenAnotherBecomesCurrent) {
  platform::standin::DesktopScope scope(core::system_clock());
  std::shared_ptr<platform::standin::Desktop> desktop = scope.desktop().shared_from_this();
  Started notes = start_notes(*desktop, {});
  core::ManualClock other_clock;
  platform::standin::DesktopScope other(other_clock);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // A key for its window: the thread takes it from its queue, then waits for the next.
    desktop->inject_key(0x10, false);
    desktop->inject_key(0x10, true);
    EXPECT_TRUE(desktop->wait_process_idle(notes.app.process_id, 2000));
  }
  EXPECT_TRUE(platform::standin::foreign_apps(*desktop).stop(notes.app.process_id));
}
