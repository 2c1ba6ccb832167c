#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/core/result.h"
#include "src/platform/atomic_file.h"

// native-report.json in the acceptance root: rewritten whole, atomically, at
// every step, so the harness always reads one complete last report.
namespace velquist_lib {

enum class UpgradeAcceptanceStage { native_preparation, migration, startup };
enum class UpgradeAcceptanceStatus { passed, started, failed };

inline constexpr std::array<std::pair<UpgradeAcceptanceStage, std::string_view>, 3>
    upgrade_acceptance_stage_texts{{
        {UpgradeAcceptanceStage::native_preparation, "native_preparation"},
        {UpgradeAcceptanceStage::migration, "migration"},
        {UpgradeAcceptanceStage::startup, "startup"},
    }};
inline constexpr std::array<std::pair<UpgradeAcceptanceStatus, std::string_view>, 3>
    upgrade_acceptance_status_texts{{
        {UpgradeAcceptanceStatus::passed, "passed"},
        {UpgradeAcceptanceStatus::started, "started"},
        {UpgradeAcceptanceStatus::failed, "failed"},
    }};

std::string_view upgrade_acceptance_stage_text(UpgradeAcceptanceStage stage);
std::string_view upgrade_acceptance_status_text(UpgradeAcceptanceStatus status);

struct UpgradeAcceptanceReport {
  std::optional<std::string> code;
  std::optional<std::string> detail;
  std::optional<std::string> durable_root_relative;
  std::uint32_t schema_version = 1;
  UpgradeAcceptanceStage stage = UpgradeAcceptanceStage::native_preparation;
  UpgradeAcceptanceStatus status = UpgradeAcceptanceStatus::started;
};

// Two-space pretty JSON, keys code, detail, durableRootRelative,
// schemaVersion, stage, status; no line break after the closing brace.
std::string upgrade_acceptance_report_text(const UpgradeAcceptanceReport& report);

// Test hook consulted before each step of the replace.
using ReportWriteFault = std::function<std::optional<core::OsError>(platform::AtomicWriteStep)>;

// Writes the report into the acceptance root: a contract error, or
// "upgrade_acceptance_report_write_failed:{error}".
core::Status write_upgrade_acceptance_report(
    const std::filesystem::path& root, UpgradeAcceptanceStage stage, UpgradeAcceptanceStatus status,
    std::optional<std::string> code, std::optional<std::string> detail,
    std::optional<std::string> durable_root_relative, const ReportWriteFault& fault = {});

// Writes status "failed" without a durable root and returns the text to
// print: the detail, or "{detail}; {report error}" when the write failed.
std::string write_upgrade_acceptance_failure_report(const std::filesystem::path& root,
                                                    UpgradeAcceptanceStage stage,
                                                    std::string_view code, std::string_view detail,
                                                    const ReportWriteFault& fault = {});

}  // namespace velquist_lib
