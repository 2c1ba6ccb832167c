#include "src/upgrade_acceptance/upgrade_acceptance_report.h"

#include "src/core/json.h"
#include "src/upgrade_acceptance/upgrade_acceptance_contract.h"

namespace velquist_lib {

namespace {

core::Json optional_text(const std::optional<std::string>& text) {
  return text ? core::Json(*text) : core::Json();
}

}  // namespace

std::string_view upgrade_acceptance_stage_text(UpgradeAcceptanceStage stage) {
  for (const auto& [value, text] : upgrade_acceptance_stage_texts) {
    if (value == stage) return text;
  }
  return "startup";
}

std::string_view upgrade_acceptance_status_text(UpgradeAcceptanceStatus status) {
  for (const auto& [value, text] : upgrade_acceptance_status_texts) {
    if (value == status) return text;
  }
  return "failed";
}

std::string upgrade_acceptance_report_text(const UpgradeAcceptanceReport& report) {
  core::Json out = core::Json::object();
  out["code"] = optional_text(report.code);
  out["detail"] = optional_text(report.detail);
  out["durableRootRelative"] = optional_text(report.durable_root_relative);
  out["schemaVersion"] = report.schema_version;
  out["stage"] = upgrade_acceptance_stage_text(report.stage);
  out["status"] = upgrade_acceptance_status_text(report.status);
  return core::write_json_pretty(out);
}

core::Status write_upgrade_acceptance_report(
    const std::filesystem::path& root, UpgradeAcceptanceStage stage, UpgradeAcceptanceStatus status,
    std::optional<std::string> code, std::optional<std::string> detail,
    std::optional<std::string> durable_root_relative, const ReportWriteFault& fault) {
  const UpgradeAcceptanceContract* contract = TRY(load_upgrade_acceptance_contract());
  UpgradeAcceptanceReport report{std::move(code),
                                 std::move(detail),
                                 std::move(durable_root_relative),
                                 contract->schema_version,
                                 stage,
                                 status};
  const std::string text = upgrade_acceptance_report_text(report);
  platform::AtomicWriteOptions options;
  options.inject_failure = fault;
  auto written =
      platform::write_file_atomically(root / contract->native_report_file_name, text, options);
  if (!written)
    return core::fail("upgrade_acceptance_report_write_failed:" + written.error().text());
  return {};
}

std::string write_upgrade_acceptance_failure_report(const std::filesystem::path& root,
                                                    UpgradeAcceptanceStage stage,
                                                    std::string_view code, std::string_view detail,
                                                    const ReportWriteFault& fault) {
  auto written =
      write_upgrade_acceptance_report(root, stage, UpgradeAcceptanceStatus::failed,
                                      std::string(code), std::string(detail), std::nullopt, fault);
  if (!written) return std::string(detail) + "; " + written.error();
  return std::string(detail);
}

}  // namespace velquist_lib
