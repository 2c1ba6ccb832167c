#include "src/platform/popup_menu.h"

#include <algorithm>
#include <memory>

#include "src/core/utf.h"
#include "src/platform/display.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/bgra_image.h"
#include "src/platform/standin/desktop/glyph_painter.h"
#include "src/platform/standin/desktop/popup_menu_model.h"
#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/windowing.h"

namespace platform {

namespace {

constexpr std::uint32_t menu_background_argb = 0xFFF9F9F9u;
constexpr std::uint32_t menu_border_argb = 0xFF9A9A9Au;
constexpr std::uint32_t highlight_argb = 0xFFCCE4F7u;
constexpr std::uint32_t separator_argb = 0xFFD6D6D6u;
constexpr std::uint32_t text_argb = 0xFF1B1B1Bu;
constexpr std::uint32_t grayed_text_argb = 0xFF8C8C8Cu;

bool selectable(const standin::PopupMenuItem& item) {
  return (item.flags & (mf::separator | mf::grayed | mf::disabled)) == 0;
}

// One tracking: what the menu window's procedure and the loop share. Only
// the tracking thread touches it.
struct Tracking {
  standin::ShownPopupMenu shown;
  bool done = false;
  std::uintptr_t chosen = 0;
};

Point client_point(LParam lparam) {
  return Point{static_cast<std::int16_t>(lparam & 0xFFFF),
               static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)};
}

std::optional<std::size_t> item_at(const Tracking& tracking, Point screen) {
  for (std::size_t i = 0; i < tracking.shown.item_rects.size(); ++i) {
    if (tracking.shown.item_rects[i].contains(screen)) return i;
  }
  return std::nullopt;
}

// The menu's pixels: a bordered panel, the highlighted item shaded, grayed
// items dimmed, separators as a thin line.
void paint(const Tracking& tracking) {
  const standin::ShownPopupMenu& shown = tracking.shown;
  standin::BgraImage image(shown.rect.width(), shown.rect.height(), menu_background_argb);
  const Rect whole{0, 0, image.width, image.height};
  standin::fill_rect(image, Rect{0, 0, image.width, 1}, menu_border_argb);
  standin::fill_rect(image, Rect{0, image.height - 1, image.width, image.height}, menu_border_argb);
  standin::fill_rect(image, Rect{0, 0, 1, image.height}, menu_border_argb);
  standin::fill_rect(image, Rect{image.width - 1, 0, image.width, image.height}, menu_border_argb);
  for (std::size_t i = 0; i < shown.items.size(); ++i) {
    const standin::PopupMenuItem& item = shown.items[i];
    const Rect at = offset_rect(shown.item_rects[i], -shown.rect.left, -shown.rect.top);
    if ((item.flags & mf::separator) != 0) {
      const std::int32_t middle = (at.top + at.bottom) / 2;
      standin::fill_rect(image, Rect{at.left + 4, middle, at.right - 4, middle + 1},
                         separator_argb);
      continue;
    }
    if (shown.highlighted == i) standin::fill_rect(image, at, highlight_argb);
    standin::MonospaceLayout layout;
    layout.origin =
        Point{standin::PopupMenuModel::text_inset_px - standin::PopupMenuModel::padding_px,
              (at.height() - layout.cell_height_px) / 2};
    (void)standin::paint_text(image, Point{at.left, at.top}, intersect_rects(at, whole), layout,
                              core::utf8_to_utf16(item.text),
                              selectable(item) ? text_argb : grayed_text_argb);
  }
  LayeredBitmap bitmap;
  bitmap.position = Point{shown.rect.left, shown.rect.top};
  bitmap.size = Size{image.width, image.height};
  bitmap.bgra = std::move(image.pixels);
  bitmap.flags = ulw::opaque;
  (void)update_layered_window(shown.hwnd, bitmap);
}

void highlight(Tracking& tracking, std::optional<std::size_t> index) {
  if (index && !selectable(tracking.shown.items[*index])) index.reset();
  if (tracking.shown.highlighted == index) return;
  tracking.shown.highlighted = index;
  paint(tracking);
  standin::popup_menu_model(*standin::current_desktop()).shown(tracking.shown);
}

// Up and Down walk the selectable items, wrapping as the system's menus do.
void step_highlight(Tracking& tracking, int direction) {
  const auto count = static_cast<int>(tracking.shown.items.size());
  if (count == 0) return;
  int at = tracking.shown.highlighted ? static_cast<int>(*tracking.shown.highlighted)
                                      : (direction > 0 ? -1 : count);
  for (int step = 0; step < count; ++step) {
    at = (at + direction + count) % count;
    if (selectable(tracking.shown.items[static_cast<std::size_t>(at)])) {
      highlight(tracking, static_cast<std::size_t>(at));
      return;
    }
  }
}

LResult menu_window_proc(Tracking& tracking, Hwnd hwnd, std::uint32_t message, WParam wparam,
                         LParam lparam) {
  const Rect& rect = tracking.shown.rect;
  const auto screen_of = [&](LParam value) {
    const Point client = client_point(value);
    return Point{client.x + rect.left, client.y + rect.top};
  };
  switch (message) {
    case wm::mousemove:
      highlight(tracking, item_at(tracking, screen_of(lparam)));
      return 0;
    case wm::lbuttondown:
    case wm::rbuttondown:
      // A press anywhere off the menu closes it, as the system's menu loop does.
      if (!rect.contains(screen_of(lparam))) tracking.done = true;
      return 0;
    case wm::lbuttonup:
    case wm::rbuttonup:
      if (auto index = item_at(tracking, screen_of(lparam));
          index && selectable(tracking.shown.items[*index])) {
        tracking.chosen = tracking.shown.items[*index].id;
        tracking.done = true;
      }
      return 0;
    case wm::capturechanged:
      // Someone else took the mouse: the menu gives up.
      if (static_cast<std::uintptr_t>(lparam) != hwnd.value) tracking.done = true;
      return 0;
    default:
      return def_window_proc(hwnd, message, wparam, lparam);
  }
}

// The menu's origin for the alignment flags, kept on the point's monitor.
Point menu_origin(std::uint32_t flags, Point at, Size size) {
  Point origin = at;
  if ((flags & tpm::rightalign) != 0) {
    origin.x -= size.width;
  } else if ((flags & tpm::centeralign) != 0) {
    origin.x -= size.width / 2;
  }
  if ((flags & tpm::bottomalign) != 0) {
    origin.y -= size.height;
  } else if ((flags & tpm::vcenteralign) != 0) {
    origin.y -= size.height / 2;
  }
  if (auto info = get_monitor_info(monitor_from_point(at, monitor_default::tonearest))) {
    const Rect screen = info->monitor;
    // A menu that would run off the screen opens to the other side of the point.
    if (origin.x + size.width > screen.right) origin.x = at.x - size.width;
    if (origin.y + size.height > screen.bottom) origin.y = at.y - size.height;
    if (origin.y < screen.top && (flags & tpm::bottomalign) != 0) origin.y = at.y;
    origin.x = std::clamp(origin.x, screen.left, std::max(screen.left, screen.right - size.width));
    origin.y = std::clamp(origin.y, screen.top, std::max(screen.top, screen.bottom - size.height));
  }
  return origin;
}

}  // namespace

