#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// The operations of the desktop control channel: a table from "op" to the
// handler that answers it. A handler gets the whole request object (its
// arguments beside "op") and answers the fields of a successful answer
// ("ok":true is added) or the error text of a failed one. Handlers run on the
// channel's thread, one request at a time per connection; they must not throw.
namespace platform::standin {

class Desktop;

using ControlOpHandler =
    std::function<core::Result<core::Json>(Desktop& desktop, const core::Json& request)>;

class ControlOpTable {
 public:
  // A second handler for one name replaces the first.
  void add(std::string op, ControlOpHandler handler);
  const ControlOpHandler* find(std::string_view op) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, ControlOpHandler, std::less<>> handlers_;
};

// The kernel's operations: desktop.monitors, window.list, window.focus,
// window.move, window.close, window.hang, cursor.move, mouse, keys, key, text.type,
// events.wait, session.
void register_kernel_control_ops(ControlOpTable& table);
// The content's operations (app.start, app.stop, text.select, text.read,
// clipboard.read, clipboard.write, screen.grab, opener.list), in content_control_ops.cpp.
void register_content_control_ops(ControlOpTable& table);
// The notification area's (tray.list; tray.click with "button" left, right
// or middle and "action" click, double_click, down or up; tray.restart) and
// the notification centre's (toasts.list, toasts.setting). tray.menu, which
// reads the tray icon's menu and with "pick" clicks an item, is a page
// operation (page_control_ops.h).
void register_notification_area_control_ops(ControlOpTable& table);
// The popup menus' (menu.list: the menus on the screen, their items and rects).
void register_popup_menu_control_ops(ControlOpTable& table);
// The dialog boxes' (dialog.list: the message boxes and save dialogs on the
// screen, their lines, field and buttons with their rects), in dialog_box_model.cpp.
void register_dialog_box_control_ops(ControlOpTable& table);

// Every operation: the kernel's, the content's, the notification area's, the menus', the
// dialogs'.
ControlOpTable make_control_op_table();

// Request argument helpers: a missing or mistyped argument fails with
// "missing or invalid argument \"name\"".
core::Result<std::string> string_argument(const core::Json& request, std::string_view name);
core::Result<std::int64_t> integer_argument(const core::Json& request, std::string_view name);
core::Result<bool> bool_argument(const core::Json& request, std::string_view name);
// That failure, for an argument read otherwise.
core::Status invalid_argument(std::string_view name);

// A rect as the answers write it: left, top, right, bottom.
core::Json rect_json(const Rect& rect);

}  // namespace platform::standin
