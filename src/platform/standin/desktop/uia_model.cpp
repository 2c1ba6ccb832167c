/*
 * Simulates a desktop's UI Automation tree by answering each call from the Desktop and its foreign
 * apps. An automation object hands out elements, a document element hands out a text pattern, and
 * the pattern hands out ranges. These objects keep little more than a model pointer, a window
 * handle and an index or offsets, and they look windows and documents up again when called, so
 * changes show and a closed window usually gives element_not_available. Interface calls first take
 * a scripted fault named after the call, which can replace the normal answer. Event handlers live
 * in the shared UiaModel behind its mutex and run on threads of their own.
 */
#include "src/platform/standin/desktop/uia_model.h"

#include <algorithm>
#include <cwctype>

#include "src/core/utf.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/standin/desktop/monospace_layout.h"
#include "src/platform/windowing.h"

namespace platform::standin {

namespace {

// value_field: the element a window's value field spec describes.
enum class ElementKind { root, window, document, list_item, value_field };

constexpr std::int32_t runtime_id_prefix = 42;
constexpr std::uint32_t role_system_window = 9;
constexpr std::uint32_t role_system_document = 15;
constexpr std::uint32_t role_system_text = 42;
constexpr std::uint32_t role_system_graphic = 40;
constexpr std::uint32_t state_system_focused = 0x4;
constexpr std::uint32_t state_system_invisible = 0x8000;

// Returning std::unexpected rather than a full result lets one helper serve functions with
// different value types, since it converts to any HResultResult.
std::unexpected<HResult> hresult_fail(HResult code) {
  return std::unexpected(code);
}

// The scripted outcome of a call, after any delay or block: an HRESULT to
// fail with, or "answer empty".
struct Scripted {
  // A set failure makes UIA_SCRIPTED return before the method body runs. The empty flag is only
  // passed on: each method decides what empty means for it, and one that never reads the flag
  // answers as usual.
  std::optional<HResult> failure;
  bool empty = false;
};

// The call text is part of the script key, so "GetText" is looked up as "UIA.GetText", and
// changing the text at a call site detaches the faults scripted for it. Modes other than fail and
// null_object leave the outcome blank, and the call goes on normally.
Scripted scripted(Desktop& desktop, std::string_view call) {
  std::string name = "UIA.";
  name += call;
  std::optional<Fault> fault = desktop.faults().take(name);
  Scripted out;
  if (!fault) return out;
  if (fault->mode == FaultMode::fail) out.failure = static_cast<HResult>(fault->code);
  if (fault->mode == FaultMode::null_object) out.empty = true;
  return out;
}

// Expands to a declaration and an if statement, so it has to stand as a statement of its own, once
// per scope, in a member function that has model_. The variable scripted_outcome stays visible
// afterwards for methods that honour the empty flag.
#define UIA_SCRIPTED(call)                                       \
  Scripted scripted_outcome = scripted(model_->desktop(), call); \
  if (scripted_outcome.failure) return hresult_fail(*scripted_outcome.failure)

bool is_space(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}
bool is_word_char(char16_t c) {
  // Everything above 0x7F counts as a word character, so accented letters and both halves of a
  // surrogate pair never split a word, and the locale-dependent iswalnum matters only for ASCII.
  return !is_space(c) && (std::iswalnum(static_cast<wint_t>(c)) || c == u'_' || c > 0x7F);
}

// Unit boundaries in [0, size]: positions where a unit starts, plus the end.
bool is_boundary(std::u16string_view text, std::size_t at, UiaTextUnit unit) {
  // Besides making both ends boundaries, this keeps the text[at - 1] and text[at] reads below
  // inside the text.
  if (at == 0 || at >= text.size()) return true;
  switch (unit) {
    case UiaTextUnit::character:
    case UiaTextUnit::format:
      return true;
    case UiaTextUnit::word: {
      const char16_t before = text[at - 1], here = text[at];
      // Trailing white space belongs to the word before it, so a space starts a unit only at the
      // beginning of a line. "ab, cd" splits into "ab", ", " and "cd".
      if (is_space(here)) return before == u'\n';
      if (is_space(before)) return true;
      // Each punctuation character starts its own unit, even next to another one: "a--b" gives
      // "a", "-", "-" and "b".
      return is_word_char(before) != is_word_char(here) || !is_word_char(here);
    }
    case UiaTextUnit::line:
    case UiaTextUnit::paragraph:
      // Lines come from newlines alone, not from wrapping, so line and paragraph are the same
      // unit. The newline belongs to the line it ends: in "ab\ncd" units start at 0 and 3.
      return text[at - 1] == u'\n';
    case UiaTextUnit::page:
    case UiaTextUnit::document:
      // The whole text is one page and one document, so there is no boundary between its ends.
      return false;
  }
  return true;
}

// Returns the position itself when it is already a boundary, which includes the end of the text. A
// caller that wants a strictly earlier boundary passes at - 1.
std::size_t previous_boundary(std::u16string_view text, std::size_t at,
                              UiaTextUnit unit) {  // <= at
  while (at > 0 && !is_boundary(text, at, unit)) --at;
  return at;
}

std::size_t next_boundary(std::u16string_view text, std::size_t at,
                          UiaTextUnit unit) {  // > at (or size)
  if (at >= text.size()) return text.size();
  // Stepping once before testing guarantees progress even when the start is itself a boundary. In
  // "ab cd" the next word after 0 is at 3.
  ++at;
  while (at < text.size() && !is_boundary(text, at, unit)) ++at;
  return at;
}

class StandinElement;

// A half-open span of UTF-16 offsets into one window's document. It holds no text, so its offsets
// can outlast the text they were made for; methods that index the text call document() and then
// clamp() first.
class StandinTextRange final : public UiaTextRange {
 public:
  StandinTextRange(UiaModel* model, Hwnd hwnd, std::size_t start, std::size_t end)
      : model_(model), hwnd_(hwnd), start_(start), end_(end) {}

