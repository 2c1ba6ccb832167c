/*
 * Simulates other programs on the desktop: windows with a text or image document that can be
 * clicked, selected in, copied from and painted. start() gives each application a process and one
 * thread, which registers the window classes, creates the windows and then pumps messages into
 * window_procedure. Mouse and key messages move the selection there, and copy requests go through
 * copy_selection to write_selection and the clipboard. Other threads share the window state
 * through mutex_, so methods copy what they need under the lock and call out after releasing it. A
 * caller that must see the effect of queued input uses document_from_thread, which posts a
 * numbered question behind it. Shutdown asks the threads to quit and waits for their count to
 * fall.
 */
#include "src/platform/standin/desktop/foreign_apps.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <utility>

#include "src/core/utf.h"
#include "src/platform/clipboard.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/glyph_painter.h"
#include "src/platform/standin/desktop/uia_model.h"
#include "src/platform/windowing.h"

namespace platform::standin {

// Per-window state, held by shared_ptr in windows_. A message handler that has copied the pointer
// keeps the state alive even if the window's entry is erased meanwhile.
struct ForeignApps::WindowState {
  ForeignDocument document;
  CopyBehaviour copy;
  Hwnd hidden_window;
  // Empty means no drag is in progress, so moves and releases are left to the default procedure.
  std::optional<std::size_t> drag_anchor;  // where the left button went down
  // The last double click, for a third press that selects the line.
  std::optional<std::uint32_t> double_click_tick;
  // In client coordinates, and meaningful while double_click_tick holds a value.
  Point double_click_at{};
};

struct ForeignApps::AppState {
  StartedApp started;
};

namespace {

// window_procedure compares this id, so timers with another id go on to the default procedure.
constexpr std::uintptr_t copy_timer_id = 0x5C01;
// A question of the accessibility model to a window's thread (WM_APP + 0x5C1).
constexpr std::uint32_t accessibility_question = 0x8000 + 0x5C1;
// How long a question waits for the thread, as a provider's call times out.
constexpr std::chrono::milliseconds question_limit{2000};
constexpr char foreign_class_prefix[] = "VelquistStandinForeign.";

// Units from 0x80 up count as word units. That includes both halves of a surrogate pair, so a word
// selection does not cut a pair in two.
bool word_unit(char16_t unit) {
  return unit >= 0x80 || unit == u'_' || (unit >= u'0' && unit <= u'9') ||
         (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// The run of units around `offset` that are all word units or all not.
std::pair<std::size_t, std::size_t> word_at(std::u16string_view text, std::size_t offset) {
  // Without this return, text.size() - 1 below would wrap around and the index would be out of
  // range.
  if (text.empty()) return {0, 0};
  // A click past the last unit gives an offset equal to the size, and is taken as a click on the
  // last unit.
  offset = std::min(offset, text.size() - 1);
  const bool word = word_unit(text[offset]);
  // For "foo bar" and offset 5, start walks back to 4 and stops at the space while end runs to 7,
  // giving [4, 7) for "bar". Offset 3 gives [3, 4), the space alone.
  std::size_t start = offset, end = offset + 1;
  while (start > 0 && word_unit(text[start - 1]) == word && text[start - 1] != u'\n') --start;
  while (end < text.size() && word_unit(text[end]) == word && text[end] != u'\n') ++end;
  return {start, end};
}
// A captioned window's frame: borders and a title bar, as Windows 10 draws them.
constexpr Rect frame_insets{8, 31, 8, 8};
// Scripted writers that are no window of the model write as this task.
constexpr ClipboardTask scripted_writer_task = 0xFFFFFF01u;

// The high bit of the state says the key is held; the low bit is the toggle state and is masked
// away.
bool key_down(std::int32_t virtual_key) {
  // The thread's own key state, as it stood when the key message was posted.
  return (static_cast<std::uint16_t>(get_key_state(virtual_key)) & 0x8000u) != 0;
}

}  // namespace

// The image control makes has_text() false, so clicks and drags in this window select nothing, and
// paint() takes its picture branch.
ForeignAppSpec image_viewer_spec(Rect rect, DrawnTextRun run) {
  ForeignAppSpec spec;
  spec.process.image_path = "C:\\Program Files\\Viewer\\viewer.exe";
  ForeignWindowSpec window;
  window.title = "Viewer";
  window.rect = rect;
  window.control = AccessibleControl::image;
  window.drawn_text.push_back(std::move(run));
  spec.windows.push_back(std::move(window));
  return spec;
}

// Each unit goes out low byte first, whatever the host's byte order: U+20AC becomes AC 20. An
// empty text still yields the two zero bytes of the terminator.
std::vector<std::uint8_t> unicode_text_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2 + 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// The cast holds as long as the module name "apps" is registered with this type and no other.
ForeignApps& foreign_apps(Desktop& desktop) {
  return static_cast<ForeignApps&>(
      desktop.module("apps", [](Desktop& d) { return std::make_unique<ForeignApps>(d); }));
}

ForeignApps::ForeignApps(Desktop& desktop) : desktop_(desktop) {}

// The applications' threads call into this module; they end before it goes.
ForeignApps::~ForeignApps() {
  // The list is copied so that the loop below runs without mutex_. Ending a process can lead to
  // on_process_ended, and each ending thread calls thread_ended; both take that mutex.
  std::vector<StartedApp> running;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [process_id, app] : apps_) running.push_back(app->started);
  }
  for (const StartedApp& app : running) {
    (void)post_thread_message(app.thread_id, wm::quit, 0, 0);
    desktop_.end_process(app.process_id);
  }
  // The wait releases the mutex while it sleeps, which lets thread_ended lower the count. It ends
  // when the count reaches zero or after five seconds.
  std::unique_lock lock(mutex_);
  threads_ended_.wait_for(lock, std::chrono::seconds(5), [&] { return running_threads_ == 0; });
}

void ForeignApps::thread_ended() {
  // The notification is sent with the mutex held. The destructor needs the same mutex to leave its
  // wait, so it cannot destroy the condition variable while notify_all is still running.
  std::lock_guard lock(mutex_);
  --running_threads_;
  threads_ended_.notify_all();
}

// Runs on the caller's thread and blocks until the new thread reports through the promise, either
// with its windows or with the reason they were refused.
core::Result<StartedApp> ForeignApps::start(const ForeignAppSpec& spec) {
  if (spec.windows.empty()) return core::fail("an application needs at least one window");
  const ProcessId process_id = desktop_.add_process(spec.process);
  // A std::promise cannot be copied, so it is shared by pointer, which keeps the lambda below
  // copyable. It also lets this function and the thread hold it independently of who finishes
  // first.
  auto created = std::make_shared<std::promise<core::Result<StartedApp>>>();
  std::future<core::Result<StartedApp>> answer = created->get_future();
  // The spec is captured by value because the thread goes on running after start() has returned
  // and the caller's spec may be gone.
  auto body = [this, spec, process_id, created] {
    // Counts the thread out on each way of leaving the body, the early returns included. The
    // destructor's wait depends on that.
    struct EndGuard {
      ForeignApps* apps;
      ~EndGuard() { apps->thread_ended(); }
    } end_guard{this};
    StartedApp app;
    app.process_id = process_id;
    // Has to be read here, on the new thread; stop() and the destructor post their quit message to
    // it.
    app.thread_id = get_current_thread_id();
    // Classes belong to the process; each window class the script names, and
    // one for the hidden window.
    auto register_named = [this](const std::string& name, bool text_cursor) -> core::Status {
      WindowClass window_class;
      window_class.name = name;
      window_class.procedure = [this](Hwnd hwnd, std::uint32_t message, WParam wparam,
                                      LParam lparam) {
        return window_procedure(hwnd, message, wparam, lparam);
      };
      window_class.background_bgra = 0xFFFFFFFFu;
      // A double-click selects the word under it, as editors do.
      window_class.style = cs::dblclks;
      // Text documents and edits show the text cursor, as editors do;
      // buttons and lists the arrow.
      window_class.cursor = load_cursor(text_cursor ? idc::ibeam : idc::arrow);
      auto registered = register_class(window_class);
      // Two windows of one application may share a class name, such as the default one. The second
      // registration is then refused as existing and that is accepted; the class keeps the cursor
      // of the first.
      if (!registered && registered.error().code != error_code::class_already_exists) {
        return core::fail("the application's window class was refused (" +
                          std::to_string(registered.error().code) + ")");
      }
      return {};
    };
    // The process id makes the name differ between applications: process 7 gets the prefix
    // followed by 7.
    const std::string class_name = foreign_class_prefix + std::to_string(process_id);
    for (const auto& [name, text_cursor] : [&] {
           std::vector<std::pair<std::string, bool>> names{{class_name, false}};
           for (const ForeignWindowSpec& window_spec : spec.windows) {
             const bool text = window_spec.edit_control ||
                               window_spec.control == AccessibleControl::document ||
                               window_spec.control == AccessibleControl::edit;
             names.emplace_back(window_spec.class_name, text);
           }
           return names;
         }()) {
      if (auto registered = register_named(name, text_cursor); !registered) {
        // An early return has to set the promise first. start() holds the promise too, so it would
        // never count as broken and answer.get() would wait forever.
        created->set_value(std::unexpected(registered.error()));
        return;
      }
    }
    // Created before the document windows because each window's state records its handle. It gets
    // no entry in windows_, so it has no document of its own.
    CreateWindowParams hidden_params;
    hidden_params.class_name = class_name;
    hidden_params.style = ws::popup;
    auto hidden = create_window_ex(hidden_params);
    if (!hidden) {
      created->set_value(core::fail("the application's hidden window was refused"));
      return;
    }
    app.hidden_window = *hidden;
    Hwnd focus_target;
    // The windows are created on this thread because a window's messages go to the queue of the
    // thread that created it, and the loop below serves that queue.
    for (const ForeignWindowSpec& window_spec : spec.windows) {
      CreateWindowParams params;
      params.class_name = window_spec.class_name;
      params.title = window_spec.title;
      params.style = ws::overlapped | ws::caption | ws::sysmenu;
      params.x = window_spec.rect.left;
      params.y = window_spec.rect.top;
      params.width = window_spec.rect.width();
      params.height = window_spec.rect.height();
      auto hwnd = create_window_ex(params);
      if (!hwnd) {
        created->set_value(core::fail("the application's window was refused (" +
                                      std::to_string(hwnd.error().code) + ")"));
        return;
      }
      desktop_.set_frame_insets(*hwnd, frame_insets);
      auto state = std::make_shared<WindowState>();
      state->document.hwnd = *hwnd;
      state->document.process_id = process_id;
      state->document.text = core::utf8_to_utf16(window_spec.text);
      const std::size_t length = state->document.text.size();
      // Keeps start <= end <= length, which the painting and copying code relies on. With 5 units
      // of text, a start of 8 and an end of 2, both become 5: an empty selection at the end.
      // Limiting the start first also gives std::clamp bounds in valid order.
      state->document.selection_start = std::min(window_spec.selection_start, length);
      state->document.selection_end =
          std::clamp(window_spec.selection_end, state->document.selection_start, length);
      state->document.edit_control = window_spec.edit_control;
      // The edit flag is folded into the control kind here, so has_text() needs to look at the
      // control alone.
      state->document.control =
          window_spec.edit_control ? AccessibleControl::edit : window_spec.control;
      state->document.list_items = window_spec.list_items;
      state->document.selected_item = window_spec.selected_item;
      state->document.value_field = window_spec.value_field;
      state->document.layout = window_spec.layout;
      state->document.drawn_text = window_spec.drawn_text;
      state->document.drawn_pictures = window_spec.drawn_pictures;
      state->document.text_argb = window_spec.text_argb;
      state->document.background_argb = window_spec.background_argb;
      state->document.selection_argb = window_spec.selection_argb;
      state->copy = window_spec.copy;
      state->hidden_window = app.hidden_window;
      {
        // The entry has to exist before the window is shown, since paint() and the input handlers
        // find the document through it.
        std::lock_guard lock(mutex_);
        windows_[*hwnd] = state;
      }
      if (window_spec.display_affinity != 0)
        (void)set_window_display_affinity(*hwnd, window_spec.display_affinity);
      if (window_spec.visible) show_window(*hwnd, sw::shownoactivate);
      // The first visible window marked foreground gets the focus; later ones leave it alone. The
      // search over the spec in start() picks the same window for activation.
      if (window_spec.visible && window_spec.foreground && !focus_target) focus_target = *hwnd;
      // The handles keep the order of spec.windows, and start() uses one index for both lists.
      app.windows.push_back(*hwnd);
    }
    // Focus is set from this thread because a thread can give the focus to its own windows, not to
    // those of an unrelated thread.
    if (focus_target) (void)set_focus(focus_target);
    {
      // Recorded before the promise is set, so a caller may call stop() as soon as start()
      // returns.
      std::lock_guard lock(mutex_);
      apps_[process_id] = std::make_shared<AppState>(AppState{app});
    }
    created->set_value(app);
    Message message;
    // The comparison with zero ends the loop both on the quit message, which gives 0, and on an
    // error, which gives a negative value.
    while (get_message(message, null_hwnd, 0, 0) > 0) {
      translate_message(message);
      dispatch_message(message);
    }
  };
  {
    // Counted before the thread starts. Otherwise a thread that ended quickly could lower the
    // count before it had been raised.
    std::lock_guard lock(mutex_);
    ++running_threads_;
  }
  auto thread = desktop_.start_thread(process_id, "foreign-app-" + std::to_string(process_id),
                                      std::move(body));
  if (!thread) {
    // The body never ran, so its guard cannot take back the count added above.
    thread_ended();
    desktop_.end_process(process_id);
    return core::fail(thread.error());
  }
  core::Result<StartedApp> app = answer.get();
  if (!app) {
    desktop_.end_process(process_id);
    return app;
  }
  // Activation happens on the caller's side, once the windows exist, and stops at the first match
  // so that a later window does not take the foreground again.
  for (std::size_t i = 0; i < spec.windows.size(); ++i) {
    if (spec.windows[i].visible && spec.windows[i].foreground) {
      (void)desktop_.user_activate(app->windows[i]);
      break;
    }
  }
  // Comes last because a hung thread could neither create its windows nor take part in the
  // activation.
  if (spec.hung) desktop_.set_thread_hung(app->thread_id, true);
  return app;
}

// Asks the thread to quit but does not wait for it; the destructor is where the thread count is
// awaited.
core::Status ForeignApps::stop(ProcessId process_id) {
  ThreadId thread_id = 0;
  {
    std::lock_guard lock(mutex_);
    auto found = apps_.find(process_id);
    if (found == apps_.end()) return core::fail("no foreign application has that process id");
    thread_id = found->second->started.thread_id;
  }
  (void)post_thread_message(thread_id, wm::quit, 0, 0);
  desktop_.end_process(process_id);
  // Harmless if ending the process has already led here: erasing missing entries does nothing.
  on_process_ended(process_id);
  return {};
}

// An end before the start collapses to the start: with 10 units, select(7, 3) gives [7, 7). The
// repaint and the event follow even when the selection is the same, which is why drag_select
// filters out unchanged ranges.
core::Status ForeignApps::select(Hwnd hwnd, std::size_t start, std::size_t end) {
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(hwnd);
    if (found == windows_.end())
      return core::fail("the window is not a foreign application's document");
    ForeignDocument& document = found->second->document;
    const std::size_t length = document.text.size();
    document.selection_start = std::min(start, length);
    document.selection_end = std::clamp(end, document.selection_start, length);
  }
  (void)invalidate_rect(hwnd, std::nullopt, false);
  uia_model(desktop_).raise_event_async(uia_event::text_selection_changed, hwnd);
  return {};
}

