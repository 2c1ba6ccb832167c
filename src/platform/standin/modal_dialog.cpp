/*
 * Runs a modal dialog on the model desktop: it lays out text, icon, field and buttons, paints them
 * into an image, and pumps the calling thread's messages until a button is chosen. Keys are
 * handled in the loop by take_key, mouse and command messages in the window procedure. Both leave
 * the choice in the shared Running record, which the loop reads after each message. Changes to
 * focus, field or pressed button are repainted and reported to the dialog box model, so that the
 * listing follows the screen.
 */
#include "src/platform/standin/modal_dialog.h"

#include <algorithm>
#include <array>
#include <memory>

#include "src/core/utf.h"
#include "src/platform/display.h"
#include "src/platform/input.h"
#include "src/platform/popup_menu.h"  // wm::command
#include "src/platform/standin/desktop/bgra_image.h"
#include "src/platform/standin/desktop/dialog_box_model.h"
#include "src/platform/standin/desktop/glyph_painter.h"
#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/windowing.h"

namespace platform::standin {

namespace {

// The class name Windows itself gives to dialog boxes.
constexpr std::string_view dialog_window_class = "#32770";
constexpr std::int32_t margin_px = 16;
constexpr std::int32_t caption_height_px = 32;
constexpr std::int32_t line_height_px = 24;
constexpr std::int32_t field_height_px = 30;
constexpr std::int32_t button_width_px = 96;
constexpr std::int32_t button_height_px = 32;
constexpr std::int32_t button_gap_px = 8;
constexpr std::int32_t min_width_px = 360;
// Counted in UTF-16 units, as is field_columns.
constexpr std::size_t wrap_columns = 44;
constexpr std::size_t field_columns = 36;

constexpr std::uint32_t background_argb = 0xFFF0F0F0u;
constexpr std::uint32_t caption_argb = 0xFFFFFFFFu;
constexpr std::uint32_t border_argb = 0xFF7A7A7Au;
constexpr std::uint32_t button_argb = 0xFFE1E1E1u;
constexpr std::uint32_t button_border_argb = 0xFFADADADu;
constexpr std::uint32_t focus_argb = 0xFF0078D7u;
constexpr std::uint32_t field_argb = 0xFFFFFFFFu;
constexpr std::uint32_t text_argb = 0xFF1B1B1Bu;
constexpr std::int32_t icon_px = 32;
constexpr std::int32_t icon_gap_px = 16;

struct IconLook {
  std::string_view name;
  std::uint32_t argb;
  std::string_view glyph;
};
constexpr std::array<IconLook, 4> icon_looks{{
    {"information", 0xFF0078D7u, "i"},
    {"warning", 0xFFFFB900u, "!"},
    {"error", 0xFFD13438u, "x"},
    {"question", 0xFF0078D7u, "?"},
}};

// Null for a name not in the table; layout and painting then both leave the icon out.
const IconLook* icon_look(std::string_view name) {
  for (const IconLook& look : icon_looks) {
    if (look.name == name) return &look;
  }
  return nullptr;
}

// Where the text starts: after the icon, when there is one.
std::int32_t text_left(const ShownDialogBox& shown) {
  // With an icon the text starts at 16 + 32 + 16 = 64, without one at 16.
  return margin_px + (icon_look(shown.icon) != nullptr ? icon_px + icon_gap_px : 0);
}

// Words kept whole where they fit; a longer word is cut.
std::vector<std::string> wrapped_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The test includes the end of the text, and the inner loop runs at least once, so empty lines
  // are kept: "" gives one empty line, and "a" followed by a line break gives two lines.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::u16string rest = core::utf8_to_utf16(std::string_view(text).substr(start, end - start));
    do {
      std::size_t cut = rest.size();
      if (cut > wrap_columns) {
        // The search starts at index 44, so a line of exactly 44 units followed by a space stays
        // whole. A space at index 0 does not count, as cutting there would take nothing off. A
        // word of 50 units is cut into 44 and 6.
        cut = rest.rfind(u' ', wrap_columns);
        if (cut == std::u16string::npos || cut == 0) cut = wrap_columns;
      }
      lines.push_back(core::utf16_to_utf8_lossy(rest.substr(0, cut)));
      rest.erase(0, cut);
      // Drops only the space at the break; further spaces begin the next line.
      if (!rest.empty() && rest.front() == u' ') rest.erase(0, 1);
    } while (!rest.empty());
    start = end + 1;
  }
  return lines;
}

