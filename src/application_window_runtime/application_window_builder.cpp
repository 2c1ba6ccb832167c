#include "src/application_window_runtime/application_window_builder.h"

#include <fmt/format.h>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/renderer_initialization_script.h"
#include "src/application_window_runtime/secondary_window_lifecycle.h"
#include "src/application_window_runtime/startup_webview_lines.h"
#include "src/application_window_runtime/window_catalog.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/core/uuid.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"

namespace velquist_lib::application_window_runtime {

namespace rl = runtime_logging;

namespace {

void log_for_target(rl::SemanticLogKind kind, std::string_view target, const std::string& message) {
  if (rl::semantic_kind_enabled(kind)) rl::log_semantic_event_for_target(kind, target, message);
}

}  // namespace

core::Result<const WindowCatalogEntry*> catalogue_webview_entry(std::string_view label) {
  const auto kind = application_window_kind_from_label(label);
  if (!kind) {
    return core::fail(
        fmt::format("WebView window '{}' is missing from ApplicationWindowCatalog", label));
  }
  const WindowCatalogEntry& entry = window_catalog_entry(*kind);
  if (entry.native_surface) {
    return core::fail(fmt::format("ApplicationWindowCatalog entry '{}' is not a WebView", label));
  }
  return &entry;
}

core::Status build_application_window(shell::App& app, std::string_view label,
                                      const ApplicationWindowSettings& settings) {
  const WindowCatalogEntry& entry = *TRY(catalogue_webview_entry(label));
  auto& runtime = app.state<ApplicationWindowRuntime>();

  shell::WindowOptions window;
  window.label = std::string(label);
  window.title = settings.title;
  window.size = settings.inner_size;
  window.min_size = settings.min_inner_size;
  window.visible = settings.visible;
  window.decorations = settings.decorations;
  window.resizable = settings.resizable;
  TRY(app.create_window(std::move(window)));

  shell::WebviewConfig webview;
  webview.label = std::string(label);
  webview.url = settings.url;
  webview.initialization_scripts.push_back(
      compose_window_initialization_script(runtime.startup_failure_bootstrap(), entry));
  webview.on_navigation_starting.push_back(
      [](shell::App& on, std::string_view webview_label, std::string_view url) {
        begin_webview_navigation_bootstrap(on, webview_label, url);
      });
  webview.on_page_load.push_back(
      [](shell::App& on, std::string_view webview_label, std::string_view url) {
        deliver_renderer_identity(on, webview_label, url);
      });
  if (auto created = app.create_webview(label, std::move(webview)); !created) {
    (void)app.destroy_window(label);
    return created;
  }
  // The runtime learns of the new window as of every later show and hide.
  if (settings.record_visibility) observe_window_visibility(app, label, settings.visible);
  return {};
}

void begin_webview_navigation_bootstrap(shell::App& app, std::string_view label,
                                        std::string_view target_url) {
  auto state = app.state<ApplicationWindowRuntime>().main_renderer_interaction_state(label);
  if (!state) return;
  auto generation =
      begin_window_bootstrap(*state, core::new_uuid_v4_text(), std::string(target_url));
  if (!generation) {
    log_for_target(rl::SemanticLogKind::degraded, window_runtime_log_target,
                   fmt::format("event=window.bootstrap_interaction window={} phase=begin "
                               "outcome=failed reason=state_unavailable cause={}",
                               label, generation.error()));
    return;
  }
  log_for_target(
      rl::SemanticLogKind::lifecycle, window_runtime_log_target,
      fmt::format("event=window.bootstrap_interaction window={} navigation_generation={} "
                  "phase=begin outcome=bootstrapping",
                  label, *generation));
  // A staged window's readiness belongs to the document now on its way.
  if (const auto kind = application_window_kind_from_label(label);
      kind == WindowKind::translation || kind == WindowKind::capsule) {
    note_secondary_window_navigation(app, *kind, *generation);
  }
}

namespace {

void log_identity_failure(std::string_view label, std::string_view reason, std::string_view cause) {
  log_for_target(rl::SemanticLogKind::degraded, webview_runtime_log_target,
                 fmt::format("event=window.renderer_identity window={} outcome=failed "
                             "reason={} cause={}",
                             label, reason, cause));
}

// The identity call for the document the pending navigation brought, or why
// there is none.
core::Result<std::string> identity_for_loaded_document(shell::App& app, std::string_view label,
                                                       std::string_view page_url) {
  auto state = app.state<ApplicationWindowRuntime>().find_renderer_interaction_state(label);
  const auto kind = application_window_kind_from_label(label);
  if (!state || !kind) {
    return core::fail(fmt::format("WebView '{}' has no navigation lifecycle", label));
  }
  const std::optional<std::uint64_t> generation = TRY(take_pending_navigation(*state, page_url));
  if (!generation) {
    return core::fail(
        fmt::format("WebView '{}' document does not match the current navigation", label));
  }
  return resolve_renderer_identity_call(window_catalog_entry(*kind).label, label, *generation);
}

}  // namespace

void deliver_renderer_identity(shell::App& app, std::string_view label, std::string_view page_url) {
  auto call = identity_for_loaded_document(app, label, page_url);
  if (!call) {
    log_identity_failure(label, "identity_unavailable", call.error());
    return;
  }
  auto port = app.webview_port(label);
  if (!port) {
    log_identity_failure(label, "script_evaluation_failed",
                         fmt::format("no webview labelled {}", label));
    return;
  }
  port->evaluate_script(*call, [window = std::string(label)](core::Result<std::string> result) {
    if (!result) log_identity_failure(window, "script_evaluation_failed", result.error());
  });
}

}  // namespace velquist_lib::application_window_runtime