// Gives a copy made under the lock, so callers can work on it at leisure while the window's thread
// changes the original.
std::optional<ForeignDocument> ForeignApps::document(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(hwnd);
  if (found == windows_.end()) return std::nullopt;
  return found->second->document;
}

ForeignApps::ThreadAnswer ForeignApps::document_from_thread(Hwnd hwnd) {
  const ThreadId window_thread = get_window_thread_process_id(hwnd, nullptr);
  // On the window's own thread the document is read directly. Waiting there would block the very
  // loop that has to answer, until the limit ran out.
  if (window_thread == 0 || window_thread == get_current_thread_id()) return {document(hwnd)};
  // A press the hooks still hold reaches its thread's queue before the question.
  (void)desktop_.wait_input_delivered(question_limit);
  // Shared with questions_, so a late answer can never touch a promise that has gone out of scope
  // with this call.
  auto question = std::make_shared<std::promise<void>>();
  std::future<void> answer = question->get_future();
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    // An unknown window gives no document but counts as answered; answered = false is kept for a
    // thread that did not reply in time.
    if (!windows_.contains(hwnd)) return {};
    number = next_question_++;
    questions_[number] = question;
  }
  // The message carries just the number. If the wait below runs out and the entry is erased, the
  // handler finds nothing under that number and ignores the question.
  const bool posted =
      post_message(hwnd, accessibility_question, 0, static_cast<LParam>(number)).has_value();
  const bool answered = posted && answer.wait_for(question_limit) == std::future_status::ready;
  {
    std::lock_guard lock(mutex_);
    // After an answer the handler has already removed the entry, so this matters when the post
    // failed or the wait timed out.
    questions_.erase(number);
  }
  if (!posted) return {};
  if (!answered) return {std::nullopt, false};
  // The answer itself holds no data. It shows that the thread has worked through its queue up to
  // the question, and the document is read now.
  return {document(hwnd)};
}

