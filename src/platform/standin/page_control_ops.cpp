// The control channel's page operations: "page.eval" runs a script in one of
// the program's pages (by webview label) and answers its value; "page.shot"
// answers what the page shows as a PNG. They let a test click the page's own
// buttons and look at the result, as a person at the desktop would.
// "tray.menu" reads the tray icon's menu, which the capsule page shows (its
// items and where they show), and with "pick" clicks one of its items.

#include "src/platform/standin/page_control_ops.h"

#include "src/platform/standin/webview_pages.h"

namespace platform::standin {

namespace {

constexpr std::string_view tray_menu_page = "capsule";

// The open menu's items, or null when no menu is on screen; with a pick, the
// item is clicked and its entry answered as "picked". Each item's rect is where
// it shows in the page, in CSS pixels of the viewport, so a test can aim the
// desktop's mouse at it.
std::string tray_menu_script(const std::string& pick) {
  return "(() => {"
         " const menu = document.querySelector('[data-tray-menu]');"
         " if (!menu || document.visibilityState !== 'visible') return null;"
         " const items = [...menu.querySelectorAll('[data-tray-menu-item]')]"
         "   .map((b) => { const r = b.getBoundingClientRect();"
         "     return { id: b.dataset.trayMenuItem, text: b.textContent.trim(),"
         "       rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } }; });"
         " const pick = " +
         core::Json(pick).dump() +
         ";"
         " if (!pick) return { items };"
         " const target = menu.querySelector(`[data-tray-menu-item=\"${CSS.escape(pick)}\"]`);"
         " if (!target) return { items, missing: pick };"
         " target.click();"
         " return { items, picked: items.find((i) => i.id === pick) };"
         "})()";
}

core::Result<core::Json> tray_menu(Desktop&, const core::Json& request) {
  std::string pick;
  if (request.contains("pick")) pick = TRY(string_argument(request, "pick"));
  const std::string value = TRY(evaluate_in_page(tray_menu_page, tray_menu_script(pick)));
  auto parsed = core::parse_json(value);
  if (!parsed || parsed->is_null()) return core::fail(std::string("the tray menu is not open"));
  if (parsed->contains("missing")) return core::fail("the tray menu has no item \"" + pick + "\"");
  core::Json answer{{"open", true}, {"items", (*parsed)["items"]}};
  if (parsed->contains("picked")) answer["picked"] = (*parsed)["picked"];
  return answer;
}

}  // namespace

void register_page_control_ops(ControlOpTable& table) {
  table.add("page.eval", [](Desktop&, const core::Json& request) -> core::Result<core::Json> {
    const std::string label = TRY(string_argument(request, "label"));
    const std::string script = TRY(string_argument(request, "script"));
    const std::string value = TRY(evaluate_in_page(label, script));
    auto parsed = core::parse_json(value);
    return core::Json{{"value", parsed ? *parsed : core::Json(value)}};
  });
  table.add("page.shot", [](Desktop&, const core::Json& request) -> core::Result<core::Json> {
    const std::string label = TRY(string_argument(request, "label"));
    return core::Json{{"png", TRY(capture_page_png(label))}};
  });
  table.add("tray.menu", tray_menu);
}

}  // namespace platform::standin