// Measures UTF-16 units, not bytes, so an accented letter that takes two bytes in UTF-8 still
// counts as one cell.
std::int32_t text_width(std::string_view text) {
  return static_cast<std::int32_t>(core::utf8_to_utf16(text).size()) *
         MonospaceLayout{}.cell_width_px;
}

// One dialog on the screen: what the window procedure and the loop share.
// Only the dialog's thread touches it.
struct Running {
  ShownDialogBox shown;
  std::vector<std::int32_t> button_ids;
  // Empty when Escape must not answer the dialog.
  std::optional<std::size_t> escape_button;
  // The button the mouse went down on, held until the mouse button is released.
  std::optional<std::size_t> pressed;
  // A choice waiting for the loop in run_modal_dialog, which clears it before asking accept.
  std::optional<std::size_t> chosen;
  bool ended = false;
};

// The window's layout from its contents, with its top-left at origin.
void lay_out(ShownDialogBox& shown, Point origin) {
  std::int32_t width = min_width_px;
  width = std::max(width, text_width(shown.caption) + 2 * margin_px);
  for (const auto& line : shown.lines)
    width = std::max(width, text_left(shown) + text_width(line) + margin_px);
  const auto buttons = static_cast<std::int32_t>(shown.buttons.size());
  // The widest part decides. Three buttons need 3 * 104 + 32 = 344 and fit the minimum of 360;
  // four need 448 and widen the box.
  width = std::max(width, buttons * (button_width_px + button_gap_px) + 2 * margin_px);
  if (shown.field_label) {
    width =
        std::max(width, static_cast<std::int32_t>(field_columns) * MonospaceLayout{}.cell_width_px +
                            2 * margin_px);
  }
  // The text block and the icon stand side by side, so the taller counts. One line of text ends at
  // 32 + 16 + 24 = 72 without an icon, and at 80 with one.
  std::int32_t height = caption_height_px + margin_px +
                        std::max(static_cast<std::int32_t>(shown.lines.size()) * line_height_px,
                                 icon_look(shown.icon) != nullptr ? icon_px : 0);
  std::int32_t field_top = height;
  if (shown.field_label) {
    // Leaves a gap of 8 and one line for the label above the field: contents that end at 72 put
    // the field at 104.
    field_top = height + 8 + line_height_px;
    height = field_top + field_height_px;
  }
  height += margin_px + button_height_px + margin_px;
  shown.rect = Rect{origin.x, origin.y, origin.x + width, origin.y + height};
  shown.field_rect =
      shown.field_label ? Rect{origin.x + margin_px, origin.y + field_top,
                               origin.x + width - margin_px, origin.y + field_top + field_height_px}
                        : Rect{};
  // The layout runs twice on the same box, so the rectangles of the first pass must go.
  shown.button_rects.clear();
  // Holds the left edge of the next button, chosen so that the last one ends at the margin. At
  // width 360 with two buttons the first starts at 360 - 16 - 104 - 96 = 144, and the second
  // covers 248 to 344.
  std::int32_t right = origin.x + width - margin_px -
                       (buttons - 1) * (button_width_px + button_gap_px) - button_width_px;
  const std::int32_t top = origin.y + height - margin_px - button_height_px;
  for (std::int32_t i = 0; i < buttons; ++i) {
    shown.button_rects.push_back(Rect{right, top, right + button_width_px, top + button_height_px});
    right += button_width_px + button_gap_px;
  }
}

// The border lies inside the rectangle, so a thicker one takes space from the contents and does
// not change the layout.
void frame(BgraImage& image, Rect at, std::uint32_t argb, std::int32_t thickness) {
  fill_rect(image, Rect{at.left, at.top, at.right, at.top + thickness}, argb);
  fill_rect(image, Rect{at.left, at.bottom - thickness, at.right, at.bottom}, argb);
  fill_rect(image, Rect{at.left, at.top, at.left + thickness, at.bottom}, argb);
  fill_rect(image, Rect{at.right - thickness, at.top, at.right, at.bottom}, argb);
}