  Hwnd hwnd() const { return hwnd_; }
  std::size_t start() const { return start_; }
  std::size_t end() const { return end_; }

  HResultResult<std::string> get_text(std::int32_t max_length) override {
    UIA_SCRIPTED("GetText");
    ForeignDocument doc = TRY(document());
    clamp(doc);
    // substr throws when its start lies past the end of the text, which the clamp above rules out
    // after the document has become shorter.
    std::u16string_view text = std::u16string_view(doc.text).substr(start_, end_ - start_);
    // The limit counts UTF-16 units before conversion, not UTF-8 bytes, and a negative limit means
    // no limit. With 3, "hello" gives "hel"; with 0 the result is empty.
    if (max_length >= 0 && text.size() > static_cast<std::size_t>(max_length))
      text = text.substr(0, max_length);
    // The offsets or the length limit may cut a surrogate pair in half, so the conversion has to
    // accept text that is not well formed.
    return core::utf16_to_utf8_lossy(text);
  }

  HResultResult<std::vector<Rect>> get_bounding_rectangles() override {
    UIA_SCRIPTED("GetBoundingRectangles");
    ForeignDocument doc = TRY(document());
    clamp(doc);
    std::optional<WindowInfo> info = model_->desktop().window_info(hwnd_);
    if (!info) return hresult_fail(uia_hresult::element_not_available);
    std::vector<Rect> out;
    // An empty range succeeds with no rectangles, but only after the document and the window have
    // been found, so a closed window is still reported as a failure.
    if (start_ == end_) return out;
    for (Rect rect : range_rects(doc.text, doc.layout, start_, end_)) {
      // The layout works in client coordinates and callers expect screen ones, so the client
      // area's origin is added: with the origin at (100, 50), a rectangle at (8, 16) moves to
      // (108, 66).
      out.push_back(offset_rect(rect, info->client_rect.left, info->client_rect.top));
    }
    return out;
  }

  HResultResult<std::vector<double>> get_bounding_rectangle_values() override {
    // Has no fault name of its own; a fault scripted for GetBoundingRectangles comes through here.
    std::vector<Rect> rects = TRY(get_bounding_rectangles());
    std::vector<double> out;
    for (const Rect& r : rects) {
      // Flattens each rectangle to left, top, width and height, not right and bottom: edges 10,
      // 20, 110, 36 become 10, 20, 100, 16.
      out.insert(out.end(), {double(r.left), double(r.top), double(r.right - r.left),
                             double(r.bottom - r.top)});
    }
    return out;
  }

  HResultResult<void> expand_to_enclosing_unit(UiaTextUnit unit) override {
    UIA_SCRIPTED("ExpandToEnclosingUnit");
    ForeignDocument doc = TRY(document());
    clamp(doc);
    // Handled apart from the other units because previous_boundary stays at the end of the text
    // when it starts there, which would leave an empty range instead of the whole document.
    if (unit == UiaTextUnit::document || unit == UiaTextUnit::page) {
      start_ = 0;
      end_ = doc.text.size();
      return {};
    }
    // The end is computed from the new start, so a range over several units shrinks to the first.
    // In "one two", expanding [1, 6) by word gives [0, 4), which is "one " with its space.
    start_ = previous_boundary(doc.text, start_, unit);
    end_ = next_boundary(doc.text, start_, unit);
    return {};
  }

  HResultResult<std::int32_t> move_endpoint_by_unit(UiaTextEndpoint endpoint, UiaTextUnit unit,
                                                    std::int32_t count) override {
    // Takes the fault directly instead of through UIA_SCRIPTED because the partial mode matters
    // here as well, and the macro would drop it. A limit of -1 means no scripted cap.
    std::optional<Fault> fault = model_->desktop().faults().take("UIA.MoveEndpointByUnit");
    if (fault && fault->mode == FaultMode::fail)
      return hresult_fail(static_cast<HResult>(fault->code));
    // A scripted short move stops after `accept` units.
    std::int32_t limit =
        fault && fault->mode == FaultMode::partial ? static_cast<std::int32_t>(fault->accept) : -1;
    ForeignDocument doc = TRY(document());
    clamp(doc);
    // A reference to the member, so each step of the loop moves the range itself.
    std::size_t& at = endpoint == UiaTextEndpoint::start ? start_ : end_;
    std::int32_t moved = 0;
    const std::int32_t wanted = std::abs(count);
    while (moved < wanted && (limit < 0 || moved < limit)) {
      std::size_t next = at;
      if (count > 0) {
        // Leaving the loop before the count goes up means that only steps really taken are
        // reported.
        if (at >= doc.text.size()) break;
        next = unit == UiaTextUnit::document || unit == UiaTextUnit::page
                   ? doc.text.size()
                   : next_boundary(doc.text, at, unit);
      } else {
        if (at == 0) break;
        // Searching from at - 1 moves off a boundary the endpoint already stands on. In "one two",
        // going back a word from 4 starts at 3 and reaches 0.
        next = unit == UiaTextUnit::document || unit == UiaTextUnit::page
                   ? 0
                   : previous_boundary(doc.text, at - 1, unit);
      }
      at = next;
      ++moved;
    }
    // An endpoint that passes the other drags it along.
    if (start_ > end_) {
      if (endpoint == UiaTextEndpoint::start)
        end_ = start_;
      else
        start_ = end_;
    }
    // The result carries the direction and may be smaller than asked: from offset 2 in "abc", five
    // characters forward return 1 and five back return -2.
    return count < 0 ? -moved : moved;
  }

