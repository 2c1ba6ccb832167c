#pragma once

#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/platform/standin/desktop/bgra_image.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/drawn_text.h"
#include "src/platform/standin/desktop/monospace_layout.h"

// Foreign applications on the stand-in desktop: processes of their own whose
// windows hold a text document with a selection, answer the copy commands as
// the scripted behaviour says, and paint their text with real glyphs. Each
// application's windows run on a real thread that pumps its queue with the
// windowing port, as any program does.
namespace platform::standin {

// A picture an image viewer shows (a QR code, a photo): its pixels at a
// place of the client area.
struct DrawnPicture {
  std::shared_ptr<const BgraImage> image;
  Point origin{};
};

// What the window does when asked to copy (Ctrl+C, WM_COPY, Ctrl+Insert).
enum class CopyMode {
  immediate,      // the selection is on the clipboard before the message returns
  delayed,        // after delay_ms of model time
  never,          // nothing reaches the clipboard
  hidden_window,  // written with the application's hidden window as the owner
};

struct CopyBehaviour {
  CopyMode mode = CopyMode::immediate;
  std::uint32_t delay_ms = 0;
  bool on_ctrl_c = true;
  bool on_wm_copy = true;
  bool on_ctrl_insert = true;
};

// What the window's content element is to UI Automation: a text surface
// (Document or Edit with the text patterns), a List whose Selection pattern
// names the selected ListItem, a Button with no text pattern at all, or an
// Image whose text is only its drawn pixels.
enum class AccessibleControl { document, edit, list, button, image };

// An element inside the window that carries an automation id and a Value
// pattern, as a browser's address bar does ("view_1020", "urlbar-input").
struct ValueFieldSpec {
  std::string automation_id;
  std::string value;
};

struct ForeignWindowSpec {
  std::string class_name = "VelquistStandinDocument";
  std::string title;
  Rect rect{100, 100, 700, 400};
  bool visible = true;
  bool foreground = true;  // comes forward as the user would bring it
  std::uint32_t display_affinity = 0;
  std::string text;                 // UTF-8
  std::size_t selection_start = 0;  // UTF-16 offsets
  std::size_t selection_end = 0;
  bool edit_control = false;                                // an Edit element instead of a Document
  AccessibleControl control = AccessibleControl::document;  // edit_control wins when set
  std::vector<std::string> list_items;                      // list: the items' names
  std::optional<std::size_t> selected_item;                 // list: the selected item
  std::optional<ValueFieldSpec> value_field;  // a child element found by its automation id
  CopyBehaviour copy;
  MonospaceLayout layout;
  // image: what the window draws; `text` stays empty.
  std::vector<DrawnTextRun> drawn_text;
  std::vector<DrawnPicture> drawn_pictures;
  std::uint32_t text_argb = 0xFF000000u;
  std::uint32_t background_argb = 0xFFFFFFFFu;
  std::uint32_t selection_argb = 0xFF99C9FFu;
};

struct ForeignAppSpec {
  ProcessSpec process;
  std::vector<ForeignWindowSpec> windows;
  bool hung = false;  // the application's thread answers nothing
};

// An image viewer: one window at `rect` whose text is only pixels (no text in
// its accessibility tree), drawn from `run`.
ForeignAppSpec image_viewer_spec(Rect rect, DrawnTextRun run);

// A text as the clipboard holds CF_UNICODETEXT: UTF-16LE with its terminating zero.
std::vector<std::uint8_t> unicode_text_bytes(std::u16string_view text);

struct StartedApp {
  ProcessId process_id = 0;
  ThreadId thread_id = 0;
  std::vector<Hwnd> windows;
  Hwnd hidden_window;
};

// A window's document as it stands.
struct ForeignDocument {
  Hwnd hwnd;
  ProcessId process_id = 0;
  std::u16string text;
  std::size_t selection_start = 0;
  std::size_t selection_end = 0;  // the caret sits here
  bool edit_control = false;
  AccessibleControl control = AccessibleControl::document;
  std::vector<std::string> list_items;
  std::optional<std::size_t> selected_item;
  std::optional<ValueFieldSpec> value_field;
  MonospaceLayout layout;
  std::vector<DrawnTextRun> drawn_text;
  std::vector<DrawnPicture> drawn_pictures;
  std::uint32_t text_argb = 0;
  std::uint32_t background_argb = 0;
  std::uint32_t selection_argb = 0;
  // Whether the content element offers the text patterns.
  bool has_text() const {
    return control == AccessibleControl::document || control == AccessibleControl::edit;
  }
};

class ForeignApps final : public DesktopModule {
 public:
  explicit ForeignApps(Desktop& desktop);
  ~ForeignApps() override;

  // Starts the process and its thread, creates its windows; answers once
  // they exist.
  core::Result<StartedApp> start(const ForeignAppSpec& spec);
  core::Status stop(ProcessId process_id);
  // Selects [start, end) (UTF-16 offsets, clamped) in a foreign window.
  core::Status select(Hwnd hwnd, std::size_t start, std::size_t end);
  std::optional<ForeignDocument> document(Hwnd hwnd) const;
  // The document as the window's own thread gives it, the way an
  // accessibility provider answers on its window's thread: after the input
  // the system handed that thread before the question (a press still with
  // the low-level hooks included). `answered` is false when the thread did
  // not answer in time (hung, or busy past the limit).
  struct ThreadAnswer {
    std::optional<ForeignDocument> document;
    bool answered = true;
  };
  ThreadAnswer document_from_thread(Hwnd hwnd);
  // The words an image window drew, in screen coordinates (physical pixels).
  core::Result<std::vector<DrawnWord>> drawn_words(Hwnd hwnd) const;
  std::vector<ForeignDocument> documents() const;
  // Paints the window's client content (background, selection, glyphs) at its
  // screen place into `target`, whose top-left is `target_origin` on screen.
  void paint(Hwnd hwnd, BgraImage& target, Point target_origin) const;
  // Another application writes `text` to the clipboard after delay_ms.
  core::Status schedule_clipboard_write(std::string text, std::uint32_t delay_ms);

  void on_window_destroyed(Hwnd hwnd) override;
  void on_process_ended(ProcessId process_id) override;

  struct WindowState;
  struct AppState;

 private:
  LResult window_procedure(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam);
  void copy_selection(Hwnd hwnd);
  // The left button's drag selection; false when the window takes no part.
  bool drag_select(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam);
  // A press soon after a double click on the same spot selects the line.
  bool triple_click(Hwnd hwnd, LParam lparam);
  void write_selection(Hwnd hwnd);

  void thread_ended();

  Desktop& desktop_;
  // Guards the members below; never held across a windowing call.
  mutable std::mutex mutex_;
  std::condition_variable threads_ended_;
  int running_threads_ = 0;
  std::map<Hwnd, std::shared_ptr<WindowState>> windows_;
  std::map<ProcessId, std::shared_ptr<AppState>> apps_;
  // Questions posted to the windows' threads, by number, until answered.
  std::map<std::uint64_t, std::shared_ptr<std::promise<void>>> questions_;
  std::uint64_t next_question_ = 1;
};

// The foreign applications of `desktop`, made on first use.
ForeignApps& foreign_apps(Desktop& desktop);

// JSON forms the control channel reads ("app.start").
core::Result<ForeignAppSpec> foreign_app_spec_from_json(const core::Json& json);
core::Json to_json(const StartedApp& app);

}  // namespace platform::standin