void write(BgraImage& image, Point at, std::string_view text) {
  MonospaceLayout layout;
  layout.origin = Point{0, 0};
  const Rect whole{0, 0, image.width, image.height};
  (void)paint_text(image, at, whole, layout, core::utf8_to_utf16(text), text_argb);
}

// Draws the whole dialog anew. The image starts at 0,0 while the stored rectangles are in screen
// coordinates, so field and buttons are shifted back by the window's corner. Needs shown.hwnd,
// because the pixels go to that window at the end.
void paint(const Running& running) {
  const ShownDialogBox& shown = running.shown;
  const Rect& rect = shown.rect;
  BgraImage image(rect.width(), rect.height(), background_argb);
  fill_rect(image, Rect{0, 0, image.width, caption_height_px}, caption_argb);
  write(image, Point{12, (caption_height_px - line_height_px) / 2}, shown.caption);
  frame(image, Rect{0, 0, image.width, image.height}, border_argb, 1);
  std::int32_t top = caption_height_px + margin_px;
  if (const IconLook* look = icon_look(shown.icon)) {
    fill_rect(image, Rect{margin_px, top, margin_px + icon_px, top + icon_px}, look->argb);
    write(image, Point{margin_px + (icon_px - 12) / 2, top + (icon_px - line_height_px) / 2},
          look->glyph);
  }
  for (const auto& line : shown.lines) {
    write(image, Point{text_left(shown), top}, line);
    top += line_height_px;
  }
  if (shown.field_label) {
    const Rect field = offset_rect(shown.field_rect, -rect.left, -rect.top);
    write(image, Point{field.left, field.top - line_height_px - 4}, *shown.field_label);
    fill_rect(image, field, field_argb);
    frame(image, field, focus_argb, 1);
    // The end of a long name stays in view, with the caret after it.
    std::u16string text = core::utf8_to_utf16(shown.field_text);
    // Shows 34 units, two fewer than the field's columns, which leaves room for the inset and the
    // caret. A name of 40 units loses its first 6 on screen only; field_text keeps them.
    const std::size_t visible = field_columns - 2;
    if (text.size() > visible) text.erase(0, text.size() - visible);
    const Point at{field.left + 6, field.top + (field_height_px - line_height_px) / 2};
    write(image, at, core::utf16_to_utf8_lossy(text));
    const std::int32_t caret = at.x + static_cast<std::int32_t>(text.size()) * 12;
    fill_rect(image, Rect{caret, at.y + 2, caret + 2, at.y + line_height_px - 2}, text_argb);
  }
  for (std::size_t i = 0; i < shown.buttons.size(); ++i) {
    const Rect at = offset_rect(shown.button_rects[i], -rect.left, -rect.top);
    // An empty pressed equals no index, so no button is drawn as pressed then.
    fill_rect(image, at, running.pressed == i ? button_border_argb : button_argb);
    if (shown.focused == i) {
      frame(image, at, focus_argb, 2);
    } else {
      frame(image, at, button_border_argb, 1);
    }
    const std::int32_t label = text_width(shown.buttons[i]);
    write(image,
          Point{at.left + (at.width() - label) / 2, at.top + (at.height() - line_height_px) / 2},
          shown.buttons[i]);
  }
  LayeredBitmap bitmap;
  bitmap.position = Point{rect.left, rect.top};
  bitmap.size = Size{image.width, image.height};
  bitmap.bgra = std::move(image.pixels);
  bitmap.flags = ulw::opaque;
  (void)update_layered_window(shown.hwnd, bitmap);
}

// Puts the new pixels up before the model is told, so whoever reacts to the listing finds them on
// the screen.
void repaint(Running& running) {
  paint(running);
  dialog_box_model(*current_desktop()).shown(running.shown);
}

std::optional<std::size_t> button_at(const Running& running, Point screen) {
  for (std::size_t i = 0; i < running.shown.button_rects.size(); ++i) {
    if (running.shown.button_rects[i].contains(screen)) return i;
  }
  return std::nullopt;
}

