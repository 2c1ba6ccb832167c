/*
 * Builds, reuses and destroys the single toolbar webview window, as chains of callbacks that hold
 * no thread while they wait. Ensure and destroy take turns under one lifecycle lock. Each build
 * attempt that gets its lease takes a generation number, which the page reports back when it is
 * ready; the ready and failed sets, polled by the waiting step, decide the outcome. A failed build
 * is cleaned up and tried once more. The watched and requested generations let the destroyed-event
 * handler tell a destruction that was asked for from a lost host, and 0 stands for no host in
 * these numbers.
 */
#include "src/region_translation/toolbar_host.h"

#include <fmt/format.h>

#include <functional>
#include <memory>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_material.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/platform/webview_background.h"
#include "src/platform/windowing.h"
#include "src/region_translation/region_frame_capture.h"
#include "src/region_translation/region_translation_error.h"
#include "src/region_translation/translation_intents.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/window_behaviour/native_hosted_webview.h"
#include "src/window_behaviour/window_lifecycle_show.h"
#include "src/window_behaviour/window_no_activate.h"

namespace velquist_lib::region_translation {

namespace {

namespace awr = application_window_runtime;
namespace cw = commands::window;
using Clock = std::chrono::steady_clock;

constexpr auto host_poll = std::chrono::milliseconds(25);
// Covers one wait, not a whole ensure: each wait for readiness and each wait for destruction
// starts its own clock.
constexpr auto host_limit = std::chrono::seconds(5);
constexpr std::string_view lease_purpose = "region-translation-toolbar-host";
RegionTranslationToolbarHostState& host_state(shell::App& app) {
  return app.state<RegionTranslationToolbarHostState>();
}

bool toolbar_window_exists(shell::App& app) {
  return app.window(region_translation_toolbar_label).has_value();
}

// Erasing a number that never reported ready does nothing, so callers need not check first. The
// failed set is left alone.
void forget_generation(RegionTranslationToolbarHostState& state, std::uint64_t generation) {
  auto ready = state.ready_generations.lock();
  ready->erase(generation);
}

// A layout belongs to one host, so it is dropped both when a host goes and when a new one begins.
void clear_layout(RegionTranslationToolbarHostState& state) {
  *state.layout.lock() = std::nullopt;
}

// The app, as every step holds it: its runtime is shut down (running tasks
// finished, queued ones and timers dropped) before the app goes, and its
// main thread's queue goes with it.
using Weak = shell::App*;
template <class T>
using Then = std::function<void(core::Result<T>)>;

// Hands the pointer back unchanged; that it still points at a live app follows from the shutdown
// order described above, not from a test made here.
shell::App* running(Weak app) {
  return app;
}

core::Status loop_ended() {
  return core::fail(std::string(shell::main_loop_ended_text));
}

// `body` on the main thread, then `then` with its answer as a task of the
// runtime: the caller's task ends instead of waiting for the main thread.
template <class T>
void on_main_thread(Weak weak, std::function<core::Result<T>(shell::App&)> body, Then<T> then) {
  auto app = running(weak);
  if (!app) return then(std::unexpected(loop_ended().error()));
  auto posted = app->run_on_main_thread_checked([weak, body = std::move(body), then] {
    auto on = running(weak);
    if (!on) return;
    // The capture `answer = body(*on)` is evaluated while the task is being made, so `body` runs
    // here on the main thread and only its answer travels to the runtime. Moving the call inside
    // the lambda would run window code on a runtime task.
    on->runtime().spawn([then, answer = body(*on)]() mutable { then(std::move(answer)); });
  });
  if (!posted) then(std::unexpected(posted.error()));
}

// Polls `check` every 25 ms without holding a thread: a value ends the wait.
void poll(Weak weak, std::function<std::optional<core::Status>(shell::App&)> check,
          Then<void> then) {
  auto app = running(weak);
  if (!app) return then(loop_ended());
  // The first look happens at once, before any delay, so a condition that already holds calls
  // `then` from inside this call.
  if (auto ended = check(*app)) return then(std::move(*ended));
  // `check` moves on from round to round with its captures, which is how the start time taken by
  // the caller survives the whole wait.
  app->runtime().run_after(host_poll, [weak, check = std::move(check), then]() mutable {
    poll(weak, std::move(check), std::move(then));
  });
}

void await_ready(Weak weak, std::uint64_t generation, Then<void> then) {
  const Clock::time_point start = Clock::now();
  poll(
      weak,
      [generation, start](shell::App& app) -> std::optional<core::Status> {
        RegionTranslationToolbarHostState& state = host_state(app);
        // The order of the tests matters. A reported failure or a vanished window ends the wait at
        // once instead of using up the five seconds, and readiness is tested before the clock, so
        // a host found ready at the last look still succeeds.
        if (state.failed_generations.lock()->contains(generation))
          return core::fail("toolbar host failed before readiness");
        if (!toolbar_window_exists(app))
          return core::fail("toolbar host disappeared before readiness");
        if (is_toolbar_generation_ready(state, generation)) return core::Status{};
        if (Clock::now() - start >= host_limit)
          return core::fail("toolbar host readiness timed out");
        return std::nullopt;
      },
      std::move(then));
}

void destroy_host(Weak weak, std::uint64_t generation, Then<void> then) {
  auto app = running(weak);
  if (!app) return then(loop_ended());
  RegionTranslationToolbarHostState& state = host_state(*app);
  // Recorded before the window is touched, so that the destroyed event finds the request whenever
  // it arrives.
  state.destroy_requested_generation.store(generation);
  // Its window-destroyed event comes later; this destruction was asked for.
  std::uint64_t watched = generation;
  // Cleared only if this generation is still the watched one. Destroying 7 leaves watched 0 and
  // requested 7; the late event sees that they differ, clears the request and reports no failure.
  state.watched_generation.compare_exchange_strong(watched, 0);
  forget_generation(state, generation);
  clear_layout(state);
  awr::release_window_host_binding(app->state<awr::ApplicationWindowRuntime>(),
                                   awr::WindowKind::region_translation_toolbar);
  // A successful destroy call is not taken as proof that the window has gone: its label is polled
  // until it disappears, and only then are the runtime resources released. A failure or timeout on
  // the way skips that release and leaves the lease id in place.
  auto wait_gone = [weak, then](core::Result<void> destroyed) {
    if (!destroyed) return then(core::fail("destroy toolbar host: " + destroyed.error()));
    const Clock::time_point start = Clock::now();
    poll(
        weak,
        [start](shell::App& on) -> std::optional<core::Status> {
          if (!toolbar_window_exists(on)) return core::Status{};
          if (Clock::now() - start >= host_limit)
            return core::fail("toolbar host destruction timed out");
          return std::nullopt;
        },
        [weak, then](core::Status gone) {
          if (!gone) return then(std::move(gone));
          on_main_thread<void>(
              weak,
              [](shell::App& on) -> core::Status {
                awr::release_window_runtime_resources(on,
                                                      awr::WindowKind::region_translation_toolbar);
                host_state(on).activity_lease_id.store(0);
                return {};
              },
              then);
        });
  };
  // With no window left, the hide and destroy calls are skipped, but the rest still runs: the
  // first poll finds it gone and the resources are released.
  if (!toolbar_window_exists(*app)) return wait_gone({});
  on_main_thread<void>(
      weak,
      [](shell::App& on) -> core::Status {
        (void)on.hide_window(region_translation_toolbar_label);
        // Only this result counts; a failed hide does not stop the destruction.
        return on.destroy_window(region_translation_toolbar_label);
      },
      wait_gone);
}

// The host has no background of its own, nor has its page: around the row,
// its lists and its notice the region shows. A host that stays opaque still
// works, so a failure is only logged.
void make_host_transparent(shell::App& app, platform::Hwnd hwnd) {
  auto degraded = [](std::string_view what, std::string_view error) {
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::degraded, region_translation_log_target,
        fmt::format("[region-translation.toolbar] {} background not transparent: {}", what, error));
  };
  if (auto glass = awr::set_dwm_frame_extension(hwnd, true); !glass)
    degraded("host", glass.error());
  auto page = app.webview_port(region_translation_toolbar_label);
  // Without a port for the page, only the window's own frame has been treated, and nothing is
  // logged.
  if (!page) return;
  if (auto clear =
          platform::set_webview_default_background(*page, platform::WebviewColor{0, 0, 0, 0});
      !clear) {
    degraded("page", clear.error());
  }
}

cw::NativeHostedWebviewSpec toolbar_spec(std::uint64_t generation) {
  cw::NativeHostedWebviewSpec spec;
  spec.label = region_translation_toolbar_label;
  // The generation travels in the page address, as in "generation=7"; a readiness report must name
  // that same number to be accepted.
  spec.page_path =
      "/main-light.html?w=region-translation-toolbar&generation=" + std::to_string(generation);
  spec.title = "Velquist";
  spec.inner_size = shell::Size{720, 48};
  spec.min_inner_size = shell::Size{1, 1};
  spec.native_frame = false;
  spec.visible = false;
  return spec;
}

void create_host(Weak weak, Then<ToolbarHostReply> then) {
  auto app = running(weak);
  if (!app) return then(std::unexpected(loop_ended().error()));
  RegionTranslationToolbarHostState& state = host_state(*app);
  auto& runtime = app->state<awr::ApplicationWindowRuntime>();
  // The window runtime's own destruction of the host (at exit) is asked for too.
  awr::set_window_destroy_request_hook(runtime, awr::WindowKind::region_translation_toolbar,
                                       &mark_toolbar_destroy_requested);
  // The lease comes before any generation is taken, so a refusal here leaves the counter and the
  // current generation untouched.
  auto leased = awr::begin_admitted_window_activity_lease(
      *app, runtime, awr::WindowKind::region_translation_toolbar, std::string(lease_purpose));
  if (!leased) return then(std::unexpected(leased.error()));
  const std::uint64_t lease = *leased;
  state.activity_lease_id.store(lease);
  std::uint64_t generation = state.generation_counter.load();
  // A failed exchange reloads `generation`, so the loop retries from the newest value. On success
  // it still holds the old value, which is why the step is repeated below: counter 6 is stored as
  // 7, then `generation` becomes 7. At the maximum it stays put, as wrapping would give 0, the
  // mark for no host.
  while (!state.generation_counter.compare_exchange_weak(
      generation, generation == UINT64_MAX ? generation : generation + 1)) {
  }
  generation = generation == UINT64_MAX ? generation : generation + 1;
  // The page may report its readiness before the build returns, so its
  // generation is current from the start (and forgotten if no window comes).
  state.failed_generations.lock()->clear();
  clear_layout(state);
  state.current_generation.store(generation);
  // Used only when the build yielded no new window. It sets the current generation back to 0, so
  // clean_up_failed finds nothing to destroy. Later failures leave the generation and lease id in
  // place, because then there is a window for destroy_host to take down.
  auto give_lease_back = [weak, generation, lease] {
    auto on = running(weak);
    if (!on) return;
    RegionTranslationToolbarHostState& host = host_state(*on);
    std::uint64_t expected = generation;
    host.current_generation.compare_exchange_strong(expected, 0);
    host.activity_lease_id.store(0);
    (void)awr::end_window_activity_lease(*on, on->state<awr::ApplicationWindowRuntime>(), lease);
  };
  auto made_ready = [weak, generation, then](core::Result<void> quiet) {
    if (!quiet) return then(std::unexpected(quiet.error()));
    auto on = running(weak);
    if (!on) return then(std::unexpected(loop_ended().error()));
    if (auto bound = cw::bind_application_window_host(
            *on, awr::WindowKind::region_translation_toolbar, region_translation_toolbar_label);
        !bound) {
      return then(std::unexpected(bound.error()));
    }
    // Until this store a destroyed event finds 0 and reports no failure; a window lost earlier is
    // noticed by the window test in await_ready.
    host_state(*on).watched_generation.store(generation);
    await_ready(weak, generation, [generation, then](core::Result<void> ready) {
      if (!ready) return then(std::unexpected(ready.error()));
      // The true marks a newly built host; ensure answers false when it reuses one.
      then(ToolbarHostReply{generation, true});
    });
  };
  on_main_thread<cw::NativeHostedWebviewWindow>(
      weak,
      [generation](shell::App& on) {
        return cw::build_native_hosted_webview_window(on, toolbar_spec(generation));
      },
      [weak, give_lease_back, made_ready, then](core::Result<cw::NativeHostedWebviewWindow> built) {
        if (!built) {
          give_lease_back();
          return then(std::unexpected(built.error()));
        }
        // A window that already carried the label does not belong to this generation, so it is
        // refused rather than adopted.
        if (!built->created) {
          give_lease_back();
          return then(std::unexpected(
              core::fail("toolbar host label already exists during recreation").error()));
        }
        on_main_thread<void>(
            weak,
            [](shell::App& on) -> core::Status {
              TRY(cw::apply_window_no_activate_style(on, region_translation_toolbar_label));
              const platform::Hwnd hwnd{
                  TRY(cw::hosted_window_handle(on, region_translation_toolbar_label))};
              // Failing here fails the host, unlike a missing transparency: a toolbar that is not
              // excluded could show up in the captured frames of the region it covers. The code is
              // cast to unsigned so that -2147024891 prints as 0x80070005.
              if (auto excluded = exclude_window_from_capture(hwnd); !excluded) {
                return core::fail(fmt::format(
                    "exclude toolbar host from capture: SetWindowDisplayAffinity failed "
                    "(nativeErrorCode={:#010x})",
                    static_cast<std::uint32_t>(excluded.error())));
              }
              make_host_transparent(on, hwnd);
              return {};
            },
            made_ready);
      });
}

// The one rebuild of a failed ensure: the failed host cleaned up, then built again.
void clean_up_failed(Weak weak, Then<void> then) {
  auto app = running(weak);
  if (!app) return then(loop_ended());
  const std::uint64_t failed = host_state(*app).current_generation.load();
  // Zero means the attempt left no host behind, so the cleanup counts as done.
  if (failed == 0) return then({});
  destroy_host(weak, failed, [weak, then](core::Status cleaned) {
    if (cleaned) {
      // Cleared only after a complete cleanup. If it failed, the number stays, and a later destroy
      // does its work even when the window itself has gone by then.
      if (auto on = running(weak)) host_state(*on).current_generation.store(0);
    }
    then(std::move(cleaned));
  });
}

void create_with_one_rebuild(Weak weak, Then<ToolbarHostReply> then) {
  create_host(weak, [weak, then](core::Result<ToolbarHostReply> first) {
    if (first) return then(std::move(first));
    const std::string first_error = first.error();
    // The second build waits for this cleanup because the label must be free again; otherwise
    // create_host would meet the old window and refuse it. A failed cleanup therefore ends the
    // attempt, with both errors in the text.
    clean_up_failed(weak, [weak, then, first_error](core::Status cleaned) {
      if (!cleaned) {
        return then(std::unexpected("toolbar host failed and cleanup did not complete: create=" +
                                    first_error + "; cleanup=" + cleaned.error()));
      }
      create_host(weak, [weak, then, first_error](core::Result<ToolbarHostReply> second) {
        if (second) return then(std::move(second));
        const std::string second_error = second.error();
        // The second failure is cleaned up as well before it is answered, and there is no third
        // attempt.
        clean_up_failed(weak, [then, first_error, second_error](core::Status cleaned_again) {
          if (!cleaned_again) {
            return then(std::unexpected(
                "toolbar host failed after one rebuild and cleanup did not complete: first=" +
                first_error + "; second=" + second_error + "; cleanup=" + cleaned_again.error()));
          }
          then(std::unexpected("toolbar host failed after one rebuild: first=" + first_error +
                               "; second=" + second_error));
        });
      });
    });
  });
}

// Runs `body` holding the lifecycle lock, which the answer gives back.
template <class T>
void under_lifecycle_lock(shell::App& app, std::function<void(const Weak&, Then<T>)> body,
                          Then<T> done) {
  Weak weak = &app;
  host_state(app)
      .lifecycle_lock(app.runtime())
      .acquire([weak, body = std::move(body), done = std::move(done)](core::AsyncPermit permit) {
        // Every copy of the continuation shares this one permit. The lock is given back by the
        // answer, so `body` has to call its `then` on each path, or the next ensure or destroy
        // keeps waiting.
        auto held = std::make_shared<core::AsyncPermit>(std::move(permit));
        body(weak, [held, done](core::Result<T> answer) {
          // Released before `done` runs, so `done` may itself start another ensure or destroy.
          held->release();
          done(std::move(answer));
        });
      });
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
  // The two locks are taken in turn, not held together, and a failure outranks readiness for the
  // same generation.
  const bool ready = state.ready_generations.lock()->contains(generation);
  const bool failed = state.failed_generations.lock()->contains(generation);
  return ready && !failed;
}

void ensure_region_translation_toolbar_window(shell::App& app, Then<ToolbarHostReply> done) {
  under_lifecycle_lock<ToolbarHostReply>(
      app,
      [](Weak weak, Then<ToolbarHostReply> then) {
        auto on = running(weak);
        if (!on) return then(std::unexpected(loop_ended().error()));
        if (!toolbar_window_exists(*on)) return create_with_one_rebuild(weak, then);
        const std::uint64_t generation = host_state(*on).current_generation.load();
        // Replaces a window whose generation is unknown or which did not become ready. Building
        // starts only after the old host is destroyed; if that fails, its error is the answer.
        auto replace = [weak, generation, then] {
          destroy_host(weak, generation, [weak, then](core::Status destroyed) {
            if (!destroyed) return then(std::unexpected(destroyed.error()));
            if (auto now = running(weak)) host_state(*now).current_generation.store(0);
            create_with_one_rebuild(weak, then);
          });
        };
        if (generation == 0) return replace();
        // For a host that is already ready this answers at the first look, so reuse costs no
        // delay. Any failure, a timeout included, leads to replacement instead of an error.
        await_ready(weak, generation, [weak, generation, replace, then](core::Status ready) {
          if (!ready) return replace();
          auto now = running(weak);
          if (!now) return then(std::unexpected(loop_ended().error()));
          if (auto bound = cw::bind_application_window_host(
                  *now, awr::WindowKind::region_translation_toolbar,
                  region_translation_toolbar_label);
              !bound) {
            return then(std::unexpected(bound.error()));
          }
          then(ToolbarHostReply{generation, false});
        });
      },
      std::move(done));
}

void destroy_region_translation_toolbar_window(shell::App& app, Then<void> done) {
  under_lifecycle_lock<void>(
      app,
      [](Weak weak, Then<void> then) {
        auto on = running(weak);
        if (!on) return then(loop_ended());
        const std::uint64_t generation = host_state(*on).current_generation.load();
        // Nothing to destroy is a success, so the call can be repeated. A remembered generation
        // without a window still goes through destroy_host, which releases the resources.
        if (generation == 0 && !toolbar_window_exists(*on)) return then({});
        destroy_host(weak, generation, [weak, then](core::Status destroyed) {
          if (destroyed) {
            if (auto now = running(weak)) host_state(*now).current_generation.store(0);
          }
          then(std::move(destroyed));
        });
      },
      std::move(done));
}

// Unlike destroy_host this leaves the watched generation in place, so the destroyed event matches
// the request and does the clean-up itself without reporting a failure.
void mark_toolbar_destroy_requested(shell::App& app) {
  auto* state = app.try_state<RegionTranslationToolbarHostState>();
  if (state == nullptr) return;
  if (const std::uint64_t generation = state->current_generation.load(); generation != 0)
    state->destroy_requested_generation.store(generation);
}

core::AsyncMutex& RegionTranslationToolbarHostState::lifecycle_lock(core::TaskRuntime& runtime) {
  // Made on first use because the mutex needs the runtime. Concurrent first callers get the same
  // mutex, and the runtime passed by later calls is not used.
  std::call_once(lifecycle_made_,
                 [this, &runtime] { lifecycle_ = std::make_unique<core::AsyncMutex>(runtime); });
  return *lifecycle_;
}

core::Result<std::uint64_t> report_region_translation_toolbar_ready(shell::App& app,
                                                                    std::string_view caller,
                                                                    std::uint64_t generation) {
  if (caller != region_translation_toolbar_label)
    return core::fail("toolbar readiness is only accepted from the toolbar WebView");
  RegionTranslationToolbarHostState& state = host_state(app);
  // A page of generation 6 that reports after 7 has begun is refused. Zero needs its own test,
  // since the current generation is also 0 when there is no host.
  if (generation == 0 || generation != state.current_generation.load())
    return core::fail("toolbar readiness generation is stale");
  {
    // The block ends this guard before the ready set is locked, so the two locks do not overlap.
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
  // A second failure of the same generation stops here, so the event goes out once per generation.
  // The window is not destroyed here; a wait in progress finds the number in the failed set.
  if (!state.failed_generations.lock()->insert(generation).second) return;
  core::Json payload = core::Json::object();
  payload["generation"] = generation;
  payload["stage"] = std::string(stage);
  payload["reason"] = std::string(reason);
  (void)app.emit(toolbar_host_failed_event, payload);
}

void handle_region_translation_toolbar_window_event(shell::App& app,
                                                    const shell::WindowEvent& event) {
  if (event.window_label != region_translation_toolbar_label ||
      event.kind != shell::WindowEventKind::destroyed)
    return;
  auto* state = app.try_state<RegionTranslationToolbarHostState>();
  if (state == nullptr) return;
  const std::uint64_t generation = state->watched_generation.load();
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
  // The exchange succeeds when this very generation was asked to go, which also uses up the
  // request. Otherwise the loss is reported, and that must come before the current generation is
  // cleared below, because the report ignores a number that is not current.
  if (!state->destroy_requested_generation.compare_exchange_strong(expected, 0))
    report_region_translation_toolbar_host_failure(app, generation, "window", "window-destroyed");
  // A failed exchange overwrote `expected` with the stored request, so it is set again. The
  // current generation is then cleared only if it is still this one.
  expected = generation;
  state->current_generation.compare_exchange_strong(expected, 0);
  awr::release_window_runtime_resources(app, awr::WindowKind::region_translation_toolbar);
}

}  // namespace velquist_lib::region_translation
