#include "src/commands/window/webview_background_ipc.h"

#include <fmt/format.h>

#include <cstdint>

#include "src/platform/webview_background.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::window::webview_background {

namespace {

// The app, for the calling page's webview.
struct WebviewBackgroundContext {
  shell::App& app;
};
using Context = WebviewBackgroundContext;

struct ColorArgs {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, ColorArgs& args) {
  return in.read({{"r", args.red}, {"g", args.green}, {"b", args.blue}, {"a", args.alpha}});
}

core::Result<core::Json> apply_background(Context& context, const shell::CallFacts& facts,
                                          const platform::WebviewColor& color) {
  auto page = context.app.webview_port(facts.webview_label);
  if (!page) return core::fail("webview '" + facts.webview_label + "' not found");
  // The runtime may refuse a colour (a partial alpha); the page keeps its
  // background and the call still succeeds, so pages draw their own fallback.
  if (auto applied = platform::set_webview_default_background(*page, color); !applied) {
    VQ_LOG_SEMANTIC(
        runtime_logging::SemanticLogKind::expected_skip,
        "[webview-background] event=default-background-apply outcome=unchanged label={} error={}",
        facts.webview_label, applied.error());
  }
  return core::Json(nullptr);
}

constexpr shell::RunsOn here = shell::RunsOn::arrival;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("webview_background")
      .resolved_by([](shell::App& app) -> core::Result<Context> { return Context{app}; })
      .row<shell::NoArgs>(
          "make_webview_transparent", here,
          [](Context& context, shell::NoArgs, const shell::CallFacts& facts) {
            return apply_background(context, facts, platform::WebviewColor{0, 0, 0, 0});
          })
      .row<ColorArgs>("set_webview_background", here,
                      [](Context& context, ColorArgs args, const shell::CallFacts& facts) {
                        return apply_background(
                            context, facts,
                            platform::WebviewColor{args.red, args.green, args.blue, args.alpha});
                      })
      .done();
}

}  // namespace velquist_lib::commands::window::webview_background