Win32Result<Hmenu> create_popup_menu() {
  auto desktop = standin::current_desktop();
  if (auto fault = desktop->faults().take("CreatePopupMenu"))
    return standin::win32_fail(fault->code);
  return standin::popup_menu_model(*desktop).create();
}

Win32Result<void> append_menu(Hmenu menu, std::uint32_t flags, std::uintptr_t id,
                              std::string_view text) {
  auto desktop = standin::current_desktop();
  if (auto fault = desktop->faults().take("AppendMenuW")) return standin::win32_fail(fault->code);
  return standin::popup_menu_model(*desktop).append(
      menu, standin::PopupMenuItem{flags, id, std::string(text)});
}

Win32Result<void> destroy_menu(Hmenu menu) {
  auto desktop = standin::current_desktop();
  if (auto fault = desktop->faults().take("DestroyMenu")) return standin::win32_fail(fault->code);
  return standin::popup_menu_model(*desktop).destroy(menu);
}

Win32Result<std::uintptr_t> track_popup_menu(Hmenu menu, std::uint32_t flags, std::int32_t x,
                                             std::int32_t y, Hwnd owner) {
  auto desktop = standin::current_desktop();
  if (auto fault = desktop->faults().take("TrackPopupMenuEx"))
    return standin::win32_fail(fault->code);
  standin::PopupMenuModel& menus = standin::popup_menu_model(*desktop);
  auto items = menus.items(menu);
  if (!items) return std::unexpected(items.error());
  if (!is_window(owner)) return standin::win32_fail(error_code::invalid_window_handle);
  if (get_window_thread_process_id(owner, nullptr) != get_current_thread_id())
    return standin::win32_fail(error_code::window_of_other_thread);

  auto tracking = std::make_shared<Tracking>();
  tracking->shown.owner = owner;
  tracking->shown.items = std::move(*items);
  const Size size = standin::popup_menu_size(tracking->shown.items);
  const Point origin = menu_origin(flags, Point{x, y}, size);
  tracking->shown.rect = Rect{origin.x, origin.y, origin.x + size.width, origin.y + size.height};
  tracking->shown.item_rects =
      standin::popup_menu_item_rects(tracking->shown.items, origin, size.width);

  WindowClass menu_class;
  menu_class.name = std::string(popup_menu_window_class);
  menu_class.procedure = &def_window_proc;
  (void)register_class(menu_class);  // already there: fine
  CreateWindowParams params;
  // Layered only so the model shows the pixels the menu paints.
  params.ex_style = ws_ex::topmost | ws_ex::toolwindow | ws_ex::noactivate | ws_ex::layered;
  params.class_name = std::string(popup_menu_window_class);
  params.style = ws::popup;
  params.x = origin.x;
  params.y = origin.y;
  params.width = size.width;
  params.height = size.height;
  auto window = create_window_ex(params);
  if (!window) return std::unexpected(window.error());
  tracking->shown.hwnd = *window;
  (void)set_window_proc(*window,
                        [tracking](Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
                          return menu_window_proc(*tracking, hwnd, message, wparam, lparam);
                        });
  paint(*tracking);
  (void)show_window(*window, sw::shownoactivate);
  (void)set_capture(*window);
  menus.shown(tracking->shown);

  while (!tracking->done) {
    Message message;
    const std::int32_t got = get_message(message, Hwnd{}, 0, 0);
    if (got == 0) {
      // WM_QUIT ends the menu and stays for the caller's own loop.
      post_quit_message(static_cast<std::int32_t>(message.wparam));
      break;
    }
    if (got < 0) break;
    if (message.message == wm::keydown) {
      if (message.wparam == vk::escape) {
        tracking->done = true;
      } else if (message.wparam == vk::up || message.wparam == vk::down) {
        step_highlight(*tracking, message.wparam == vk::down ? 1 : -1);
      } else if (message.wparam == vk::return_ && tracking->shown.highlighted) {
        tracking->chosen = tracking->shown.items[*tracking->shown.highlighted].id;
        tracking->done = true;
      }
      continue;
    }
    (void)dispatch_message(message);
    if (!is_window(owner)) tracking->done = true;
  }
  tracking->done = true;
  (void)release_capture();
  menus.closed(*window);
  (void)destroy_window(*window);
  if ((flags & tpm::returncmd) != 0) return tracking->chosen;
  if (tracking->chosen != 0 && (flags & tpm::nonotify) == 0)
    (void)post_message(owner, wm::command, tracking->chosen, 0);
  return std::uintptr_t{1};
}

}  // namespace platform