  HResultResult<std::int32_t> compare_endpoints(UiaTextEndpoint endpoint, UiaTextRange& other,
                                                UiaTextEndpoint other_endpoint) override {
    UIA_SCRIPTED("CompareEndpoints");
    auto* peer = dynamic_cast<StandinTextRange*>(&other);
    // Offsets mean something only within one document, so a range of another window, or of another
    // implementation, is an invalid argument rather than unequal.
    if (peer == nullptr || peer->hwnd_ != hwnd_) return hresult_fail(hresult::e_invalidarg);
    const std::size_t mine = endpoint == UiaTextEndpoint::start ? start_ : end_;
    const std::size_t theirs = other_endpoint == UiaTextEndpoint::start ? peer->start_ : peer->end_;
    // Negative when this endpoint comes first: 3 against 7 gives -4. Both offsets are taken as
    // stored, without reading or clamping to the current text.
    return static_cast<std::int32_t>(mine) - static_cast<std::int32_t>(theirs);
  }

  HResultResult<bool> compare(UiaTextRange& other) override {
    UIA_SCRIPTED("Compare");
    auto* peer = dynamic_cast<StandinTextRange*>(&other);
    if (peer == nullptr) return hresult_fail(hresult::e_invalidarg);
    // Unlike compare_endpoints, a range of another window is a valid argument here and simply
    // compares as different.
    return peer->hwnd_ == hwnd_ && peer->start_ == start_ && peer->end_ == end_;
  }

  HResultResult<std::shared_ptr<UiaTextRange>> clone() override {
    UIA_SCRIPTED("Clone");
    // The copy has its own offsets, so moving either range afterwards leaves the other alone.
    return std::shared_ptr<UiaTextRange>(
        std::make_shared<StandinTextRange>(model_, hwnd_, start_, end_));
  }

  HResultResult<std::shared_ptr<UiaElement>> get_enclosing_element() override;

  HResultResult<void> move_endpoint_by_range(UiaTextEndpoint endpoint, UiaTextRange& other,
                                             UiaTextEndpoint other_endpoint) override {
    UIA_SCRIPTED("MoveEndpointByRange");
    auto* peer = dynamic_cast<StandinTextRange*>(&other);
    if (peer == nullptr || peer->hwnd_ != hwnd_) return hresult_fail(hresult::e_invalidarg);
    // The offset is taken over as stored, and the comparison below keeps start no greater than
    // end: moving the start of [2, 5) to 8 gives [8, 8).
    const std::size_t to = other_endpoint == UiaTextEndpoint::start ? peer->start_ : peer->end_;
    // An endpoint moved past the other one drags it along, as providers do.
    if (endpoint == UiaTextEndpoint::start) {
      start_ = to;
      end_ = std::max(end_, start_);
    } else {
      end_ = to;
      start_ = std::min(start_, end_);
    }
    return {};
  }

  // The model's documents carry no culture: the attribute is not supported.
  HResultResult<UiaCultureValue> get_culture_attribute() override {
    UIA_SCRIPTED("GetAttributeValue");
    // The document itself is not needed; reading it makes the call fail when the window is gone.
    TRY(document());
    return UiaCultureValue{};
  }

  HResultResult<void> select() override {
    UIA_SCRIPTED("Select");
    if (!foreign_apps(model_->desktop()).select(hwnd_, start_, end_)) {
      return hresult_fail(uia_hresult::element_not_available);
    }
    return {};
  }

 private:
  // Reads the current state on each call, so a range sees text edited since it was made. There is
  // no timeout outcome here, unlike in the text pattern's function of the same name.
  HResultResult<ForeignDocument> document() {
    std::optional<ForeignDocument> doc = foreign_apps(model_->desktop()).document(hwnd_);
    if (!doc) return hresult_fail(uia_hresult::element_not_available);
    return *doc;
  }
  // Fits the stored offsets to the current text and keeps the result: [4, 9) on a text of length 3
  // becomes [3, 3) and does not grow back when the text does. The start must come first, since
  // std::clamp needs its lower bound to be no greater than the upper one.
  void clamp(const ForeignDocument& doc) {
    start_ = std::min(start_, doc.text.size());
    end_ = std::clamp(end_, start_, doc.text.size());
  }

  // Not owned. The model has to outlive every range, pattern, element and automation object that
  // points to it.
  UiaModel* model_;
  Hwnd hwnd_;
  std::size_t start_;
  std::size_t end_;
};

// Creates ranges over one window's document. Each range gets the offsets of that moment, so one
// returned earlier does not follow a later change of selection.
class StandinTextPattern final : public UiaTextPattern {
 public:
  StandinTextPattern(UiaModel* model, Hwnd hwnd) : model_(model), hwnd_(hwnd) {}

  HResultResult<std::vector<std::shared_ptr<UiaTextRange>>> get_selection() override {
    UIA_SCRIPTED("GetSelection");
    ForeignDocument doc = TRY(document());
    std::vector<std::shared_ptr<UiaTextRange>> out;
    // Tested after the document is read, so a window that is gone or not answering still fails
    // even when an empty answer is scripted.
    if (scripted_outcome.empty) return out;
    // With equal start and end the list still holds one range, an empty one at the caret.
    out.push_back(
        std::make_shared<StandinTextRange>(model_, hwnd_, doc.selection_start, doc.selection_end));
    return out;
  }

