#include "src/lib/startup_consent.h"

#include <fmt/format.h>

#include "src/client_kv_store/store_document.h"
#include "src/client_kv_store/store_entry_reader.h"
#include "src/client_kv_store/store_envelope.h"
#include "src/platform/files.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"

namespace velquist_lib {

namespace rl = runtime_logging;
namespace kv = client_kv_store;

namespace {

// The consent's own reading of settings.json, in its own words: a missing
// file is a store without entries.
core::Result<kv::StoreEntryRead> read_consent_entry(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    if (platform::is_not_found(bytes.error())) return kv::StoreEntryRead{};
    return core::fail(
        fmt::format("failed to read {}: {}", platform::path_text(path), bytes.error().text()));
  }
  auto document = kv::parse_store_text(*bytes);
  if (!document) {
    return core::fail(
        fmt::format("failed to parse {}: {}", platform::path_text(path), document.error()));
  }
  return kv::store_envelope_fields(observability::analytics_consent_key, *document);
}

}  // namespace

bool resolve_startup_consent(const kv::ConfigDirResolver& config_dir) {
  auto path = kv::validate_store_file_name(config_dir, kv::settings_store_file);
  if (!path) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[observability] settings path unavailable: {}",
                    path.error());
    return false;
  }
  auto entry = read_consent_entry(*path);
  if (!entry) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[observability] settings state unreadable: {}",
                    entry.error());
    return false;
  }
  if (entry->state != kv::StoreEntryState::present || !entry->value) return false;
  return observability::resolve_observability_consent(&*entry->value);
}

std::optional<std::string> resolve_local_crash_report_endpoint(
    const kv::ConfigDirResolver& config_dir) {
  auto path = kv::validate_store_file_name(config_dir, kv::local_store_file);
  if (!path) return std::nullopt;
  auto entry = kv::read_store_entry(*path, observability::crash_report_endpoint_local_key);
  if (!entry || entry->state != kv::StoreEntryState::present || !entry->value ||
      !entry->value->is_string()) {
    return std::nullopt;
  }
  std::string endpoint = entry->value->get<std::string>();
  if (!observability::parse_crash_report_endpoint(endpoint)) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[observability] {} is not a crash-report endpoint; the built-in one stays",
                    observability::crash_report_endpoint_local_key);
    return std::nullopt;
  }
  return endpoint;
}

void resolve_startup_consent_and_logs(shell::App& app, const SetupContext& context) {
  const bool consent = context.config_dir ? resolve_startup_consent(context.config_dir) : false;
  if (auto* state = app.try_state<observability::NativeObservabilityState>()) {
    if (context.config_dir) {
      if (auto endpoint = resolve_local_crash_report_endpoint(context.config_dir)) {
        state->use_crash_report_endpoint(std::move(*endpoint));
      }
    }
    observability::apply_observability_consent(*state, consent);
  }
  if (context.runtime_log == nullptr) return;
  const rl::RuntimeLogSnapshot snapshot = context.runtime_log->take_runtime_log_snapshot();
  rl::set_max_log_level(rl::filter_for(snapshot.effective_level));
  VQ_LOG_SEMANTIC(
      rl::SemanticLogKind::lifecycle,
      "[logs] startup appVersion={} buildRevision={} revisionSource={} buildMode={} configured={} "
      "effective={} source={}",
      context.app_version, context.build_revision, context.revision_source, context.build_mode,
      snapshot.configured_level ? rl::configured_log_level_name(*snapshot.configured_level)
                                : "none",
      rl::write_effective_log_level_name(snapshot.effective_level),
      rl::write_log_level_source_name(snapshot.level_source));
  if (snapshot.local_store_path) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[logs] local-store path={}",
                    *snapshot.local_store_path);
  }
  if (snapshot.local_store_error) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[logs] local-store read failed: {}",
                    *snapshot.local_store_error);
  }
}

}  // namespace velquist_lib
