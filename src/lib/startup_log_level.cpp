#include "src/lib/startup_log_level.h"

#include "src/client_kv_store/store_envelope.h"
#include "src/core/json.h"
#include "src/platform/files.h"

namespace velquist_lib {

namespace rl = runtime_logging;

rl::RuntimeLogInputs read_startup_log_level_inputs(
    const client_kv_store::ConfigDirResolver& config_dir, bool ci_present) {
  rl::RuntimeLogInputs inputs;
  inputs.ci_present = ci_present;
  auto path =
      client_kv_store::validate_store_file_name(config_dir, client_kv_store::local_store_file);
  if (!path) {
    inputs.stored = rl::StoredLevelReadFailed{path.error()};
    return inputs;
  }
  const std::string path_text = platform::path_text(*path);
  inputs.local_store_path = path_text;
  auto bytes = platform::read_file(*path);
  if (!bytes) {
    if (platform::is_not_found(bytes.error())) {
      inputs.stored = rl::StoredLevelAbsent{};
    } else {
      inputs.stored = rl::StoredLevelReadFailed{"read " + path_text + ": " + bytes.error().text()};
    }
    return inputs;
  }
  auto parsed = core::parse_json(*bytes);
  if (!parsed) {
    inputs.stored = rl::StoredLevelReadFailed{"parse " + path_text + ": " + parsed.error().text()};
    return inputs;
  }
  if (!parsed->is_object()) {
    inputs.stored = rl::StoredLevelReadFailed{"local store must be a JSON object in " + path_text};
    return inputs;
  }
  client_kv_store::StoreDocument document;
  for (auto& [key, value] : parsed->items()) document.insert_or_assign(key, value);
  const client_kv_store::StoreEntryRead entry =
      client_kv_store::store_envelope_fields(rl::log_level_store_key, document);
  switch (entry.state) {
    case client_kv_store::StoreEntryState::absent:
      inputs.stored = rl::StoredLevelAbsent{};
      break;
    case client_kv_store::StoreEntryState::invalid:
      inputs.stored = rl::StoredLevelEnvelopeRejected{};
      break;
    case client_kv_store::StoreEntryState::present:
      inputs.stored = rl::StoredLevelValue{*entry.value};
      break;
  }
  return inputs;
}

rl::RuntimeLogSnapshot resolve_startup_runtime_log(
    const client_kv_store::ConfigDirResolver& config_dir, bool ci_present) {
  return rl::build_initial_runtime_log_snapshot(
      read_startup_log_level_inputs(config_dir, ci_present));
}

}  // namespace velquist_lib