  HResultResult<std::shared_ptr<UiaTextRange>> document_range() override {
    UIA_SCRIPTED("DocumentRange");
    ForeignDocument doc = TRY(document());
    if (scripted_outcome.empty) return std::shared_ptr<UiaTextRange>();
    return std::shared_ptr<UiaTextRange>(
        std::make_shared<StandinTextRange>(model_, hwnd_, 0, doc.text.size()));
  }

  HResultResult<std::shared_ptr<UiaTextRange>> range_from_point(Point screen_point) override {
    UIA_SCRIPTED("RangeFromPoint");
    ForeignDocument doc = TRY(document());
    std::optional<WindowInfo> info = model_->desktop().window_info(hwnd_);
    if (!info) return hresult_fail(uia_hresult::element_not_available);
    // client_rect is in screen coordinates like the point, so they compare directly. A point on
    // the frame is an invalid argument, not the nearest text.
    if (!info->client_rect.contains(screen_point)) return hresult_fail(hresult::e_invalidarg);
    Point client{screen_point.x - info->client_rect.left, screen_point.y - info->client_rect.top};
    std::size_t at = offset_at_point(doc.text, doc.layout, client);
    // The same offset twice makes an empty range that marks a position between characters.
    return std::shared_ptr<UiaTextRange>(std::make_shared<StandinTextRange>(model_, hwnd_, at, at));
  }

  HResultResult<CaretRange> get_caret_range() override {
    UIA_SCRIPTED("GetCaretRange");
    ForeignDocument doc = TRY(document());
    CaretRange out;
    // Either keyboard focus or being the foreground window is enough. The fallback to a default
    // WindowInfo covers a window that vanished after its document was read.
    out.is_active = get_focus() == hwnd_ ||
                    model_->desktop().window_info(hwnd_).value_or(WindowInfo{}).foreground;
    // The caret is taken to be at the end of the selection and is returned as an empty range
    // there.
    out.range =
        std::make_shared<StandinTextRange>(model_, hwnd_, doc.selection_end, doc.selection_end);
    return out;
  }

 private:
  // The selection and caret come from the window's thread, as a provider's do.
  HResultResult<ForeignDocument> document() {
    // Whether the thread answered has to be tested first: no answer is a timeout, while an answer
    // without a document means the element is gone.
    ForeignApps::ThreadAnswer answer = foreign_apps(model_->desktop()).document_from_thread(hwnd_);
    if (!answer.answered) return hresult_fail(uia_hresult::timeout);
    if (!answer.document) return hresult_fail(uia_hresult::element_not_available);
    return *answer.document;
  }

  UiaModel* model_;
  Hwnd hwnd_;
};

// Identified by kind, window and item index; several kinds can share one window handle. Lookups
// build a new object each time, so two pointers to the same element differ and get_runtime_id is
// what tells elements apart.
class StandinElement final : public UiaElement {
 public:
  StandinElement(UiaModel* model, ElementKind kind, Hwnd hwnd, std::size_t item = 0)
      : model_(model), kind_(kind), hwnd_(hwnd), item_(item) {}

  ElementKind kind() const { return kind_; }
  Hwnd hwnd() const { return hwnd_; }

  HResultResult<std::int32_t> current_control_type() override {
    UIA_SCRIPTED("CurrentControlType");
    switch (kind_) {
      case ElementKind::root:
        return uia_control_type::pane;
      case ElementKind::window:
        // Called only for its failure: without it a closed window would still report a control
        // type.
        TRY(window());
        // Explorer's desktop window has no title bar: a pane, as Inspect shows it.
        if (hwnd_ == model_->desktop().shell_window()) return uia_control_type::pane;
        return uia_control_type::window;
      case ElementKind::document: {
        ForeignDocument doc = TRY(document());
        switch (doc.control) {
          case AccessibleControl::edit:
            return uia_control_type::edit;
          case AccessibleControl::list:
            return uia_control_type::list;
          case AccessibleControl::button:
            return uia_control_type::button;
          case AccessibleControl::image:
            return uia_control_type::image;
          case AccessibleControl::document:
            break;
        }
        // Reached when the document names no more specific control; the edit flag then decides
        // between edit and document.
        return doc.edit_control ? uia_control_type::edit : uia_control_type::document;
      }
      case ElementKind::list_item:
        // The name is not used; fetching it checks that the index still lies within the list.
        TRY(list_item_name());
        return uia_control_type::list_item;
      case ElementKind::value_field:
        TRY(value_field());
        return uia_control_type::edit;
    }
    return uia_control_type::pane;
  }

  HResultResult<std::string> current_name() override {
    UIA_SCRIPTED("CurrentName");
    // The root has no window behind it, so it must be answered before the window lookup.
    if (kind_ == ElementKind::root) return std::string("Desktop 1");
    WindowInfo info = TRY(window());
    if (kind_ == ElementKind::list_item) return list_item_name();
    if (kind_ == ElementKind::value_field) return TRY(value_field()).automation_id;
    if (kind_ == ElementKind::document) {
      ForeignDocument doc = TRY(document());
      // A button shows its caption as its name, taken from the window title; for other controls
      // the name is empty.
      return doc.control == AccessibleControl::button ? info.title : std::string();
    }
    return info.title;
  }

  HResultResult<std::string> current_class_name() override {
    UIA_SCRIPTED("CurrentClassName");
    if (kind_ == ElementKind::root) return std::string("#32769");
    WindowInfo info = TRY(window());
    // The elements inside a window share one fixed class name, and only the window element reports
    // its real one.
    if (kind_ != ElementKind::window) return std::string("VelquistStandinText");
    return info.class_name;
  }

