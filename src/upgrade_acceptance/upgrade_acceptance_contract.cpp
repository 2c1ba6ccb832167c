#include "src/upgrade_acceptance/upgrade_acceptance_contract.h"

namespace velquist_lib {

namespace {

constexpr std::string_view embedded_contract_json = R"({
  "argument": "--upgrade-acceptance-root",
  "markerFileName": ".velquist-upgrade-acceptance.json",
  "nativeReportFileName": "native-report.json",
  "owner": "velquist-upgrade-acceptance",
  "reservationFilePrefix": ".velquist-upgrade-acceptance-run-",
  "schemaVersion": 1
})";

}  // namespace

core::Result<UpgradeAcceptanceContract, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<UpgradeAcceptanceContract>) {
  UpgradeAcceptanceContract contract;
  TRY(core::decode_json_record(json, {.name = "UpgradeAcceptanceContract"},
                               {{"argument", contract.argument},
                                {"markerFileName", contract.marker_file_name},
                                {"nativeReportFileName", contract.native_report_file_name},
                                {"owner", contract.owner},
                                {"reservationFilePrefix", contract.reservation_file_prefix},
                                {"schemaVersion", contract.schema_version}}));
  return contract;
}

core::Result<UpgradeAcceptanceMarker, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<UpgradeAcceptanceMarker>) {
  UpgradeAcceptanceMarker marker;
  TRY(core::decode_json_record(json, {.name = "UpgradeAcceptanceMarker"},
                               {{"owner", marker.owner},
                                {"runId", marker.run_id},
                                {"schemaVersion", marker.schema_version}}));
  return marker;
}

core::Result<UpgradeAcceptanceContract> parse_upgrade_acceptance_contract(std::string_view text) {
  auto contract = core::decode_json_text<UpgradeAcceptanceContract>(text);
  if (!contract)
    return core::fail("upgrade_acceptance_contract_invalid:" + contract.error().text());
  return *contract;
}

core::Result<const UpgradeAcceptanceContract*> load_upgrade_acceptance_contract() {
  // Parsed once; a parse failure is kept and answered the same every time.
  static const core::Result<UpgradeAcceptanceContract> contract =
      parse_upgrade_acceptance_contract(embedded_contract_json);
  if (!contract) return core::fail(contract.error());
  return &*contract;
}

}  // namespace velquist_lib
