#include "src/region_translation/toolbar_host.h"

#include <fmt/format.h>

#include <thread>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/platform/windowing.h"
#include "src/region_translation/region_frame_capture.h"
#include "src/region_translation/translation_intents.h"
#include "src/window_behaviour/main_thread_call.h"
#include "src/window_behaviour/native_hosted_webview.h"
#include "src/window_behaviour/window_lifecycle_show.h"
#include "src/window_behaviour/window_no_activate.h"

namespace velquist_lib::region_translation {

namespace {

namespace awr = application_window_runtime;
namespace cw = commands::window;
using Clock = std::chrono::steady_clock;

constexpr auto host_poll = std::chrono::milliseconds(25);
constexpr auto host_limit = std::chrono::seconds(5);
constexpr std::string_view lease_purpose = "region-translation-toolbar-host";
const std::string toolbar_label(region_translation_toolbar_label);

// The generation whose window-destroyed event the handler watches.
std::atomic<std::uint64_t> watched_generation{0};

RegionTranslationToolbarHostState& host_state(shell::App& app) {
  return app.state<RegionTranslationToolbarHostState>();
}

bool toolbar_window_exists(shell::App& app) {
  return app.window(toolbar_label).has_value();
}

void forget_generation(RegionTranslationToolbarHostState& state, std::uint64_t generation) {
  auto ready = state.ready_generations.lock();
  ready->erase(generation);
}

void clear_layout(RegionTranslationToolbarHostState& state) {
  *state.layout.lock() = std::nullopt;
}

core::Status await_ready(shell::App& app, std::uint64_t generation) {
  RegionTranslationToolbarHostState& state = host_state(app);
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (state.failed_generations.lock()->contains(generation))
      return core::fail("toolbar host failed before readiness");
    if (!toolbar_window_exists(app)) return core::fail("toolbar host disappeared before readiness");
    if (is_toolbar_generation_ready(state, generation)) return {};
    if (Clock::now() - start >= host_limit) return core::fail("toolbar host readiness timed out");
    std::this_thread::sleep_for(host_poll);
  }
}

core::Status destroy_host(shell::App& app, std::uint64_t generation) {
  RegionTranslationToolbarHostState& state = host_state(app);
  state.destroy_requested_generation.store(generation);
  // Its window-destroyed event comes later; this destruction was asked for.
  std::uint64_t watched = generation;
  watched_generation.compare_exchange_strong(watched, 0);
  forget_generation(state, generation);
  clear_layout(state);
  awr::release_window_host_binding(app.state<awr::ApplicationWindowRuntime>(),
                                   awr::WindowKind::region_translation_toolbar);
  if (toolbar_window_exists(app)) {
    auto destroyed = cw::call_on_main_thread<void>(app, [](shell::App& on) -> core::Status {
      (void)on.hide_window(toolbar_label);
      return on.destroy_window(toolbar_label);
    });
    if (!destroyed) return core::fail("destroy toolbar host: " + destroyed.error());
  }
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (!toolbar_window_exists(app)) {
      (void)cw::call_on_main_thread<void>(app, [](shell::App& on) -> core::Status {
        awr::release_window_runtime_resources(on, awr::WindowKind::region_translation_toolbar);
        return {};
      });
      state.activity_lease_id.store(0);
      return {};
    }
    if (Clock::now() - start >= host_limit) return core::fail("toolbar host destruction timed out");
    std::this_thread::sleep_for(host_poll);
  }
}

cw::NativeHostedWebviewSpec toolbar_spec(std::uint64_t generation) {
  cw::NativeHostedWebviewSpec spec;
  spec.label = toolbar_label;
  spec.page_path =
      "/main-light.html?w=region-translation-toolbar&generation=" + std::to_string(generation);
  spec.title = "Velquist";
  spec.inner_size = shell::Size{720, 48};
  spec.min_inner_size = shell::Size{1, 1};
  spec.native_frame = false;
  spec.visible = false;
  return spec;
}