std::vector<ForeignDocument> ForeignApps::documents() const {
  std::lock_guard lock(mutex_);
  std::vector<ForeignDocument> out;
  for (const auto& [hwnd, state] : windows_) out.push_back(state->document);
  return out;
}

// Works from a snapshot, so the selection and text drawn belong to the same moment. A window with
// no document or no window information leaves the target untouched.
void ForeignApps::paint(Hwnd hwnd, BgraImage& target, Point target_origin) const {
  std::optional<ForeignDocument> content = document(hwnd);
  std::optional<WindowInfo> info = desktop_.window_info(hwnd);
  if (!content || !info) return;
  // Screen coordinates become target coordinates: a window at x 100 in a target whose origin is x
  // 40 is drawn at 60.
  const Rect window = offset_rect(info->rect, -target_origin.x, -target_origin.y);
  const Rect client = offset_rect(info->client_rect, -target_origin.x, -target_origin.y);
  // The frame in a light grey, the client area in the document's colours.
  fill_rect(target, window, 0xFFD9D9D9u);
  fill_rect(target, client, content->background_argb);
  const std::size_t start = content->selection_start;
  const std::size_t end = content->selection_end;
  // Filled before the text so that the glyphs lie on top, and clipped to the client area so that
  // long lines do not colour the frame.
  if (end > start) {
    for (Rect cell : range_rects(content->text, content->layout, start, end)) {
      fill_rect(target, intersect_rects(offset_rect(cell, client.left, client.top), client),
                content->selection_argb);
    }
  }
  // Image windows draw their pictures first and the text runs over them, then return without
  // reaching the document text.
  if (content->control == AccessibleControl::image) {
    for (const DrawnPicture& picture : content->drawn_pictures)
      if (picture.image)
        copy_image(target, *picture.image, client.left + picture.origin.x,
                   client.top + picture.origin.y);
    (void)draw_text_runs(content->drawn_text, &target, Point{client.left, client.top}, client);
    return;
  }
  (void)paint_text(target, Point{client.left, client.top}, client, content->layout, content->text,
                   content->text_argb);
}

