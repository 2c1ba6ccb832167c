#include "src/commands/region_translation_toolbar_ipc.h"

#include <string>

#include "src/region_translation/translation_intents.h"

namespace velquist_lib::commands::region_translation_toolbar {

namespace {

namespace engine = velquist_lib::region_translation;

struct ToolbarContext {
  shell::App* app = nullptr;
};

struct IntentArgs {
  engine::RegionTranslationToolbarIntentRequest request;
};
shell::ArgStatus read_args(const shell::ArgReader& in, IntentArgs& args) {
  return in.read({{"request", args.request}});
}

core::Result<core::Json> send_intent(shell::App& app, IntentArgs args,
                                     const shell::CallFacts& facts) {
  if (facts.webview_label != engine::region_translation_toolbar_label)
    return core::fail("region translation toolbar intents require the toolbar caller");
  const auto payload = TRY(engine::toolbar_intent_payload(std::move(args.request)));
  if (auto emitted = engine::emit_region_translation_intent(app, payload); !emitted)
    return core::fail("emit region translation toolbar intent: " + emitted.error());
  return core::Json(nullptr);
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<ToolbarContext>("region_translation_toolbar")
      .resolved_by(
          [](shell::App& app) -> core::Result<ToolbarContext> { return ToolbarContext{&app}; })
      .row<IntentArgs>("send_region_translation_toolbar_intent", shell::RunsOn::arrival,
                       [](ToolbarContext& context, IntentArgs args,
                          const shell::CallFacts& facts) -> core::Result<core::Json> {
                         return send_intent(*context.app, std::move(args), facts);
                       })
      .done();
}

}  // namespace velquist_lib::commands::region_translation_toolbar
