#pragma once

#include <cstdint>
#include <string>

#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/core/result.h"

// The upgrade acceptance contract shared with the outside test harness, and
// the marker file the harness leaves in the acceptance root.
namespace velquist_lib {

struct UpgradeAcceptanceContract {
  std::string argument;
  std::string marker_file_name;
  std::string native_report_file_name;
  std::string owner;
  std::string reservation_file_prefix;  // parsed with the rest, not used here
  std::uint32_t schema_version = 0;
};

core::Result<UpgradeAcceptanceContract, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<UpgradeAcceptanceContract>);

// The embedded contract, parsed at first use: "upgrade_acceptance_contract_invalid:{error}"
// or "upgrade_acceptance_contract_unavailable".
core::Result<const UpgradeAcceptanceContract*> load_upgrade_acceptance_contract();

// Parses a contract text (the embedded one, or a test's).
core::Result<UpgradeAcceptanceContract> parse_upgrade_acceptance_contract(std::string_view text);

struct UpgradeAcceptanceMarker {
  std::string owner;
  std::string run_id;
  std::uint32_t schema_version = 0;
};

// {owner, runId, schemaVersion}, or an array of the three in this order.
core::Result<UpgradeAcceptanceMarker, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<UpgradeAcceptanceMarker>);

}  // namespace velquist_lib