core::Result<std::vector<DrawnWord>> ForeignApps::drawn_words(Hwnd hwnd) const {
  std::optional<ForeignDocument> content = document(hwnd);
  std::optional<WindowInfo> info = desktop_.window_info(hwnd);
  if (!content || !info) return core::fail("the window is not a foreign application's document");
  // With no target this lays the runs out without drawing. The origin is zero, so the words come
  // back relative to the client corner and the loop below moves them to the screen.
  std::vector<DrawnWord> words = TRY(draw_text_runs(content->drawn_text, nullptr, Point{}, Rect{}));
  for (DrawnWord& word : words)
    word.rect = offset_rect(word.rect, info->client_rect.left, info->client_rect.top);
  return words;
}

// Goes straight to the clipboard model with a task of its own, not through a window. A zero delay
// writes before returning; otherwise the time is counted on the desktop's clock.
core::Status ForeignApps::schedule_clipboard_write(std::string text, std::uint32_t delay_ms) {
  ClipboardWrite write;
  write.task = scripted_writer_task;
  write.items.push_back(ClipboardItem{clipboard_format::unicode_text,
                                      unicode_text_bytes(core::utf8_to_utf16(text)), false});
  ClipboardModel& clipboard = clipboard_model(desktop_);
  if (delay_ms == 0) {
    clipboard.write_now(std::move(write));
  } else {
    clipboard.write_at(desktop_.clock().monotonic() + std::chrono::milliseconds(delay_ms),
                       std::move(write));
  }
  return {};
}

