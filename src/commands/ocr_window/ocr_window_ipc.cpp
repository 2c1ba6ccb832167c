#include "src/commands/ocr_window/ocr_window_ipc.h"

#include <cstdint>
#include <optional>
#include <string>

#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/ocr_window/ocr_window_host_state.h"
#include "src/ocr_window/ocr_window_service.h"
#include "src/window_behaviour/main_window_reveal.h"
#include "src/window_behaviour/ocr_window_flags.h"

namespace velquist_lib::commands::ocr_window {

namespace {

namespace ow = velquist_lib::ocr_window;
namespace cw = commands::window;

struct OcrWindowContext {
  shell::App& app;
  OcrPinned& pinned;
  OcrAutoHide& auto_hide;
  // Null without the settings store: the pin is then not persisted.
  const commands::client_kv_store::ClientKvStoreCommandContext* settings = nullptr;
};

// A reveal intent's name: "unknown reveal intent `{name}`" otherwise.
core::Result<std::optional<std::string>, core::JsonError> read_intent(const core::Json& json) {
  std::string name = TRY(core::decode_json<std::string>(json));
  if (!cw::is_reveal_intent_name(name))
    return core::fail(core::JsonError{.message = "unknown reveal intent `" + name + "`"});
  return std::optional<std::string>(std::move(name));
}

struct ShowArgs {
  std::optional<std::string> reveal_intent;  // absent: in_app_action
  std::optional<std::uint64_t> activity_lease_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, ShowArgs& args) {
  return in.read({{"revealIntent", args.reveal_intent, &read_intent},
                  {"activityLeaseId", args.activity_lease_id}});
}

struct LeaseArgs {
  std::uint64_t activity_lease_id = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, LeaseArgs& args) {
  return in.read({{"activityLeaseId", args.activity_lease_id}});
}

struct PinnedArgs {
  bool pinned = false;
};
shell::ArgStatus read_args(const shell::ArgReader& in, PinnedArgs& args) {
  return in.read({{"pinned", args.pinned}});
}

struct EnabledArgs {
  bool enabled = false;
};
shell::ArgStatus read_args(const shell::ArgReader& in, EnabledArgs& args) {
  return in.read({{"enabled", args.enabled}});
}

using Context = OcrWindowContext;
using shell::NoArgs;
using Reply = core::Result<core::Json, core::Json>;
constexpr shell::RunsOn here = shell::RunsOn::arrival;
constexpr shell::RunsOn pool = shell::RunsOn::blocking_pool;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("ocr_window")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        (void)TRY(shell::registered<ow::OcrWindowHostState>(app));
        return Context{
            .app = app,
            .pinned = *TRY(shell::registered<OcrPinned>(app)),
            .auto_hide = *TRY(shell::registered<OcrAutoHide>(app)),
            .settings =
                shell::registered<commands::client_kv_store::ClientKvStoreCommandContext>(app)
                    .value_or(nullptr),
        };
      })
      .row<ShowArgs>("show_ocr_window", pool,
                     [](Context& context, ShowArgs args) -> Reply {
                       const std::string intent =
                           args.reveal_intent.value_or(std::string(ow::default_reveal_intent));
                       auto shown =
                           ow::show_ocr_window(context.app, intent, args.activity_lease_id);
                       if (!shown) return core::fail(core::Json(shown.error()));
                       core::Json answer = core::Json::object();
                       answer["hostLabel"] = std::string(ow::ocr_host_label);
                       answer["reused"] = shown->reused;
                       return answer;
                     })
      .row<NoArgs>("ensure_ocr_window", pool,
                   [](Context& context, NoArgs) -> Reply {
                     auto lease = ow::ensure_ocr_window(context.app);
                     if (!lease) return core::fail(core::Json(lease.error()));
                     return core::Json(*lease);
                   })
      .row<LeaseArgs>("finish_ocr_window_preparation", here,
                      [](Context& context, LeaseArgs args) -> core::Result<core::Json> {
                        ow::finish_ocr_window_preparation(context.app, args.activity_lease_id);
                        return core::Json(nullptr);
                      })
      .row<NoArgs>("get_ocr_window_host_state", here,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     return core::Json(ow::read_ocr_window_host_state(context.app));
                   })
      .row<NoArgs>("get_ocr_pinned", here,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     return core::Json(context.pinned.value.load());
                   })
      .row<PinnedArgs>("set_ocr_pinned", here,
                       [](Context& context, PinnedArgs args) -> core::Result<core::Json> {
                         ow::set_ocr_pinned(context.app, args.pinned, context.settings);
                         return core::Json(nullptr);
                       })
      .row<EnabledArgs>("set_ocr_auto_hide", here,
                        [](Context& context, EnabledArgs args) -> core::Result<core::Json> {
                          context.auto_hide.value.store(args.enabled);
                          return core::Json(nullptr);
                        })
      .done();
}

}  // namespace velquist_lib::commands::ocr_window