  HResultResult<std::string> current_framework_id() override {
    UIA_SCRIPTED("CurrentFrameworkId");
    // Consults no window, so it answers the same after the window has closed.
    return std::string("Win32");
  }

  HResultResult<ProcessId> current_process_id() override {
    UIA_SCRIPTED("CurrentProcessId");
    if (kind_ == ElementKind::root) return ProcessId{0};
    WindowInfo info = TRY(window());
    return info.process_id;
  }

  HResultResult<Hwnd> current_native_window_handle() override {
    UIA_SCRIPTED("CurrentNativeWindowHandle");
    if (kind_ == ElementKind::root) return null_hwnd;
    TRY(window());
    return hwnd_;
  }

  HResultResult<Rect> current_bounding_rectangle() override {
    UIA_SCRIPTED("CurrentBoundingRectangle");
    if (kind_ == ElementKind::root) {
      Rect all;
      for (const MonitorSpec& monitor : model_->desktop().monitors())
        all = union_rects(all, monitor.rect);
      return all;
    }
    WindowInfo info = TRY(window());
    // List items and value fields have no geometry of their own and report the whole window's
    // rectangle.
    return kind_ == ElementKind::document ? info.client_rect : info.rect;
  }

  HResultResult<bool> current_is_offscreen() override {
    UIA_SCRIPTED("CurrentIsOffscreen");
    if (kind_ == ElementKind::root) return false;
    WindowInfo info = TRY(window());
    // Depends only on visibility and minimizing; a window covered by others or placed outside the
    // monitors does not count as offscreen.
    return !info.visible || info.minimized;
  }

  HResultResult<bool> current_has_keyboard_focus() override {
    UIA_SCRIPTED("CurrentHasKeyboardFocus");
    if (kind_ == ElementKind::root) return false;
    WindowInfo info = TRY(window());
    const bool is_document_window = foreign_apps(model_->desktop()).document(hwnd_).has_value();
    const bool focused =
        info.foreground &&
        get_gui_thread_info(info.thread_id).value_or(GuiThreadInfo{}).focus == hwnd_;
    // Keeps the window element and its document element from both claiming focus: where a document
    // exists, only its element has it, otherwise the window element does.
    return focused && (kind_ == ElementKind::document || !is_document_window);
  }

  HResultResult<UiaRuntimeId> get_runtime_id() override {
    UIA_SCRIPTED("GetRuntimeId");
    if (kind_ != ElementKind::root) TRY(window());
    UiaRuntimeId id;
    // The mask keeps the handle non-negative in 32 bits. The kind separates elements that share a
    // window, and the index below separates list items: handle 0x10 gives {42, 16, 2} for the
    // document and {42, 16, 3, 1} for the item at index 1. Reordering ElementKind changes these
    // ids.
    id.values = {runtime_id_prefix, static_cast<std::int32_t>(hwnd_.value & 0x7FFFFFFF),
                 static_cast<std::int32_t>(kind_)};
    if (kind_ == ElementKind::list_item) id.values.push_back(static_cast<std::int32_t>(item_));
    return id;
  }

  HResultResult<std::optional<std::string>> value_pattern_value() override {
    UIA_SCRIPTED("ValuePattern.CurrentValue");
    // An empty optional means that the element does not offer the pattern, which is a success and
    // not an error. Being tested first, a scripted empty answer also hides a closed window.
    if (scripted_outcome.empty) return std::optional<std::string>{};
    if (kind_ == ElementKind::value_field) return std::optional(TRY(value_field()).value);
    if (kind_ != ElementKind::document) return std::optional<std::string>{};
    ForeignDocument doc = TRY(document());
    if (!doc.edit_control) return std::optional<std::string>{};
    return std::optional(core::utf16_to_utf8_lossy(doc.text));
  }

  HResultResult<std::shared_ptr<UiaTextPattern>> text_pattern() override {
    UIA_SCRIPTED("TextPattern");
    if (kind_ != ElementKind::document || scripted_outcome.empty)
      return std::shared_ptr<UiaTextPattern>();
    if (!TRY(document()).has_text()) return std::shared_ptr<UiaTextPattern>();
    return std::shared_ptr<UiaTextPattern>(std::make_shared<StandinTextPattern>(model_, hwnd_));
  }

  // Behaves as text_pattern but takes its fault under a separate name, so a script can withhold
  // one pattern and leave the other available.
  HResultResult<std::shared_ptr<UiaTextPattern>> text_pattern2() override {
    UIA_SCRIPTED("TextPattern2");
    if (kind_ != ElementKind::document || scripted_outcome.empty)
      return std::shared_ptr<UiaTextPattern>();
    if (!TRY(document()).has_text()) return std::shared_ptr<UiaTextPattern>();
    return std::shared_ptr<UiaTextPattern>(std::make_shared<StandinTextPattern>(model_, hwnd_));
  }

  HResultResult<std::optional<std::vector<std::shared_ptr<UiaElement>>>>
  selection_pattern_selection() override {
    UIA_SCRIPTED("SelectionPattern.GetCurrentSelection");
    // Only a list offers the Selection pattern: its selected item.
    using Selection = std::optional<std::vector<std::shared_ptr<UiaElement>>>;
    // Two kinds of nothing are kept apart: an empty optional means no Selection pattern, while a
    // list without a selected item returns an optional holding an empty vector.
    if (kind_ != ElementKind::document || scripted_outcome.empty) return Selection{};
    ForeignDocument doc = TRY(document());
    if (doc.control != AccessibleControl::list) return Selection{};
    std::vector<std::shared_ptr<UiaElement>> selected;
    if (doc.selected_item) {
      selected.push_back(std::make_shared<StandinElement>(model_, ElementKind::list_item, hwnd_,
                                                          *doc.selected_item));
    }
    return Selection(std::move(selected));
  }

