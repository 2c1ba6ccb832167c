#include "src/app_lifecycle/startup_visibility_services.h"

#include <filesystem>
#include <string>

#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/client_kv_store/store_entry_reader.h"
#include "src/client_kv_store/store_files.h"
#include "src/client_kv_store/store_mutation.h"
#include "src/platform/toast_notifications.h"
#include "src/platform/windowing.h"
#include "src/shell/app.h"
#include "src/window_behaviour/show_main.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::startup_visibility_commit {

namespace kv = velquist_lib::client_kv_store;

namespace {

std::string hresult_text(platform::HResult code) {
  return platform::hresult_hex(code);
}

// The tool-window style keeps a hidden window's button off the taskbar.
core::Status hide_from_taskbar(shell::App& app) {
  const platform::Hwnd hwnd = TRY(window::window_handle(app, "main"));
  auto ex_style = platform::get_window_long_ptr(hwnd, platform::gwl::exstyle);
  if (!ex_style)
    return core::fail(platform::hresult_hex(platform::hresult_from_win32(ex_style.error().code)));
  const auto next = static_cast<std::uint32_t>(*ex_style) | platform::ws_ex::toolwindow;
  if (auto written = platform::set_window_long_ptr(hwnd, platform::gwl::exstyle,
                                                   static_cast<std::intptr_t>(next));
      !written) {
    return core::fail(platform::hresult_hex(platform::hresult_from_win32(written.error().code)));
  }
  return {};
}

core::Result<std::filesystem::path> local_store(shell::App& app) {
  auto* context = app.try_state<client_kv_store::ClientKvStoreCommandContext>();
  if (context == nullptr) return core::fail(std::string("client store is not registered"));
  return kv::store_file_path(context->store.config_dir, kv::local_store_file);
}

core::Result<bool> read_receipt(shell::App& app) {
  const std::filesystem::path path = TRY(local_store(app));
  const kv::StoreEntryRead read = TRY(kv::read_store_entry(path, start_hidden_notice_receipt_key));
  return read.value && read.value->is_boolean() && read.value->get<bool>();
}

core::Result<bool> write_receipt(shell::App& app) {
  auto* context = app.try_state<client_kv_store::ClientKvStoreCommandContext>();
  if (context == nullptr) return core::fail(std::string("client store is not registered"));
  kv::StoreFileLock* lock = TRY(kv::store_file_lock(kv::local_store_file));
  auto guard = kv::lock_store_file(*lock);
  const kv::StoreMutationOutcome outcome = TRY(
      kv::mutate_store(context->store, kv::local_store_file,
                       {kv::ClientKvStoreEntry{std::string(start_hidden_notice_receipt_key), true}},
                       {}, std::nullopt));
  return outcome.applied;
}

}  // namespace

CommitServices app_commit_services(shell::App& app) {
  CommitServices services;
  services.show_main = [&app]() -> core::Status {
    auto shown = window::show_main(app);
    if (!shown) return core::fail(shown.error());
    return {};
  };
  services.hide_main_for_startup = [&app]() -> core::Status {
    if (!app.window("main")) return core::fail(std::string("main window not found"));
    if (auto hidden = app.hide_window("main"); !hidden)
      return core::fail("hide main window for startup: " + hidden.error());
    if (auto off = hide_from_taskbar(app); !off) {
      return core::fail("hide main window from taskbar for startup: " + off.error());
    }
    return {};
  };
  services.read_notice_receipt = [&app] { return read_receipt(app); };
  services.write_notice_receipt = [&app] { return write_receipt(app); };
  services.show_notification = [&app](std::string_view title,
                                      std::string_view body) -> core::Status {
    auto shown = platform::show_toast(app.info().identifier,
                                      platform::ToastText{std::string(title), std::string(body)});
    if (!shown) return core::fail(hresult_text(shown.error()));
    return {};
  };
  return services;
}

}  // namespace velquist_lib::commands::startup_visibility_commit
