#include "src/commands/window/webview_background_ipc.h"

#include <fmt/format.h>

#include "src/platform/webview_background.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace {

void answer_background(shell::Invoke& call, const platform::WebviewColor& color) {
  auto page = call.app->webview_port(call.webview_label);
  if (!page) return call.responder.reject("webview '" + call.webview_label + "' not found");
  // The runtime may refuse a colour (a partial alpha); the page keeps its
  // background and the call still succeeds, so pages draw their own fallback.
  if (auto applied = platform::set_webview_default_background(*page, color); !applied) {
    VQ_LOG_SEMANTIC(runtime_logging::SemanticLogKind::expected_skip,
                    "[webview-background] event=default-background-apply outcome=unchanged label={} error={}", call.webview_label, applied.error());
  }
  call.responder.resolve(nullptr);
}

}  // namespace

void make_webview_transparent(shell::Invoke call) { answer_background(call, platform::WebviewColor{0, 0, 0, 0}); }

void set_webview_background(shell::Invoke call) {
  platform::WebviewColor color;
  for (auto [key, channel] : {std::pair{"r", &color.red}, std::pair{"g", &color.green}, std::pair{"b", &color.blue},
                              std::pair{"a", &color.alpha}}) {
    auto value = shell::decode_arg<std::uint8_t>(call, call.command, key);
    if (!value) return call.responder.reject(value.error());
    *channel = *value;
  }
  answer_background(call, color);
}

}  // namespace velquist_lib::command_wrappers