  HResultResult<std::optional<LegacyAccessible>> legacy_accessible() override {
    UIA_SCRIPTED("LegacyIAccessible");
    if (scripted_outcome.empty) return std::optional<LegacyAccessible>{};
    LegacyAccessible out;
    if (kind_ == ElementKind::root) {
      out.name = "Desktop";
      out.role = role_system_window;
      return std::optional(out);
    }
    WindowInfo info = TRY(window());
    if (!info.visible) out.state |= state_system_invisible;
    if (kind_ == ElementKind::window) {
      out.name = info.title;
      out.role = role_system_window;
    } else if (kind_ == ElementKind::value_field) {
      const ValueFieldSpec field = TRY(value_field());
      out.name = field.automation_id;
      out.value = field.value;
      out.role = role_system_text;
    } else {
      ForeignDocument doc = TRY(document());
      // The image control is tested before the edit flag, so an image never takes the text role.
      out.role = doc.control == AccessibleControl::image ? role_system_graphic
                 : doc.edit_control                      ? role_system_text
                                                         : role_system_document;
      out.value = core::utf16_to_utf8_lossy(doc.text);
      if (info.foreground) out.state |= state_system_focused;
    }
    return std::optional(out);
  }

 private:
  HResultResult<WindowInfo> window() {
    std::optional<WindowInfo> info = model_->desktop().window_info(hwnd_);
    if (!info) return hresult_fail(uia_hresult::element_not_available);
    return *info;
  }
  HResultResult<ForeignDocument> document() {
    std::optional<ForeignDocument> doc = foreign_apps(model_->desktop()).document(hwnd_);
    if (!doc) return hresult_fail(uia_hresult::element_not_available);
    return *doc;
  }
  HResultResult<ValueFieldSpec> value_field() {
    ForeignDocument doc = TRY(document());
    if (!doc.value_field) return hresult_fail(uia_hresult::element_not_available);
    return *doc.value_field;
  }
  HResultResult<std::string> list_item_name() {
    ForeignDocument doc = TRY(document());
    // The list may have become shorter since this element was made, so the index is checked on
    // each use.
    if (item_ >= doc.list_items.size()) return hresult_fail(uia_hresult::element_not_available);
    return doc.list_items[item_];
  }

  UiaModel* model_;
  ElementKind kind_;
  Hwnd hwnd_;
  // A position in the document's list, used only by list items. After the list changes, the
  // element stands for whatever is now at that position.
  std::size_t item_;
};

HResultResult<std::shared_ptr<UiaElement>> StandinTextRange::get_enclosing_element() {
  UIA_SCRIPTED("GetEnclosingElement");
  // Needed because element_for does not check that the window exists; with it, a range whose
  // document is gone fails here.
  TRY(document());
  if (scripted_outcome.empty) return std::shared_ptr<UiaElement>();
  return model_->element_for(hwnd_, true);
}

// Carries the id through the opaque UiaCondition interface; find_first_in_subtree gets it back
// with a dynamic_cast and rejects any other condition type.
class AutomationIdCondition final : public UiaCondition {
 public:
  explicit AutomationIdCondition(std::string automation_id)
      : automation_id_(std::move(automation_id)) {}
  const std::string& automation_id() const { return automation_id_; }

 private:
  std::string automation_id_;
};

// The entry point to the tree. It remembers the tokens of the handlers it registered, so that they
// leave the model together with it.
class StandinAutomation final : public UiaAutomation {
 public:
  explicit StandinAutomation(UiaModel* model) : model_(model) {}
  ~StandinAutomation() override {
    for (std::uint64_t token : tokens_) model_->remove_handler(token);
  }

  HResultResult<std::shared_ptr<UiaElement>> get_root_element() override {
    UIA_SCRIPTED("GetRootElement");
    if (scripted_outcome.empty) return std::shared_ptr<UiaElement>();
    return model_->element_for(null_hwnd, false);
  }

  HResultResult<std::shared_ptr<UiaElement>> get_focused_element() override {
    UIA_SCRIPTED("GetFocusedElement");
    if (scripted_outcome.empty) return std::shared_ptr<UiaElement>();
    Hwnd foreground = get_foreground_window();
    // With no foreground window the focus falls back to the root, so the caller still gets an
    // element.
    if (!foreground) return model_->element_for(null_hwnd, false);
    // As in Win32, thread id 0 asks about the foreground thread. If no window there has focus, the
    // foreground window stands in for it below.
    Hwnd focus = get_gui_thread_info(0).value_or(GuiThreadInfo{}).focus;
    return model_->element_for(focus ? focus : foreground, true);
  }

  HResultResult<std::shared_ptr<UiaElement>> element_from_point(Point screen_point) override {
    UIA_SCRIPTED("ElementFromPoint");
    if (scripted_outcome.empty) return std::shared_ptr<UiaElement>();
    Hwnd hwnd = window_from_point(screen_point);
    if (!hwnd) return model_->element_for(null_hwnd, false);
    // The hit window is replaced by its top-level ancestor, so a child window is not returned
    // itself.
    Hwnd root = get_ancestor(hwnd, ga::root);
    if (!root) root = hwnd;
    std::optional<WindowInfo> info = model_->desktop().window_info(root);
    // A point on the title bar or frame gives the window element, a point in the client area the
    // document, if the window has one.
    const bool in_client = info && info->client_rect.contains(screen_point);
    return model_->element_for(root, in_client);
  }

