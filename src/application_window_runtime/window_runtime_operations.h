#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_entries.h"
#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// What the window runtime does with its entries: visibility transitions and
// their effects, the webview work they send to the window (main) thread,
// idle eviction, activity leases, release, host bindings and platform errors.
// Every operation may run on any thread unless it says otherwise; none holds
// a registry lock while it runs effects, posts or logs.
namespace velquist_lib::application_window_runtime {

// Timers of the runtime: the injected ones, else the application's task runtime.
DelayedTask run_window_runtime_timer(shell::App& app, std::chrono::milliseconds delay,
                                     std::function<void()> task);
// The same for a caller that holds the app's runtime already.
DelayedTask run_window_runtime_timer(shell::App& app, ApplicationWindowRuntime& runtime,
                                     std::chrono::milliseconds delay, std::function<void()> task);

// --- visibility
// The transition for a catalogue webview's new visibility, behind the kind's
// destroy admission (it waits while a destroy of the kind runs), then its
// effects. Fails with "'{label}' is not a catalog-owned WebView window",
// "application window runtime state poisoned", "WebView destroy admission
// poisoned for {Kind}" or a failed destroy dispatch.
core::Status apply_window_visibility(shell::App& app, std::string_view label, bool visible);
// The same, only logged on failure (degraded, target velquist_lib::commands::window).
void observe_window_visibility(shell::App& app, std::string_view label, bool visible);

// In order; a failed destroy dispatch stops the run and is its result.
core::Status run_window_runtime_effects(shell::App& app, WindowKind kind,
                                        WindowRuntimeEffects effects);

// --- eviction
// Removes the record unless it is newer than generation, and cancels its task.
void cancel_window_eviction(ApplicationWindowRuntime& runtime, WindowKind kind,
                            std::uint64_t generation);
// Starts the idle-eviction task, due after delay, when the entry still has
// the generation and is hidden_inactive.
void schedule_window_eviction(shell::App& app, WindowKind kind, std::uint64_t generation,
                              std::chrono::milliseconds delay);

// --- dispatch to the window thread
// Records the request (pending) and posts the resource target; a failure is
// recorded for the generation, never returned.
void dispatch_webview_resource_generation(shell::App& app, WindowKind kind,
                                          std::uint64_t generation, bool active);
// Fails with "dispatch WebView destroy generation {g} to window thread: {error}".
core::Status dispatch_webview_destroy_generation(shell::App& app, WindowKind kind,
                                                 std::uint64_t generation);
// Window thread: destroys the kind's webview when its entry is destroying at
// that generation; every other request is stale and does nothing.
void destroy_webview_on_window_thread(shell::App& app, WindowKind kind, std::uint64_t generation);

// --- leases and native surfaces
// Waits while a destroy of the kind runs; answers the lease id. `runtime`
// is the app's window runtime.
core::Result<std::uint64_t> begin_admitted_window_activity_lease(shell::App& app,
                                                                 ApplicationWindowRuntime& runtime,
                                                                 WindowKind kind,
                                                                 std::optional<std::string> owner);
core::Status end_window_activity_lease(shell::App& app, ApplicationWindowRuntime& runtime,
                                       std::uint64_t lease_id);
core::Status begin_native_surface_activity(shell::App& app, WindowKind kind);
void end_ocr_highlight_surface_activity(shell::App& app);

// --- release, host bindings, errors
void release_window_runtime_resources(shell::App& app, WindowKind kind);
void release_window_host_binding(ApplicationWindowRuntime& runtime, WindowKind kind);

// Called on the main thread right before the runtime itself destroys the
// kind's window, so that its owner knows the destruction was asked for.
using WindowDestroyRequestHook = void (*)(shell::App& app);
void set_window_destroy_request_hook(ApplicationWindowRuntime& runtime, WindowKind kind,
                                     WindowDestroyRequestHook hook);
// Logs "[application-window-runtime] window={Kind} {error}" (degraded) and
// keeps the text as the kind's last platform error.
void record_window_platform_error(ApplicationWindowRuntime& runtime, WindowKind kind,
                                  std::string error);
// The label hosting the kind; none when the binding holds none. Fails with
// "{Kind} is not a WebView window" or the binding lock's text.
core::Result<std::optional<std::string>> resolve_window_host_label(
    ApplicationWindowRuntime& runtime, WindowKind kind);
// The same for a label: a catalogue webview's label resolves through its
// binding, every other label (native surfaces, labels outside the catalogue)
// is its own host.
core::Result<std::optional<std::string>> resolve_active_window_host_label(
    ApplicationWindowRuntime& runtime, std::string_view label);

// 2 s after a webview was destroyed, a "window_destroyed" memory sample, at
// most one every 30 s across all windows. Returns at once.
void schedule_window_destroyed_memory_sample(shell::App& app, std::string label);

}  // namespace velquist_lib::application_window_runtime
