// The control channel's page operations: "page.eval" runs a script in one of
// the program's pages (by webview label) and answers its value; "page.shot"
// answers what the page shows as a PNG. They let a test click the page's own
// buttons and look at the result, as a person at the desktop would.

#include "src/platform/standin/page_control_ops.h"

#include "src/platform/standin/webview_pages.h"

namespace platform::standin {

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
}

}  // namespace platform::standin