  HResultResult<std::shared_ptr<UiaElement>> element_from_handle(Hwnd hwnd) override {
    UIA_SCRIPTED("ElementFromHandle");
    // element_for accepts any handle, so an unknown one has to be rejected here.
    if (!model_->desktop().window_info(hwnd)) return hresult_fail(hresult::e_invalidarg);
    return model_->element_for(hwnd, false);
  }

  HResultResult<std::shared_ptr<UiaElement>> get_parent_element(UiaElement& element) override {
    UIA_SCRIPTED("GetParentElement");
    auto* mine = dynamic_cast<StandinElement*>(&element);
    if (mine == nullptr) return hresult_fail(hresult::e_invalidarg);
    // The tree runs root, window, then document and value field side by side, with list items
    // below the document. It has to agree with get_children, or walking up and down would give
    // different trees.
    switch (mine->kind()) {
      case ElementKind::root:
        return std::shared_ptr<UiaElement>();
      case ElementKind::window:
        if (!model_->desktop().window_info(mine->hwnd()))
          return hresult_fail(uia_hresult::element_not_available);
        return model_->element_for(null_hwnd, false);
      case ElementKind::document:
        return model_->element_for(mine->hwnd(), false);
      case ElementKind::list_item:
        return model_->element_for(mine->hwnd(), true);
      case ElementKind::value_field:
        return model_->element_for(mine->hwnd(), false);
    }
    return std::shared_ptr<UiaElement>();
  }

  HResultResult<std::vector<std::shared_ptr<UiaElement>>> get_children(
      UiaElement& element) override {
    UIA_SCRIPTED("GetChildren");
    auto* mine = dynamic_cast<StandinElement*>(&element);
    if (mine == nullptr) return hresult_fail(hresult::e_invalidarg);
    std::vector<std::shared_ptr<UiaElement>> out;
    if (mine->kind() == ElementKind::root) {
      for (const WindowInfo& info : model_->desktop().windows()) {
        // Child, hidden and message-only windows are left out, though element_from_handle can
        // still reach them.
        if (!info.parent && info.visible && !info.message_only)
          out.push_back(model_->element_for(info.hwnd, false));
      }
    } else if (mine->kind() == ElementKind::window &&
               foreign_apps(model_->desktop()).document(mine->hwnd())) {
      out.push_back(model_->element_for(mine->hwnd(), true));
      if (foreign_apps(model_->desktop()).document(mine->hwnd())->value_field) {
        out.push_back(
            std::make_shared<StandinElement>(model_, ElementKind::value_field, mine->hwnd()));
      }
    } else if (mine->kind() == ElementKind::document) {
      const auto doc = foreign_apps(model_->desktop()).document(mine->hwnd());
      // The loop condition also tests the document and its control, so a window that has closed or
      // a control that is not a list gives no children instead of a failure.
      for (std::size_t i = 0;
           doc && doc->control == AccessibleControl::list && i < doc->list_items.size(); ++i) {
        out.push_back(
            std::make_shared<StandinElement>(model_, ElementKind::list_item, mine->hwnd(), i));
      }
    }
    return out;
  }

  HResultResult<std::shared_ptr<UiaCondition>> create_automation_id_condition(
      const std::string& automation_id) override {
    UIA_SCRIPTED("CreatePropertyCondition");
    if (scripted_outcome.empty) return std::shared_ptr<UiaCondition>();
    return std::shared_ptr<UiaCondition>(std::make_shared<AutomationIdCondition>(automation_id));
  }

  HResultResult<std::shared_ptr<UiaElement>> find_first_in_subtree(
      UiaElement& element, UiaCondition& condition) override {
    UIA_SCRIPTED("FindFirst");
    auto* mine = dynamic_cast<StandinElement*>(&element);
    auto* search = dynamic_cast<AutomationIdCondition*>(&condition);
    // Comes before the scripted empty answer, so wrong argument types fail in either case.
    if (mine == nullptr || search == nullptr) return hresult_fail(hresult::e_invalidarg);
    if (scripted_outcome.empty) return std::shared_ptr<UiaElement>();
    // Only value fields carry automation ids in the model.
    std::vector<Hwnd> windows;
    // From the root the search covers the same windows that get_children lists. From any other
    // element it covers that element's whole window, even when the starting point is a document or
    // list item.
    if (mine->kind() == ElementKind::root) {
      for (const WindowInfo& info : model_->desktop().windows()) {
        if (!info.parent && info.visible && !info.message_only) windows.push_back(info.hwnd);
      }
    } else {
      windows.push_back(mine->hwnd());
    }
    // The first match in window order wins when several windows use the same id; windows without a
    // document or value field are passed over.
    for (Hwnd hwnd : windows) {
      const auto doc = foreign_apps(model_->desktop()).document(hwnd);
      if (doc && doc->value_field && doc->value_field->automation_id == search->automation_id()) {
        return std::shared_ptr<UiaElement>(
            std::make_shared<StandinElement>(model_, ElementKind::value_field, hwnd));
      }
    }
    // Finding nothing is a success with a null pointer, so callers must test the pointer as well
    // as the result.
    return std::shared_ptr<UiaElement>();
  }

  HResultResult<std::uint64_t> add_automation_event_handler(std::int32_t event_id,
                                                            UiaElement& element,
                                                            UiaEventHandler handler) override {
    UIA_SCRIPTED("AddAutomationEventHandler");
    auto* mine = dynamic_cast<StandinElement*>(&element);
    if (mine == nullptr || !handler) return hresult_fail(hresult::e_invalidarg);
    // Only the window handle is kept as scope, so registering on a window or on its document comes
    // to the same thing, and the root's null handle covers the whole desktop.
    std::uint64_t token = model_->add_handler(event_id, mine->hwnd(), std::move(handler));
    tokens_.push_back(token);
    return token;
  }

