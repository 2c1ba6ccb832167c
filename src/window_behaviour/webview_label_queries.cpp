#include "src/window_behaviour/webview_label_queries.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_catalog.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::window {

namespace {

namespace awr = application_window_runtime;

void sort_unique(std::vector<std::string>& labels) {
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
}

bool is_projection_consumer(std::string_view label) {
  const auto kind = awr::application_window_kind_from_label(label);
  return kind == awr::WindowKind::translation || kind == awr::WindowKind::capsule ||
         kind == awr::WindowKind::ocr;
}

}  // namespace

core::Result<std::vector<std::string>> list_application_webview_labels(
    shell::App& app, awr::ApplicationWindowRuntime& runtime) {
  std::vector<std::string> labels;
  for (const std::string& label : app.webview_labels()) {
    const std::string host = TRY(awr::resolve_active_host_label(runtime, label));
    if (host == label) labels.push_back(label);
  }
  sort_unique(labels);
  return labels;
}

core::Result<std::vector<std::string>> list_ready_runtime_projection_consumer_labels(
    shell::App& app, awr::ApplicationWindowRuntime& runtime, std::string_view caller_label,
    std::uint64_t navigation_generation) {
  if (awr::application_window_kind_from_label(caller_label) != awr::WindowKind::main) {
    return core::fail(
        std::string("runtime projection receiver listing is only available from main"));
  }
  const std::string host = TRY(awr::resolve_active_host_label(runtime, caller_label));
  if (host.empty())
    return core::fail(fmt::format("logical window '{}' has no active WebView host", caller_label));
  if (host != caller_label) {
    return core::fail(fmt::format(
        "runtime projection receiver listing is unavailable to inactive host '{}'", caller_label));
  }
  const auto caller = runtime.main_renderer_interaction_state(caller_label);
  if (!caller)
    return core::fail(fmt::format("WebView '{}' has no navigation lifecycle", caller_label));
  const awr::WindowBootstrapInteraction own =
      TRY(awr::snapshot_bootstrap_interaction_state(*caller));
  if (own.navigation_generation != navigation_generation) {
    return core::fail(fmt::format(
        "runtime projection receiver listing is unavailable to superseded main generation {}",
        navigation_generation));
  }
  std::vector<std::string> labels;
  for (const std::string& label : app.webview_labels()) {
    if (TRY(awr::resolve_active_host_label(runtime, label)) != label ||
        !is_projection_consumer(label))
      continue;
    const auto record = runtime.find_renderer_interaction_state(label);
    if (!record) continue;
    const awr::WindowBootstrapInteraction read =
        TRY(awr::snapshot_bootstrap_interaction_state(*record));
    if (!read.bootstrapping && read.projection_receiver_ready) labels.push_back(label);
  }
  sort_unique(labels);
  return labels;
}

}  // namespace velquist_lib::commands::window
