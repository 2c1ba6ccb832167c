#include "src/commands/region_translation_toolbar_ipc.h"

#include <string>

#include "src/region_translation/toolbar_host.h"
#include "src/region_translation/toolbar_keyboard.h"
#include "src/region_translation/toolbar_placement.h"
#include "src/region_translation/translation_intents.h"

namespace velquist_lib::commands::region_translation_toolbar {

namespace {

namespace engine = velquist_lib::region_translation;

struct ToolbarContext {
  shell::App* app = nullptr;
  // Every row but the intent's needs the host state.
  engine::RegionTranslationToolbarHostState* state = nullptr;
};

core::Status host_state_registered(const ToolbarContext& context) {
  if (context.state == nullptr) return core::fail("toolbar host state is not registered");
  return {};
}

struct IntentArgs {
  engine::RegionTranslationToolbarIntentRequest request;
};
shell::ArgStatus read_args(const shell::ArgReader& in, IntentArgs& args) {
  return in.read({{"request", args.request}});
}

struct ReadyArgs {
  std::uint64_t generation = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, ReadyArgs& args) {
  return in.read({{"generation", args.generation}});
}

struct ShowArgs {
  engine::PhysicalRect rect;
};
shell::ArgStatus read_args(const shell::ArgReader& in, ShowArgs& args) {
  return in.read({{"rect", args.rect}});
}

struct ExpandArgs {
  bool expanded = false;
};
shell::ArgStatus read_args(const shell::ArgReader& in, ExpandArgs& args) {
  return in.read({{"expanded", args.expanded}});
}

struct KeyboardArgs {
  bool focused = false;
};
shell::ArgStatus read_args(const shell::ArgReader& in, KeyboardArgs& args) {
  return in.read({{"focused", args.focused}});
}

core::Json host_reply(std::uint64_t generation, std::optional<bool> created) {
  core::Json json = core::Json::object();
  json["hostLabel"] = std::string(engine::region_translation_toolbar_label);
  json["generation"] = generation;
  if (created) json["created"] = *created;
  return json;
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
      .resolved_by([](shell::App& app) -> core::Result<ToolbarContext> {
        return ToolbarContext{
            &app,
            shell::registered<engine::RegionTranslationToolbarHostState>(app).value_or(nullptr)};
      })
      .row<IntentArgs>("send_region_translation_toolbar_intent", shell::RunsOn::arrival,
                       [](ToolbarContext& context, IntentArgs args,
                          const shell::CallFacts& facts) -> core::Result<core::Json> {
                         return send_intent(*context.app, std::move(args), facts);
                       })
      .later_row<shell::NoArgs>("ensure_region_translation_toolbar_window", shell::RunsOn::runtime,
                                [](ToolbarContext& context, shell::NoArgs, shell::Reply reply) {
                                  if (auto registered = host_state_registered(context); !registered)
                                    return reply(std::unexpected(registered.error()));
                                  engine::ensure_region_translation_toolbar_window(
                                      *context.app,
                                      [reply](core::Result<engine::ToolbarHostReply> made) {
                                        if (!made) return reply(std::unexpected(made.error()));
                                        reply(host_reply(made->generation, made->created));
                                      });
                                })
      .row<ReadyArgs>("report_region_translation_toolbar_ready", shell::RunsOn::arrival,
                      [](ToolbarContext& context, ReadyArgs args,
                         const shell::CallFacts& facts) -> core::Result<core::Json> {
                        TRY(host_state_registered(context));
                        const std::uint64_t accepted =
                            TRY(engine::report_region_translation_toolbar_ready(
                                *context.app, facts.webview_label, args.generation));
                        return host_reply(accepted, std::nullopt);
                      })
      .later_row<shell::NoArgs>("destroy_region_translation_toolbar_window", shell::RunsOn::runtime,
                                [](ToolbarContext& context, shell::NoArgs, shell::Reply reply) {
                                  if (auto registered = host_state_registered(context); !registered)
                                    return reply(std::unexpected(registered.error()));
                                  engine::destroy_region_translation_toolbar_window(
                                      *context.app, [reply](core::Status destroyed) {
                                        if (!destroyed)
                                          return reply(std::unexpected(destroyed.error()));
                                        reply(core::Json(nullptr));
                                      });
                                })
      .row<ShowArgs>("show_region_translation_toolbar_window", shell::RunsOn::arrival,
                     [](ToolbarContext& context, ShowArgs args) -> core::Result<core::Json> {
                       TRY(host_state_registered(context));
                       TRY(engine::show_region_translation_toolbar_window(*context.app, args.rect));
                       return core::Json(nullptr);
                     })
      .row<ExpandArgs>("set_region_translation_toolbar_window_expanded", shell::RunsOn::arrival,
                       [](ToolbarContext& context, ExpandArgs args,
                          const shell::CallFacts& facts) -> core::Result<core::Json> {
                         TRY(host_state_registered(context));
                         const auto layout =
                             TRY(engine::set_region_translation_toolbar_window_expanded(
                                 *context.app, facts.webview_label, args.expanded));
                         return engine::to_json(layout);
                       })
      .row<KeyboardArgs>("set_region_translation_toolbar_keyboard_focus", shell::RunsOn::arrival,
                         [](ToolbarContext& context, KeyboardArgs args,
                            const shell::CallFacts& facts) -> core::Result<core::Json> {
                           TRY(host_state_registered(context));
                           TRY(engine::set_region_translation_toolbar_keyboard_focus(
                               *context.app, facts.webview_label, args.focused));
                           return core::Json(nullptr);
                         })
      .row<shell::NoArgs>("hide_region_translation_toolbar_window", shell::RunsOn::arrival,
                          [](ToolbarContext& context, shell::NoArgs) -> core::Result<core::Json> {
                            TRY(host_state_registered(context));
                            TRY(engine::hide_region_translation_toolbar_window(*context.app));
                            return core::Json(nullptr);
                          })
      .done();
}

}  // namespace velquist_lib::commands::region_translation_toolbar