  HResultResult<std::uint64_t> add_focus_changed_event_handler(UiaEventHandler handler) override {
    UIA_SCRIPTED("AddFocusChangedEventHandler");
    if (!handler) return hresult_fail(hresult::e_invalidarg);
    // The null scope makes the handler hear focus changes from every window.
    std::uint64_t token =
        model_->add_handler(uia_event::focus_changed, null_hwnd, std::move(handler));
    tokens_.push_back(token);
    return token;
  }

  HResultResult<void> set_request_timeouts(std::uint32_t timeout_ms) override {
    UIA_SCRIPTED("SetRequestTimeouts");
    request_timeout_ms_ = timeout_ms;
    return {};
  }

  HResultResult<void> remove_event_handler(std::uint64_t token) override {
    UIA_SCRIPTED("RemoveEventHandler");
    // The model is asked first: an unknown token, such as one removed before, fails and leaves the
    // local list unchanged.
    if (!model_->remove_handler(token)) return hresult_fail(hresult::e_invalidarg);
    std::erase(tokens_, token);
    return {};
  }

 private:
  UiaModel* model_;
  std::vector<std::uint64_t> tokens_;  // removed with the automation object
  std::uint32_t request_timeout_ms_ = 2000;
};

}  // namespace

UiaModel& uia_model(Desktop& desktop) {
  // The cast is unchecked, so the "uia" key must never be used for a module of another type.
  return static_cast<UiaModel&>(
      desktop.module("uia", [](Desktop& d) { return std::make_unique<UiaModel>(d); }));
}

std::shared_ptr<UiaAutomation> make_uia_automation(Desktop& desktop) {
  return std::make_shared<StandinAutomation>(&uia_model(desktop));
}

UiaModel::UiaModel(Desktop& desktop) : desktop_(desktop) {}

UiaModel::~UiaModel() {
  // Destroying a std::thread that has not been joined ends the program, and running handlers hold
  // a sender that points back to this model, so they have to finish first.
  settle_events();
}

// Waits for the events started by raise_event_async. It must not be called from a handler running
// on one of those threads, since a thread cannot join itself. The loop repeats because a handler
// may raise further events while being waited for.
void UiaModel::settle_events() {
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      // Moving the threads out under the lock and joining them after its release lets handlers add
      // or remove handlers meanwhile; joining with the lock held would deadlock with them.
      threads.swap(event_threads_);
    }
    if (threads.empty()) return;
    for (std::thread& thread : threads) thread.join();
  }
}

// A null handle means the root. The document flag is only a wish: a window without a document
// gives its window element instead. Nothing here checks that the window exists, so a stale handle
// shows up when the element is used.
std::shared_ptr<UiaElement> UiaModel::element_for(Hwnd hwnd, bool document) {
  if (!hwnd) return std::make_shared<StandinElement>(this, ElementKind::root, null_hwnd);
  const bool is_document = document && foreign_apps(desktop_).document(hwnd).has_value();
  return std::make_shared<StandinElement>(
      this, is_document ? ElementKind::document : ElementKind::window, hwnd);
}

std::uint64_t UiaModel::add_handler(std::int32_t event_id, Hwnd scope, UiaEventHandler handler) {
  std::lock_guard lock(mutex_);
  // Counting up under the lock gives each registration its own token, and a removed token is not
  // handed out again.
  std::uint64_t token = next_token_++;
  handlers_.emplace(token, Handler{event_id, scope, std::move(handler)});
  return token;
}

bool UiaModel::remove_handler(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  return handlers_.erase(token) > 0;
}

// Returns copies, so handlers run without the lock and may themselves register or remove. It also
// means that a handler removed after this point still runs for the event in progress.
std::vector<UiaEventHandler> UiaModel::matching_handlers(std::int32_t event_id, Hwnd source) {
  std::lock_guard lock(mutex_);
  std::vector<UiaEventHandler> out;
  for (const auto& [token, handler] : handlers_) {
    // A handler on the root (null scope) hears the whole desktop.
    if (handler.event_id == event_id && (!handler.scope || handler.scope == source))
      out.push_back(handler.handler);
  }
  return out;
}

// Each thread runs every matching handler: 2 handlers and a count of 3 make 6 calls, possibly at
// the same time. A count of zero or less still uses one thread. The caller waits for all of them,
// so it must not hold a lock that a handler needs.
void UiaModel::raise_event(std::int32_t event_id, Hwnd source, int thread_count) {
  std::vector<UiaEventHandler> handlers = matching_handlers(event_id, source);
  if (handlers.empty()) return;
  std::shared_ptr<UiaElement> sender = element_for(source, true);
  std::vector<std::thread> threads;
  for (int i = 0; i < std::max(thread_count, 1); ++i) {
    threads.emplace_back([handlers, sender, event_id] {
      for (const UiaEventHandler& handler : handlers) handler(sender, event_id);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

void UiaModel::raise_event_async(std::int32_t event_id, Hwnd source) {
  std::vector<UiaEventHandler> handlers = matching_handlers(event_id, source);
  if (handlers.empty()) return;
  std::shared_ptr<UiaElement> sender = element_for(source, true);
  // Taken only now because matching_handlers locks the same mutex itself. It guards
  // event_threads_, which settle_events swaps out.
  std::lock_guard lock(mutex_);
  // Captures by value because this function returns, and its locals go away, while the thread may
  // still be running.
  event_threads_.emplace_back([handlers, sender, event_id] {
    for (const UiaEventHandler& handler : handlers) handler(sender, event_id);
  });
}

}  // namespace platform::standin

#undef UIA_SCRIPTED