// Handles press, move and release alike. It returns false when the window has no text or no drag
// is in progress, and the message then gets default handling.
bool ForeignApps::drag_select(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  constexpr WParam mk_lbutton = 0x0001;
  // The halves are read as signed because a captured pointer can leave the window to the left or
  // top: 0xFFFF is -1, not 65535.
  const Point at{static_cast<std::int16_t>(lparam & 0xFFFF),
                 static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)};
  // A move without the button means its release went to another window.
  const bool ended =
      message == wm::lbuttonup || (message == wm::mousemove && (wparam & mk_lbutton) == 0);
  bool was_dragging = false;
  std::optional<std::pair<std::size_t, std::size_t>> change;
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(hwnd);
    if (found == windows_.end() || !found->second->document.has_text()) return false;
    WindowState& state = *found->second;
    const std::size_t offset = offset_at_point(state.document.text, state.document.layout, at);
    // A press also collapses the old selection, since anchor and offset are equal: with [2, 6)
    // selected, a press at 4 gives [4, 4).
    if (message == wm::lbuttondown) state.drag_anchor = offset;
    if (!state.drag_anchor) return false;
    was_dragging = true;
    // A move that arrives without the button just ends the drag, because its position came after
    // the release. A real release still sets the final range.
    if (message != wm::mousemove || !ended) {
      // Dragging backwards swaps the ends: an anchor at 9 and a pointer at 4 select [4, 9).
      const std::size_t start = std::min(*state.drag_anchor, offset);
      const std::size_t end = std::max(*state.drag_anchor, offset);
      if (start != state.document.selection_start || end != state.document.selection_end)
        change = {start, end};
    }
    if (ended) state.drag_anchor.reset();
  }
  // Capture keeps the moves and the release coming here when the pointer leaves the window. These
  // calls and select() wait until the lock is gone; select() takes the same mutex, which is not
  // recursive.
  if (message == wm::lbuttondown) (void)set_capture(hwnd);
  if (ended && was_dragging) (void)release_capture();
  if (change) (void)select(hwnd, change->first, change->second);
  return true;
}

