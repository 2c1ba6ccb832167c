#include "src/ocr_window/ocr_window_service.h"

#include <fmt/format.h>

#include <thread>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/process_tree_observation.h"
#include "src/application_window_runtime/window_material.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/client_kv_store/client_kv_store.h"
#include "src/client_kv_store/store_files.h"
#include "src/ocr_window/ocr_window_focus_observer.h"
#include "src/ocr_window/ocr_window_log.h"
#include "src/platform/windowing.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/main_thread_call.h"
#include "src/window_behaviour/native_hosted_webview.h"
#include "src/window_behaviour/ocr_window_flags.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/window_behaviour/window_lifecycle_show.h"
#include "src/window_behaviour/window_material_state.h"

namespace velquist_lib::ocr_window {

namespace awr = application_window_runtime;
namespace cw = commands::window;
namespace rl = runtime_logging;

namespace {

constexpr std::string_view pinned_setting_key = "ocrPinned";

// The host's request: a borderless window of its own chrome, made hidden.
cw::NativeHostedWebviewSpec ocr_host_spec() {
  cw::NativeHostedWebviewSpec spec;
  spec.label = std::string(ocr_host_label);
  spec.page_path = "/ocr";
  spec.title = "Vel Quist";
  spec.inner_size = shell::Size{900, 600};
  spec.min_inner_size = shell::Size{600, 400};
  spec.native_frame = false;
  spec.visible = false;
  return spec;
}

double megabytes(std::uint64_t bytes) {
  return static_cast<double>(bytes) / 1024.0 / 1024.0;
}

std::string megabytes_or_na(const std::optional<std::uint64_t>& bytes) {
  return bytes ? fmt::format("{:.1f}", megabytes(*bytes)) : std::string("n/a");
}

void log_ocr_memory_phase(std::string_view phase) {
  if (!rl::semantic_kind_enabled(rl::SemanticLogKind::hot_path)) return;
  auto observed = awr::observe_process_tree(awr::system_process_tree_source());
  if (!observed) {
    log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
            fmt::format("[ocr-memory] phase={} snapshot failed: {}", phase, observed.error()));
    return;
  }
  const auto& root = observed->application;
  log_ocr(rl::SemanticLogKind::hot_path, ocr_window_log_target,
          fmt::format("[ocr-memory] phase={} root_pid={} root_ws_mb={:.1f} root_private_mb={} "
                      "tree_processes={} tree_ws_mb={:.1f} tree_private_mb={} "
                      "webview2_processes={} webview2_ws_mb={:.1f} webview2_private_mb={}",
                      phase, observed->app_pid, megabytes(root ? root->working_set_bytes : 0),
                      megabytes_or_na(root ? root->private_bytes : std::nullopt),
                      observed->totals.process_count, megabytes(observed->totals.working_set_bytes),
                      megabytes_or_na(observed->totals.private_bytes),
                      observed->webview2_totals.process_count,
                      megabytes(observed->webview2_totals.working_set_bytes),
                      megabytes_or_na(observed->webview2_totals.private_bytes)));
}

class AppOcrHostPorts final : public OcrHostPorts {
 public:
  explicit AppOcrHostPorts(shell::App& app) : app_(app) {}

  bool window_exists() override { return app_.window(ocr_host_label).has_value(); }

  core::Result<bool> build_or_adopt() override {
    return cw::call_on_main_thread<bool>(app_, [](shell::App& on) -> core::Result<bool> {
      const cw::NativeHostedWebviewWindow built =
          TRY(cw::build_native_hosted_webview_window(on, ocr_host_spec()));
      // Its close button puts the window away; the page stays for the next show.
      cw::install_window_wndproc(on, ocr_host_label, std::nullopt, true);
      return built.created;
    });
  }

  core::Status validate_hwnd() override {
    return cw::call_on_main_thread<void>(
        app_, [](shell::App& on) { return validate_ocr_window_hwnd(on, ocr_host_label); });
  }

  core::Status read_native_handle() override {
    return cw::call_on_main_thread<void>(app_, [](shell::App& on) -> core::Status {
      TRY(cw::hosted_window_handle(on, ocr_host_label));
      return {};
    });
  }

  core::Status apply_native_material() override {
    return cw::call_on_main_thread<void>(app_, [](shell::App& on) -> core::Status {
      const platform::Hwnd hwnd{TRY(cw::hosted_window_handle(on, ocr_host_label))};
      const cw::WindowMaterialEnvironment environment = cw::window_material_environment(on);
      return awr::apply_window_vibrancy(environment.chrome, environment.mode, ocr_host_label, hwnd);
    });
  }

  core::Status bind_host() override {
    return cw::bind_application_window_host(app_, awr::WindowKind::ocr, ocr_host_label);
  }

