#include "src/lib/updater_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "src/application_context/app_configuration.h"
#include "src/core/base64.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/channel.h"
#include "src/updater/direct_update_check.h"

namespace velquist_lib {

namespace rl = runtime_logging;

namespace {

// A download may take its time, but not for ever.
constexpr std::chrono::minutes default_download_time_limit{30};
constexpr std::string_view untrusted_comment = "untrusted comment:";
constexpr std::size_t key_line_bytes = 2 + 8 + 32;  // algorithm "Ed", key id, Ed25519 key

core::Result<std::string> text_field(const core::Json& settings, std::string_view key) {
  const auto found = settings.find(key);
  if (found == settings.end() || !found->is_string() || found->get<std::string>().empty()) {
    return core::fail(fmt::format("updater setting \"{}\" missing", key));
  }
  return found->get<std::string>();
}

core::Status read_public_key(std::string_view encoded, UpdaterConfiguration& out) {
  auto file = core::base64_decode(encoded);
  if (!file) return core::fail("updater public key is not Base64: " + file.error());
  const std::string text(file->begin(), file->end());
  const std::size_t line_end = text.find('\n');
  if (!text.starts_with(untrusted_comment) || line_end == std::string::npos) {
    return core::fail(std::string("updater public key has no comment line"));
  }
  std::string key_line = text.substr(line_end + 1);
  while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r'))
    key_line.pop_back();
  auto key = core::base64_decode(key_line);
  if (!key || key->size() != key_line_bytes || (*key)[0] != 'E' || (*key)[1] != 'd') {
    return core::fail(std::string("updater public key is not an Ed25519 minisign key"));
  }
  // The key id is stored little-endian and shown most significant first.
  for (std::size_t i = 0; i < 8; ++i) out.key_id += fmt::format("{:02X}", (*key)[9 - i]);
  std::copy(key->begin() + 10, key->end(), out.public_key.begin());
  return {};
}

// The page's progress channel: {"event": "Started", "data": {"contentLength"}},
// {"event": "Progress", "data": {"chunkLength"}} for each chunk, and
// {"event": "Finished"} once the installer is checked.
updater::FetchProgress channel_progress(std::optional<shell::Channel> channel) {
  if (!channel) return {};
  return updater::FetchProgress{
      .started =
          [channel](std::optional<std::uint64_t> length) {
            (void)channel->send(core::Json{
                {"event", "Started"},
                {"data", {{"contentLength", length ? core::Json(*length) : core::Json()}}}});
          },
      .chunk =
          [channel](std::size_t length) {
            (void)channel->send(
                core::Json{{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
          },
  };
}

// download {onEvent?, rid, timeout? (ms)}, install {rid}, download_and_install
// {onEvent?, rid, timeout?}: on a blocking-pool thread, for the calling page's
// offered update.
void run_install_step(shell::Invoke call, const std::string& unusable, std::string_view command,
                      bool download, bool install) {
  if (!unusable.empty()) return call.responder.reject(core::Json(unusable));
  auto* runtime = call.app == nullptr ? nullptr : call.app->try_state<updater::UpdaterRuntime>();
  if (runtime == nullptr)
    return call.responder.reject(core::Json(std::string("updater is not registered")));
  auto rid = shell::decode_arg<std::uint32_t>(call, command, "rid");
  if (!rid) return call.responder.reject(std::move(rid).error());
  std::chrono::milliseconds time_limit = default_download_time_limit;
  std::optional<shell::Channel> channel;
  if (download) {
    auto timeout = shell::decode_optional_arg<std::uint64_t>(call, command, "timeout");
    if (!timeout) return call.responder.reject(std::move(timeout).error());
    if (*timeout) time_limit = std::chrono::milliseconds(**timeout);
    if (auto given = shell::find_argument(call, command, "onEvent", true); given && *given) {
      auto made = shell::Channel::from_argument(call, "onEvent");
      if (!made) return call.responder.reject(core::Json(made.error()));
      channel = std::move(*made);
    }
  }
  call.app->runtime().spawn_blocking([runtime, call = std::move(call), rid = *rid, time_limit,
                                      channel, download, install]() mutable {
    if (download) {
      auto downloaded = updater::download_offered_update(*runtime, call.webview_label, rid,
                                                         channel_progress(channel), time_limit);
      if (!downloaded) {
        VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[updater] download refused rid={}: {}", rid,
                        downloaded.error());
        return call.responder.reject(core::Json(downloaded.error()));
      }
      if (channel) (void)channel->send(core::Json{{"event", "Finished"}});
    }
    if (install) {
      auto installed = updater::install_downloaded_update(*runtime, call.webview_label, rid);
      if (!installed) {
        VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[updater] install failed rid={}: {}", rid,
                        installed.error());
        return call.responder.reject(core::Json(installed.error()));
      }
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[updater] installer started rid={}", rid);
    }
    call.responder.resolve(core::Json(nullptr));
  });
}

}  // namespace

core::Result<UpdaterConfiguration> read_updater_configuration(const core::Json& settings,
                                                              std::string_view version) {
  if (!settings.is_object()) return core::fail(std::string("updater settings are not an object"));
  UpdaterConfiguration configuration;
  const auto endpoints = settings.find("endpoints");
  if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty()) {
    return core::fail(std::string("updater has no endpoints"));
  }
  for (const core::Json& endpoint : *endpoints) {
    if (!endpoint.is_string() || !endpoint.get<std::string>().starts_with("https://")) {
      return core::fail("updater endpoint is not an https URL: " + endpoint.dump());
    }
    configuration.endpoints.push_back(
        application_context::expand_update_endpoint(endpoint.get<std::string>(), version));
  }
  const std::string pubkey = TRY(text_field(settings, "pubkey"));
  TRY(read_public_key(pubkey, configuration));
  const auto windows = settings.find("windows");
  if (windows == settings.end() || !windows->is_object()) {
    return core::fail(std::string("updater setting \"windows\" missing"));
  }
  configuration.install_mode = TRY(text_field(*windows, "installMode"));
  return configuration;
}

shell::Service updater_service(core::Result<UpdaterConfiguration> configuration,
                               std::string current_version, std::filesystem::path update_folder) {
  shell::Service service("updater");
  const std::string unusable =
      configuration ? std::string() : "updates are not available: " + configuration.error();
  service.setup([configuration, current_version, update_folder](shell::App& app) -> core::Status {
    if (!configuration) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[updater] configuration unusable: {}",
                      configuration.error());
      return {};
    }
    VQ_LOG_SEMANTIC(
        rl::SemanticLogKind::step, "[updater] configured endpoints={} keyId={} installMode={}",
        configuration->endpoints.size(), configuration->key_id, configuration->install_mode);
    auto& runtime = app.manage<updater::UpdaterRuntime>();
    runtime.key = updater::UpdateSigningKey{configuration->key_id, configuration->public_key};
    runtime.endpoints = configuration->endpoints;
    runtime.current_version = current_version;
    runtime.update_folder = update_folder;
    runtime.install_mode = configuration->install_mode;
    auto engine =
        platform::http::TransferEngine::start(platform::http::EngineSettings{}, "vq-updater-http");
    if (!engine) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[updater] HTTP client unavailable: {}",
                      engine.error());
    } else {
      runtime.engine = std::move(*engine);
    }
    return {};
  });
  // The configured feed, asked on a blocking-pool thread.
  service.command("check", shell::CommandMode::async, [unusable](shell::Invoke call) {
    if (!unusable.empty()) return call.responder.reject(core::Json(unusable));
    auto* runtime = call.app == nullptr ? nullptr : call.app->try_state<updater::UpdaterRuntime>();
    if (runtime == nullptr)
      return call.responder.reject(core::Json(std::string("updater is not registered")));
    call.app->runtime().spawn_blocking([runtime, call = std::move(call)]() mutable {
      auto checked = updater::run_update_check(*runtime, runtime->endpoints, call.webview_label);
      if (checked)
        call.responder.resolve(std::move(*checked));
      else
        call.responder.reject(core::Json(checked.error()));
    });
  });
  service.command("download", shell::CommandMode::async, [unusable](shell::Invoke call) {
    run_install_step(std::move(call), unusable, "download", true, false);
  });
  service.command("install", shell::CommandMode::async, [unusable](shell::Invoke call) {
    run_install_step(std::move(call), unusable, "install", false, true);
  });
  service.command("download_and_install", shell::CommandMode::async,
                  [unusable](shell::Invoke call) {
                    run_install_step(std::move(call), unusable, "download_and_install", true, true);
                  });
  return service;
}

}  // namespace velquist_lib