// Returns true when the press completed a triple click. No drag anchor is set then, so a small
// move afterwards does not disturb the selected line.
bool ForeignApps::triple_click(Hwnd hwnd, LParam lparam) {
  constexpr std::int32_t half_box_px = 2;  // the system's 4 by 4 double-click box
  const Point at{static_cast<std::int16_t>(lparam & 0xFFFF),
                 static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)};
  const std::uint32_t now = desktop_.tick_count();
  const std::uint32_t limit = desktop_.policy().double_click_time_ms;
  std::size_t start = 0;
  std::size_t end = 0;
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(hwnd);
    if (found == windows_.end() || !found->second->document.has_text()) return false;
    WindowState& state = *found->second;
    // The record is used up by the first press that looks at it, in time or not, so a fourth press
    // starts an ordinary drag.
    const std::optional<std::uint32_t> tick = std::exchange(state.double_click_tick, std::nullopt);
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. An offset of 2 pixels in either direction still counts; 3 does not.
    if (!tick || now - *tick > limit || std::abs(at.x - state.double_click_at.x) > half_box_px ||
        std::abs(at.y - state.double_click_at.y) > half_box_px) {
      return false;
    }
    // The line under the pointer, without its line break.
    const std::u16string& text = state.document.text;
    const std::size_t offset = offset_at_point(text, state.document.layout, at);
    // The search begins one unit before the offset, so a click on a line break belongs to the line
    // it ends. Offset 0 is handled apart because 0 - 1 would wrap and search the whole text.
    const std::size_t before = offset == 0 ? std::u16string::npos : text.rfind(u'\n', offset - 1);
    // For "ab\ncd" and offset 4 the break before is at 2, so start is 3. No break follows, so find
    // gives npos and the end becomes the size, 5.
    start = before == std::u16string::npos ? 0 : before + 1;
    end = std::min(text.find(u'\n', offset), text.size());
  }
  (void)select(hwnd, start, end);
  return true;
}