LResult dialog_window_proc(Running& running, Hwnd hwnd, std::uint32_t message, WParam wparam,
                           LParam lparam) {
  const auto screen_of = [&](LParam value) {
    // The two halves of lparam are signed 16-bit client coordinates. The cast keeps positions left
    // of or above the window negative: 0xFFFB becomes -5. The client area is the whole window, so
    // adding its corner gives screen coordinates.
    return Point{static_cast<std::int16_t>(value & 0xFFFF) + running.shown.rect.left,
                 static_cast<std::int16_t>((value >> 16) & 0xFFFF) + running.shown.rect.top};
  };
  switch (message) {
    case wm::lbuttondown:
      // Going down only marks the button and moves the focus; the choice is made on release.
      running.pressed = button_at(running, screen_of(lparam));
      if (running.pressed) running.shown.focused = *running.pressed;
      repaint(running);
      return 0;
    case wm::command:
      // Another program pressing a button by its id.
      for (std::size_t i = 0; i < running.button_ids.size(); ++i) {
        // The low 16 bits of wparam carry the id. An id that no button has changes nothing.
        if (running.button_ids[i] == static_cast<std::int32_t>(wparam & 0xFFFF)) running.chosen = i;
      }
      return 0;
    case wm::lbuttonup: {
      const auto released = button_at(running, screen_of(lparam));
      // Releasing elsewhere calls the click off. The first test matters because two empty
      // optionals compare equal, as after a click beside the buttons.
      if (released && released == running.pressed) running.chosen = released;
      running.pressed.reset();
      repaint(running);
      return 0;
    }
    default:
      return def_window_proc(hwnd, message, wparam, lparam);
  }
}

// Enter, Escape, Tab and the arrows act on the dialog; characters type into
// its field. Answers whether the message was the dialog's.
bool take_key(Running& running, const Message& message) {
  ShownDialogBox& shown = running.shown;
  // Not zero, since run_modal_dialog refuses a dialog without buttons; the focus steps below
  // divide by it.
  const std::size_t count = shown.buttons.size();
  if (message.message == wm::keydown) {
    const auto key = static_cast<std::uint16_t>(message.wparam);
    if (key == vk::return_) {
      running.chosen = shown.focused;
    } else if (key == vk::escape) {
      // Without an escape button the key is still taken, but does nothing.
      if (running.escape_button) running.chosen = running.escape_button;
    } else if (key == vk::tab || key == vk::right) {
      shown.focused = (shown.focused + 1) % count;
      repaint(running);
    } else if (key == vk::left) {
      // Adds count before the division because the index is unsigned: from 0 of 3 buttons, (0 + 3
      // - 1) % 3 gives 2, the last.
      shown.focused = (shown.focused + count - 1) % count;
      repaint(running);
    } else if (shown.field_label && translate_message(message)) {
      // The character comes before keys already queued behind this one, as
      // the system hands the translated character out next.
      Message typed;
      // Takes just this window's wm::char_ messages. The inner take_key handles them in its
      // character branch, so the recursion goes one level deep.
      while (peek_message(typed, message.hwnd, wm::char_, wm::char_, pm::remove))
        (void)take_key(running, typed);
    }
    // Each key press counts as the dialog's, even one without effect, so none is dispatched to a
    // window.
    return true;
  }
  if (message.message == wm::char_) {
    if (!shown.field_label) return true;
    const auto character = static_cast<char16_t>(message.wparam);
    std::u16string text = core::utf8_to_utf16(shown.field_text);
    // Backspace arrives as character 0x08. Other control characters are ignored, and so are the
    // characters Windows does not allow in file names.
    if (character == 0x08) {
      if (!text.empty()) text.pop_back();
    } else if (character >= 0x20 &&
               std::u16string_view(u"\\/:*?\"<>|").find(character) == std::u16string_view::npos) {
      text.push_back(character);
    }
    shown.field_text = core::utf16_to_utf8_lossy(text);
    repaint(running);
    return true;
  }
  return false;
}

Point centred_origin(Size size) {
  // Used when the primary monitor's work area cannot be read.
  Rect area{0, 0, 1280, 800};
  if (auto info = get_monitor_info(monitor_from_point(Point{0, 0}, monitor_default::toprimary)))
    area = info->work;
  // A box larger than the area starts at its top-left corner rather than outside it. A width of
  // 360 in an area of 1280 starts at 460.
  return Point{area.left + std::max(0, (area.width() - size.width) / 2),
               area.top + std::max(0, (area.height() - size.height) / 2)};
}

}  // namespace

