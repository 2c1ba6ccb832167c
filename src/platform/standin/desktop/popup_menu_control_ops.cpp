// The popup menus' row of the control table: menu.list, each menu on the
// screen with its items and where they were drawn, so a test clicks one with
// the mouse as a person aims at what they see.
#include "src/platform/standin/desktop/control_ops.h"
#include "src/platform/standin/desktop/popup_menu_model.h"

namespace platform::standin {

namespace {

core::Result<core::Json> menu_list(Desktop& desktop, const core::Json&) {
  core::Json menus = core::Json::array();
  for (const auto& menu : popup_menu_model(desktop).on_screen()) menus.push_back(to_json(menu));
  return core::Json{{"menus", std::move(menus)}};
}

}  // namespace

void register_popup_menu_control_ops(ControlOpTable& table) {
  table.add("menu.list", menu_list);
}

}  // namespace platform::standin