void ForeignApps::on_window_destroyed(Hwnd hwnd) {
  std::lock_guard lock(mutex_);
  windows_.erase(hwnd);
}

// Drops the application and the windows whose documents carry its process id, so their handles are
// no longer found even without a destroy notice for each.
void ForeignApps::on_process_ended(ProcessId process_id) {
  std::lock_guard lock(mutex_);
  apps_.erase(process_id);
  std::erase_if(windows_,
                [&](const auto& entry) { return entry.second->document.process_id == process_id; });
}

LResult ForeignApps::window_procedure(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                      LParam lparam) {
  // Arrives in queue order, so input posted earlier has been handled by now. The promise is taken
  // out under the lock and fulfilled after it, and a question already withdrawn is passed over.
  if (message == accessibility_question) {
    std::shared_ptr<std::promise<void>> question;
    {
      std::lock_guard lock(mutex_);
      if (auto found = questions_.find(static_cast<std::uint64_t>(lparam));
          found != questions_.end()) {
        question = std::move(found->second);
        questions_.erase(found);
      }
    }
    if (question) question->set_value();
    return 0;
  }
  switch (message) {
    case wm::keydown: {
      const bool control = key_down(vk::control);
      std::shared_ptr<WindowState> state;
      {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(hwnd);
        if (found != windows_.end()) state = found->second;
      }
      if (!state || !control) break;
      // Letter keys have the code of their capital letter, so this matches with or without Shift.
      if (wparam == 'A') {
        (void)select(hwnd, 0, state->document.text.size());
        return 0;
      }
      // Each shortcut has its own switch in the copy behaviour; one that is off falls through to
      // the default procedure.
      if ((wparam == 'C' && state->copy.on_ctrl_c) ||
          (wparam == vk::insert && state->copy.on_ctrl_insert)) {
        copy_selection(hwnd);
        return 0;
      }
      break;
    }
    // The second press of a double click comes as this message instead of a button-down, so no
    // drag anchor is set and the word stays selected through the release.
    case wm::lbuttondblclk: {
      std::optional<ForeignDocument> content = document(hwnd);
      if (!content || !content->has_text() || content->text.empty()) break;
      const Point at{static_cast<std::int16_t>(lparam & 0xFFFF),
                     static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)};
      const auto [start, end] =
          word_at(content->text, offset_at_point(content->text, content->layout, at));
      {
        std::lock_guard lock(mutex_);
        // The entry is looked up again because the window may have gone since the snapshot was
        // taken.
        if (auto found = windows_.find(hwnd); found != windows_.end()) {
          found->second->double_click_tick = desktop_.tick_count();
          found->second->double_click_at = at;
        }
      }
      (void)select(hwnd, start, end);
      return 0;
    }
    // The message is consumed even when the behaviour ignores it, so the default procedure never
    // sees it.
    case wm::copy: {
      bool answers = false;
      {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(hwnd);
        answers = found != windows_.end() && found->second->copy.on_wm_copy;
      }
      if (answers) copy_selection(hwnd);
      return 0;
    }
    // Dragging with the left button selects from where it went down to where
    // it is, as editors do; each change is announced to UI Automation.
    case wm::lbuttondown:
    case wm::mousemove:
    case wm::lbuttonup: {
      // The line selection is tried first, since drag_select would take the same press and
      // collapse the selection to a caret.
      if (message == wm::lbuttondown && triple_click(hwnd, lparam)) return 0;
      if (drag_select(hwnd, message, wparam, lparam)) return 0;
      break;
    }
    case wm::timer:
      // Timers repeat until killed, so the timer is stopped before writing. The selection is read
      // now: what reaches the clipboard is what is selected when the delay ends, not when the copy
      // was asked for.
      if (wparam == copy_timer_id) {
        (void)kill_timer(hwnd, copy_timer_id);
        write_selection(hwnd);
        return 0;
      }
      break;
    // Beginning and ending the paint marks the window as up to date, or the message would keep
    // coming. The pixels themselves are produced by paint().
    case wm::paint:
      (void)begin_paint(hwnd);
      end_paint(hwnd);
      return 0;
    default:
      break;
  }
  return def_window_proc(hwnd, message, wparam, lparam);
}