// Blocks the calling thread but keeps pumping its messages, so its other windows stay alive. An
// empty answer means the loop ended with no button accepted; an error means the dialog could not
// be opened.
Win32Result<std::optional<ModalDialogAnswer>> run_modal_dialog(const ModalDialogSpec& spec,
                                                               const ModalDialogAccept& accept) {
  if (spec.buttons.empty()) return win32_fail(error_code::invalid_parameter);
  // Shared because the window procedure keeps its own reference, so the record stays valid for as
  // long as the window can call it.
  auto running = std::make_shared<Running>();
  running->escape_button = spec.escape_button;
  running->button_ids = spec.button_ids;
  ShownDialogBox& shown = running->shown;
  shown.caption = spec.caption;
  shown.icon = spec.icon;
  shown.lines = wrapped_lines(spec.text);
  shown.field_label = spec.field_label;
  shown.field_text = spec.field_text;
  shown.buttons = spec.buttons;
  // The first pass only finds the size, which the second needs to place the box in the middle.
  lay_out(shown, Point{0, 0});
  lay_out(shown, centred_origin(Size{shown.rect.width(), shown.rect.height()}));

  WindowClass dialog_class;
  dialog_class.name = std::string(dialog_window_class);
  // The class has just the default procedure; the dialog's own is set on the window below, since
  // it needs this dialog's record.
  dialog_class.procedure = &def_window_proc;
  (void)register_class(dialog_class);  // already there: fine
  CreateWindowParams params;
  // Layered only so the model shows the pixels the dialog paints.
  params.ex_style = ws_ex::topmost | ws_ex::dlgmodalframe | ws_ex::layered;
  params.class_name = std::string(dialog_window_class);
  params.title = spec.caption;
  params.style = ws::popup;  // the caption is painted: the client area is the whole window
  params.x = shown.rect.left;
  params.y = shown.rect.top;
  params.width = shown.rect.width();
  params.height = shown.rect.height();
  auto window = create_window_ex(params);
  if (!window) return std::unexpected(window.error());
  shown.hwnd = *window;
  (void)set_window_proc(*window,
                        [running](Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
                          return dialog_window_proc(*running, hwnd, message, wparam, lparam);
                        });
  // Read before the dialog is shown, as the dialog then takes the foreground itself.
  const Hwnd previous = get_foreground_window();
  paint(*running);
  (void)show_window(*window, sw::show);
  (void)set_foreground_window(*window);
  (void)set_focus(*window);
  // Listed once it is in front with the keyboard: a hand that acts on what
  // the screen lists must not type into the window the box is replacing.
  dialog_box_model(*current_desktop()).shown(running->shown);

  std::optional<ModalDialogAnswer> answer;
  // The window can also be destroyed by other code while its messages are handled; the dialog then
  // ends without an answer.
  while (!running->ended && is_window(*window)) {
    Message message;
    // No window filter: messages for the thread's other windows are dispatched here too, while key
    // presses go to the dialog first, whichever window they were meant for.
    const std::int32_t got = get_message(message, Hwnd{}, 0, 0);
    if (got == 0) {
      // WM_QUIT ends the dialog and stays for the caller's own loop.
      post_quit_message(static_cast<std::int32_t>(message.wparam));
      break;
    }
    if (got < 0) break;
    if (!take_key(*running, message)) (void)dispatch_message(message);
    if (!running->chosen) continue;
    ModalDialogAnswer chosen{*running->chosen, running->shown.field_text};
    // Cleared before accept is asked, or a refused choice would be offered again after the next
    // message. After a refusal the box stays open with its text.
    running->chosen.reset();
    if (accept && !accept(chosen)) continue;
    answer = std::move(chosen);
    running->ended = true;
  }
  // Taken off the list before the window goes, so the list does not name a window that no longer
  // exists.
  dialog_box_model(*current_desktop()).closed(*window);
  (void)destroy_window(*window);
  // The earlier window may have been closed while the dialog was up.
  if (previous && is_window(previous)) (void)set_foreground_window(previous);
  return answer;
}

}  // namespace platform::standin
