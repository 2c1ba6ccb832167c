#include "src/commands/window/window_state_ipc.h"

#include <fmt/format.h>

#include "src/client_kv_store/store_files.h"
#include "src/client_kv_store/client_kv_store.h"
#include "src/window_behaviour/main_window_reveal.h"
#include "src/window_behaviour/translation_blur_hide.h"
#include "src/window_behaviour/translation_pinned_restore.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;
namespace rl = runtime_logging;

namespace {

constexpr std::uint32_t topmost_flags = platform::swp::nosize | platform::swp::nomove | platform::swp::noactivate;

void rerun_translation_blur_decision(shell::App& app, cw::TranslationBlurSource source) {
  const std::uint64_t generation = cw::raise_translation_blur_generation(app.state<cw::TranslationBlurState>());
  cw::decide_translation_blur_hide(app, source, generation);
}

core::Status persist_translation_pinned(shell::App& app, bool pinned) {
  auto* store = app.try_state<commands::client_kv_store::ClientKvStoreCommandContext>();
  if (!store) return core::fail("the settings store is not available");
  TRY(commands::client_kv_store::client_kv_store_mutate(
      *store, client_kv_store::settings_store_file,
      {{std::string(cw::translation_pinned_setting_key), core::Json(pinned)}}, {}, std::nullopt));
  return {};
}

}  // namespace

void get_translation_pinned(shell::Invoke call) {
  call.responder.resolve(call.app->state<cw::TranslationPinned>().value.load());
}

void set_translation_pinned(shell::Invoke call) {
  auto pinned = shell::decode_arg<bool>(call, "set_translation_pinned", "pinned");
  if (!pinned) return call.responder.reject(std::move(pinned).error());
  shell::App& app = *call.app;
  app.state<cw::TranslationPinned>().value.store(*pinned);
  rerun_translation_blur_decision(app, cw::TranslationBlurSource::pin_change);
  if (auto persisted = persist_translation_pinned(app, *pinned); !persisted) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[translation-pinned] failed to persist state: {}",
                    persisted.error());
  }
  call.responder.resolve(nullptr);
}

void set_translation_manage_mode_active(shell::Invoke call) {
  auto active = shell::decode_arg<bool>(call, "set_translation_manage_mode_active", "active");
  if (!active) return call.responder.reject(std::move(active).error());
  call.app->state<cw::TranslationManageModeActive>().value.store(*active);
  rerun_translation_blur_decision(*call.app, cw::TranslationBlurSource::manage_mode_change);
  call.responder.resolve(nullptr);
}

void set_window_topmost(shell::Invoke call) {
  constexpr std::string_view command = "set_window_topmost";
  auto label = shell::decode_arg<std::string>(call, command, "label");
  if (!label) return call.responder.reject(std::move(label).error());
  auto topmost = shell::decode_arg<bool>(call, command, "topmost");
  if (!topmost) return call.responder.reject(std::move(topmost).error());
  shell::App& app = *call.app;
  if (!app.window(*label)) return call.responder.reject(fmt::format("Window '{}' not found", *label));
  // Blur decisions taken before the change no longer hold.
  if (*label == "ocr") app.state<cw::OcrBlurVersion>().value.fetch_add(1);
  if (*label == "translation") (void)cw::raise_translation_blur_generation(app.state<cw::TranslationBlurState>());
  auto hwnd = cw::window_handle(app, *label);
  if (!hwnd) return call.responder.reject(hwnd.error());
  // Windows refusing the band change leaves the window as it was; nothing to report.
  (void)platform::set_window_pos(*hwnd, *topmost ? platform::hwnd_topmost : platform::hwnd_notopmost, 0, 0, 0, 0,
                                 topmost_flags);
  if (*label == "translation") rerun_translation_blur_decision(app, cw::TranslationBlurSource::topmost_change);
  call.responder.resolve(nullptr);
}

void show_main_window(shell::Invoke call) {
  constexpr std::string_view command = "show_main_window";
  auto intent = shell::decode_optional_arg<std::string>(call, command, "intent");
  if (!intent) return call.responder.reject(std::move(intent).error());
  const std::string name = intent->value_or(std::string(cw::default_reveal_intent));
  if (!cw::is_reveal_intent_name(name)) {
    return call.responder.reject(shell::invalid_args(command, "intent", "unknown reveal intent `" + name + "`"));
  }
  shell::App& app = *call.app;
  auto shown = cw::reveal_main_window(app, name);
  if (!shown) return call.responder.reject(shown.error());
  if (!*shown) {
    return call.responder.resolve(core::Json(cw::WindowLifecycleRecord{"main", cw::read_window_lifecycle_state(app, "main")}));
  }
  const cw::WindowLifecycleRecord record = cw::begin_window_show_lifecycle(app, "main", false, 0);
  cw::publish_window_lifecycle_record(app, record);
  call.responder.resolve(core::Json(record));
}

}  // namespace velquist_lib::command_wrappers
