#include "src/diagnostic_logging/logs.h"

#include <fmt/format.h>

#include "src/diagnostic_logging/log_file_listing.h"
#include "src/diagnostic_logging/user_report_bundle.h"
#include "src/platform/files.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::commands::logs {

namespace {

using diagnostic_logging::DiagnosticLogFile;
using runtime_logging::build_renderer_log_filter;
using runtime_logging::configured_log_level_name;
using runtime_logging::ConfiguredLogLevel;
using runtime_logging::log_level_store_key;
using runtime_logging::parse_configured_log_level;
using runtime_logging::RendererLogFilter;
using runtime_logging::RuntimeLogSnapshot;
using runtime_logging::RuntimeLogState;
using runtime_logging::SemanticLogKind;
using runtime_logging::serialize_runtime_log_filter;
using runtime_logging::write_effective_log_level_name;
using runtime_logging::write_log_level_source_name;

core::Json optional_text(const std::optional<std::string>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}

core::Json configured_name(const std::optional<ConfiguredLogLevel>& level) {
  return level ? core::Json(configured_log_level_name(*level)) : core::Json(nullptr);
}

}  // namespace

core::Result<core::Json> set_runtime_log_level(RuntimeLogState& state, std::string_view level,
                                               const BroadcastEvent& broadcast) {
  const auto configured = parse_configured_log_level(level);
  if (!configured) return core::fail(fmt::format("invalid {}: {}", log_level_store_key, level));
  const RuntimeLogSnapshot updated = state.apply_level_change(*configured);
  const RendererLogFilter filter = build_renderer_log_filter(updated);
  const core::Json filter_json = serialize_runtime_log_filter(filter);
  if (auto sent = broadcast(runtime_log_filter_changed_event, filter_json); !sent) {
    VQ_LOG_SEMANTIC(SemanticLogKind::degraded, "[logs] renderer filter broadcast failed: {}",
                    sent.error());
  }
  VQ_LOG_SEMANTIC(SemanticLogKind::lifecycle,
                  "[logs] level updated configured={} effective={} source={}",
                  configured_log_level_name(*configured),
                  write_effective_log_level_name(updated.effective_level),
                  write_log_level_source_name(updated.level_source));
  core::Json reply = core::Json::object();
  reply["revision"] = updated.revision;
  reply["effectiveLevel"] = write_effective_log_level_name(updated.effective_level);
  reply["levelSource"] = write_log_level_source_name(updated.level_source);
  reply["configuredLevel"] = configured_name(updated.configured_level);
  reply["localStorePath"] = optional_text(updated.local_store_path);
  reply["localStoreError"] = optional_text(updated.local_store_error);
  reply["rendererFilter"] = filter_json;
  return reply;
}

core::Json get_runtime_log_filter(const RuntimeLogState& state) {
  return serialize_runtime_log_filter(build_renderer_log_filter(state.take_runtime_log_snapshot()));
}

core::Result<core::Json> get_latest_log_file(const ResolveLogsDir& resolve_logs_dir) {
  const std::filesystem::path dir = TRY(resolve_logs_dir());
  const std::vector<DiagnosticLogFile> files =
      TRY(diagnostic_logging::list_diagnostic_log_files(dir));
  if (files.empty()) return core::fail("no .log file found under " + platform::path_text(dir));
  return core::Json(files.front().path);
}

core::Result<core::Json> get_debug_logs_info(const ResolveLogsDir& resolve_logs_dir,
                                             const RuntimeLogState& state) {
  const std::filesystem::path dir = TRY(resolve_logs_dir());
  const std::vector<DiagnosticLogFile> app_files =
      TRY(diagnostic_logging::list_diagnostic_log_files(dir));
  const RuntimeLogSnapshot snapshot = state.take_runtime_log_snapshot();

  core::Json panic_dir(nullptr);
  std::vector<DiagnosticLogFile> panic_files;
  if (auto again = resolve_logs_dir()) {
    panic_dir = platform::path_text(*again);
    panic_files = TRY(diagnostic_logging::list_log_files(
        *again, diagnostic_logging::panic_log_kind, diagnostic_logging::is_panic_log_file_name));
  }
  const std::filesystem::path startup_dir = TRY(resolve_logs_dir()) / "startup";
  const std::vector<DiagnosticLogFile> startup_files =
      TRY(diagnostic_logging::list_log_files(startup_dir, diagnostic_logging::startup_log_kind,
                                             diagnostic_logging::parse_startup_log_file_name));

  core::Json info = core::Json::object();
  info["appLogDir"] = platform::path_text(dir);
  info["latestLogFile"] =
      app_files.empty() ? core::Json(nullptr) : diagnostic_logging::to_json(app_files.front());
  info["appLogFiles"] = diagnostic_logging::diagnostic_log_files_json(app_files);
  info["panicLogDir"] = panic_dir;
  info["panicLogFiles"] = diagnostic_logging::diagnostic_log_files_json(panic_files);
  info["startupLogDir"] = platform::path_text(startup_dir);
  info["startupLogFiles"] = diagnostic_logging::diagnostic_log_files_json(startup_files);
  info["configuredLogLevel"] = configured_name(snapshot.configured_level);
  info["effectiveLogLevel"] = write_effective_log_level_name(snapshot.effective_level);
  info["levelSource"] = write_log_level_source_name(snapshot.level_source);
  info["localStorePath"] = optional_text(snapshot.local_store_path);
  info["localStoreError"] = optional_text(snapshot.local_store_error);
  return info;
}

core::Result<core::Json> collect_user_report_bundle(const ResolveLogsDir& resolve_logs_dir,
                                                    std::int64_t since_unix_ms,
                                                    const core::Clock& clock) {
  const std::filesystem::path dir = TRY(resolve_logs_dir());
  const diagnostic_logging::ReportBundle bundle =
      TRY(diagnostic_logging::collect_user_report_bundle(dir, since_unix_ms, clock));
  return diagnostic_logging::to_json(bundle);
}

}  // namespace velquist_lib::commands::logs