core::Result<ToolbarHostReply> create_host(shell::App& app) {
  RegionTranslationToolbarHostState& state = host_state(app);
  auto& runtime = app.state<awr::ApplicationWindowRuntime>();
  const std::uint64_t lease = TRY(awr::begin_admitted_window_activity_lease(
      app, runtime, awr::WindowKind::region_translation_toolbar, std::string(lease_purpose)));
  state.activity_lease_id.store(lease);
  std::uint64_t generation = state.generation_counter.load();
  while (!state.generation_counter.compare_exchange_weak(
      generation, generation == UINT64_MAX ? generation : generation + 1)) {
  }
  generation = generation == UINT64_MAX ? generation : generation + 1;
  // The page may report its readiness before the build returns, so its
  // generation is current from the start (and forgotten if no window comes).
  state.failed_generations.lock()->clear();
  clear_layout(state);
  state.current_generation.store(generation);
  auto built =
      cw::call_on_main_thread<cw::NativeHostedWebviewWindow>(app, [generation](shell::App& on) {
        return cw::build_native_hosted_webview_window(on, toolbar_spec(generation));
      });
  auto give_lease_back = [&] {
    std::uint64_t expected = generation;
    state.current_generation.compare_exchange_strong(expected, 0);
    state.activity_lease_id.store(0);
    (void)awr::end_window_activity_lease(app, runtime, lease);
  };
  if (!built) {
    give_lease_back();
    return std::unexpected(built.error());
  }
  if (!built->created) {
    give_lease_back();
    return core::fail("toolbar host label already exists during recreation");
  }
  auto made_quiet = cw::call_on_main_thread<void>(app, [](shell::App& on) -> core::Status {
    TRY(cw::apply_window_no_activate_style(on, toolbar_label));
    const platform::Hwnd hwnd{TRY(cw::hosted_window_handle(on, toolbar_label))};
    if (auto excluded = exclude_window_from_capture(hwnd); !excluded) {
      return core::fail(
          fmt::format("exclude toolbar host from capture: SetWindowDisplayAffinity failed "
                      "(nativeErrorCode={:#010x})",
                      static_cast<std::uint32_t>(excluded.error())));
    }
    return {};
  });
  if (!made_quiet) return std::unexpected(made_quiet.error());
  TRY(cw::bind_application_window_host(app, awr::WindowKind::region_translation_toolbar,
                                       toolbar_label));
  watched_generation.store(generation);
  TRY(await_ready(app, generation));
  return ToolbarHostReply{generation, true};
}

}  // namespace

core::Json to_json(const RegionTranslationToolbarLayout& layout) {
  core::Json json = core::Json::object();
  json["expanded"] = layout.expanded;
  json["expansionDirection"] =
      layout.expansion_direction
          ? core::Json(*layout.expansion_direction == ToolbarExpansionDirection::up ? "up" : "down")
          : core::Json(nullptr);
  json["rect"] = to_json(layout.rect);
  json["collapsedRect"] = to_json(layout.collapsed_rect);
  json["dpi"] = layout.dpi;
  return json;
}

bool is_toolbar_generation_ready(RegionTranslationToolbarHostState& state,
                                 std::uint64_t generation) {
  const bool ready = state.ready_generations.lock()->contains(generation);
  const bool failed = state.failed_generations.lock()->contains(generation);
  return ready && !failed;
}