  void clear_host_binding() override {
    awr::release_window_host_binding(app_.state<awr::ApplicationWindowRuntime>(),
                                     awr::WindowKind::ocr);
  }

  void install_focus_handler() override {
    (void)cw::call_on_main_thread<void>(app_, [](shell::App& on) -> core::Status {
      register_ocr_window_focus_observer(on);
      return {};
    });
  }

  core::Status destroy_window() override {
    return cw::call_on_main_thread<void>(
        app_, [](shell::App& on) { return on.destroy_window(ocr_host_label); });
  }

  core::Status show_with_lifecycle(std::string_view reveal_intent) override {
    return cw::show_window_with_lifecycle(app_, ocr_host_label, reveal_intent,
                                          [this](auto pause) { sleep_for(pause); });
  }

  void forget_after_failed_show() override {
    (void)awr::apply_window_visibility(app_, ocr_host_label, false);
  }

  core::Result<std::uint64_t> begin_activity_lease(std::string_view reason) override {
    return awr::begin_admitted_window_activity_lease(app_,
                                                     app_.state<awr::ApplicationWindowRuntime>(),
                                                     awr::WindowKind::ocr, std::string(reason));
  }

  core::Status finish_activity_lease(std::uint64_t lease_id) override {
    return awr::end_window_activity_lease(app_, app_.state<awr::ApplicationWindowRuntime>(),
                                          lease_id);
  }

  void record_memory_phase(std::string_view phase) override { log_ocr_memory_phase(phase); }

  void schedule_memory_phase(std::string phase, std::chrono::milliseconds delay) override {
    if (!rl::semantic_kind_enabled(rl::SemanticLogKind::hot_path)) return;
    app_.runtime().spawn_blocking([phase = std::move(phase), delay] {
      std::this_thread::sleep_for(delay);
      log_ocr_memory_phase(phase);
    });
  }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }

 private:
  shell::App& app_;
};

}  // namespace

core::Result<OcrShowAnswer, OcrWindowHostError> show_ocr_window(
    shell::App& app, std::string_view reveal_intent, std::optional<std::uint64_t> lease_id) {
  AppOcrHostPorts ports(app);
  return run_show_ocr_window(app.state<OcrWindowHostState>(), ports, reveal_intent, lease_id);
}

core::Result<std::uint64_t, OcrWindowHostError> ensure_ocr_window(shell::App& app) {
  AppOcrHostPorts ports(app);
  return run_ensure_ocr_window(app.state<OcrWindowHostState>(), ports);
}

void finish_ocr_window_preparation(shell::App& app, std::uint64_t lease_id) {
  AppOcrHostPorts ports(app);
  release_ocr_preparation_activity(app.state<OcrWindowHostState>(), ports, lease_id);
}

void to_json(core::Json& json, const OcrWindowHostStatus& status) {
  json = core::Json::object();
  json["hostLabel"] = status.host_label ? core::Json(*status.host_label) : core::Json(nullptr);
  json["present"] = status.present;
  json["ready"] = status.ready;
  json["visible"] = status.visible;
}

core::Status validate_ocr_window_hwnd(shell::App& app, std::string_view label) {
  const platform::Hwnd hwnd{TRY(cw::hosted_window_handle(app, label))};
  if (platform::is_window(hwnd)) return {};
  return core::fail("native OCR window HWND is not valid");
}

OcrWindowHostStatus read_ocr_window_host_state(shell::App& app) {
  OcrWindowHostStatus status;
  auto bound = awr::resolve_window_host_label(app.state<awr::ApplicationWindowRuntime>(),
                                              awr::WindowKind::ocr);
  if (!bound || !*bound) return status;
  const std::string& label = **bound;
  if (!app.window(label)) return status;
  status.present = true;
  status.ready = validate_ocr_window_hwnd(app, label).has_value();
  if (auto hwnd = cw::hosted_window_handle(app, label))
    status.visible = platform::is_window_visible(platform::Hwnd{*hwnd});
  if (status.ready) status.host_label = label;
  return status;
}

void set_ocr_pinned(shell::App& app, bool pinned,
                    const commands::client_kv_store::ClientKvStoreCommandContext* settings) {
  app.state<OcrPinned>().value.store(pinned);
  app.state<cw::OcrBlurVersion>().value.fetch_add(1);
  core::Status persisted = core::fail("the settings store is not available");
  if (settings) {
    auto written = commands::client_kv_store::client_kv_store_mutate(
        *settings, client_kv_store::settings_store_file,
        {{std::string(pinned_setting_key), core::Json(pinned)}}, {}, std::nullopt);
    persisted = written ? core::Status{} : core::fail(written.error());
  }
  if (!persisted) {
    log_ocr(rl::SemanticLogKind::degraded, program_log_target,
            fmt::format("[ocr-pinned] failed to persist state: {}", persisted.error()));
  }
}

}  // namespace velquist_lib::ocr_window