// Decides when the write happens. The hidden-window mode writes as promptly as the immediate one,
// and differs in the owner that write_selection picks.
void ForeignApps::copy_selection(Hwnd hwnd) {
  CopyBehaviour copy;
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(hwnd);
    if (found == windows_.end()) return;
    copy = found->second->copy;
  }
  switch (copy.mode) {
    case CopyMode::never:
      return;
    case CopyMode::delayed:
      // A delayed copy with a delay of 0 sets no timer and writes before the message returns.
      if (copy.delay_ms > 0) {
        (void)set_timer(hwnd, copy_timer_id, copy.delay_ms);
        return;
      }
      write_selection(hwnd);
      return;
    case CopyMode::immediate:
    case CopyMode::hidden_window:
      write_selection(hwnd);
      return;
  }
}

// On the application's own thread, through the clipboard port, as the
// application would.
void ForeignApps::write_selection(Hwnd hwnd) {
  std::u16string selected;
  Hwnd owner = hwnd;
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(hwnd);
    if (found == windows_.end()) return;
    const ForeignDocument& document = found->second->document;
    // Checked before the clipboard is opened, so a copy with just a caret does not empty it.
    if (document.selection_end <= document.selection_start)
      return;  // nothing selected: the clipboard stays
    selected = document.text.substr(document.selection_start,
                                    document.selection_end - document.selection_start);
    if (found->second->copy.mode == CopyMode::hidden_window) owner = found->second->hidden_window;
  }
  // There is no second try: if the clipboard cannot be opened, this copy is dropped and the
  // contents stay as they were.
  if (!open_clipboard(owner)) return;
  // Emptying makes the window that opened the clipboard its owner, so it has to come before the
  // data is set. If it fails, nothing is written, but the clipboard is still closed below.
  if (empty_clipboard()) {
    std::vector<std::uint8_t> bytes = unicode_text_bytes(selected);
    (void)set_clipboard_data(clipboard_format::unicode_text, bytes);
  }
  (void)close_clipboard();
}

}  // namespace platform::standin