core::Result<ToolbarHostReply> ensure_region_translation_toolbar_window(shell::App& app) {
  RegionTranslationToolbarHostState& state = host_state(app);
  std::lock_guard lifecycle(state.lifecycle_lock);
  if (toolbar_window_exists(app)) {
    const std::uint64_t generation = state.current_generation.load();
    if (generation != 0 && await_ready(app, generation)) {
      TRY(cw::bind_application_window_host(app, awr::WindowKind::region_translation_toolbar,
                                           toolbar_label));
      return ToolbarHostReply{generation, false};
    }
    TRY(destroy_host(app, generation));
    state.current_generation.store(0);
  }
  auto first = create_host(app);
  if (first) return first;
  if (const std::uint64_t failed = state.current_generation.load(); failed != 0) {
    if (auto cleaned = destroy_host(app, failed); !cleaned) {
      return core::fail("toolbar host failed and cleanup did not complete: create=" +
                        first.error() + "; cleanup=" + cleaned.error());
    }
    state.current_generation.store(0);
  }
  auto second = create_host(app);
  if (second) return second;
  if (const std::uint64_t failed = state.current_generation.load(); failed != 0) {
    if (auto cleaned = destroy_host(app, failed); !cleaned) {
      return core::fail(
          "toolbar host failed after one rebuild and cleanup did not complete: first=" +
          first.error() + "; second=" + second.error() + "; cleanup=" + cleaned.error());
    }
    state.current_generation.store(0);
  }
  return core::fail("toolbar host failed after one rebuild: first=" + first.error() +
                    "; second=" + second.error());
}

core::Status destroy_region_translation_toolbar_window(shell::App& app) {
  RegionTranslationToolbarHostState& state = host_state(app);
  std::lock_guard lifecycle(state.lifecycle_lock);
  const std::uint64_t generation = state.current_generation.load();
  if (generation == 0 && !toolbar_window_exists(app)) return {};
  TRY(destroy_host(app, generation));
  state.current_generation.store(0);
  return {};
}

core::Result<std::uint64_t> report_region_translation_toolbar_ready(shell::App& app,
                                                                    std::string_view caller,
                                                                    std::uint64_t generation) {
  if (caller != region_translation_toolbar_label)
    return core::fail("toolbar readiness is only accepted from the toolbar WebView");
  RegionTranslationToolbarHostState& state = host_state(app);
  if (generation == 0 || generation != state.current_generation.load())
    return core::fail("toolbar readiness generation is stale");
  {
    auto failed = state.failed_generations.lock();
    if (failed.poisoned()) return core::fail("toolbar failure state poisoned");
    if (failed->contains(generation))
      return core::fail("toolbar readiness generation has already failed");
  }
  auto ready = state.ready_generations.lock();
  if (ready.poisoned()) return core::fail("toolbar readiness state poisoned");
  ready->insert(generation);
  return generation;
}

void report_region_translation_toolbar_host_failure(shell::App& app, std::uint64_t generation,
                                                    std::string_view stage,
                                                    std::string_view reason) {
  RegionTranslationToolbarHostState& state = host_state(app);
  if (generation == 0 || generation != state.current_generation.load()) return;
  forget_generation(state, generation);
  if (!state.failed_generations.lock()->insert(generation).second) return;
  core::Json payload = core::Json::object();
  payload["generation"] = generation;
  payload["stage"] = std::string(stage);
  payload["reason"] = std::string(reason);
  (void)app.emit(toolbar_host_failed_event, payload);
}

void handle_region_translation_toolbar_window_event(shell::App& app,
                                                    const shell::WindowEvent& event) {
  if (event.window_label != toolbar_label || event.kind != shell::WindowEventKind::destroyed)
    return;
  auto* state = app.try_state<RegionTranslationToolbarHostState>();
  if (state == nullptr) return;
  const std::uint64_t generation = watched_generation.load();
  // The late event of a destruction the program asked for, heard after a
  // newer host began: it belongs to the older generation, not this one.
  if (std::uint64_t requested = state->destroy_requested_generation.load();
      requested != 0 && requested != generation) {
    state->destroy_requested_generation.compare_exchange_strong(requested, 0);
    return;
  }
  if (generation == 0) return;
  forget_generation(*state, generation);
  state->activity_lease_id.store(0);
  clear_layout(*state);
  std::uint64_t expected = generation;
  if (!state->destroy_requested_generation.compare_exchange_strong(expected, 0))
    report_region_translation_toolbar_host_failure(app, generation, "window", "window-destroyed");
  expected = generation;
  state->current_generation.compare_exchange_strong(expected, 0);
  awr::release_window_runtime_resources(app, awr::WindowKind::region_translation_toolbar);
}

}  // namespace velquist_lib::region_translation
